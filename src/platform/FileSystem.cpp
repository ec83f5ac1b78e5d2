// The safe move and the simple file tests, on POSIX calls.
//
// The move never overwrites and never loses data. Within one file system it is
// a rename that refuses an existing target (renameat2 with RENAME_NOREPLACE;
// link + unlink where the file system refuses that flag). Across file systems
// (EXDEV) the file is copied into a temporary file in the target folder, the
// source is checked to be still the file that was copied, the copy is flushed,
// given the source's permission bits and times, linked in under the target
// name (which fails when anything appeared there meanwhile), the source is
// checked once more, and only then removed. Any failure before that last step
// removes the copy and leaves the source as it was. A named temporary file
// left by a process that died half-way is removed by the next move into that
// folder that needs a named one too (removeStaleTemps).
#include "FileSystem.h"
#include "Fd.h"
#include "FileSystemDetail.h"
#include "Paths.h"

#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace fsys {

namespace {

std::function<void()> &afterCopyHook()
{
    static std::function<void()> hook;
    return hook;
}

int unusablePaths(const QByteArray &a, const QByteArray &b)
{
    const int e = unusablePath(a);
    return e ? e : unusablePath(b);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool flagRefused(int e)
{
    return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP;
}

// Mode and times are kept where the file system can store them; a file system
// without them (a FAT stick) refuses with EPERM or "not supported", and the
// move goes on.
bool attributeRefused(int e)
{
    return e == EPERM || e == EOPNOTSUPP || e == ENOTSUP;
}

// Renames old to new within one folder tree of one file system without ever
// replacing anything at new. 0 or an error number.
int renameNoReplace(int oldDir, const char *oldName, int newDir, const char *newName)
{
    if (::renameat2(oldDir, oldName, newDir, newName, RENAME_NOREPLACE) == 0)
        return 0;
    const int e = errno;
    if (!flagRefused(e))
        return e;
    // The file system cannot refuse a replacement by itself: a hard link can,
    // since link() never replaces an existing name.
    if (::linkat(oldDir, oldName, newDir, newName, 0) != 0)
        return errno;
    if (::unlinkat(oldDir, oldName, 0) != 0) {
        const int u = errno;
        ::unlinkat(newDir, newName, 0);
        return u;
    }
    return 0;
}

// Copies everything from in's position to its end into out and counts the
// bytes into copied. 0 or an error number.
int copyData(int in, int out, int64_t &copied)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0) {
                copied += n;
                continue;
            }
            if (n == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && !flagRefused(errno) && errno != EBADF)
                return errno;
            // Not offered between these two file systems: plain reads and
            // writes from where the kernel copy stopped.
            // 128 KiB blocks: larger ones measured markedly slower into a
            // disk's page cache.
            kernelCopy = false;
            buffer.resize(1 << 17);
        }
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, size_t(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += put;
        }
        copied += got;
    }
}

// Whether src still names the file that was copied, as it was: the same file
// (device and inode) with the size and modification time it had when the
// copy began, all of whose bytes arrived. Another program may have replaced
// it (a new file under the old name), appended to it or rewritten it while a
// large file was being copied; removing it then would lose the newer data.
// 0, ENOENT when it is gone, or kSourceChanged.
int sourceStillCopied(const char *src, int in, const struct stat &began, int64_t copied)
{
    struct stat now;
    if (::lstat(src, &now) != 0)
        return errno;
    if (!sameFile(now, began))
        return kSourceChanged;
    if (::fstat(in, &now) != 0)
        return errno;
    if (now.st_size != began.st_size || now.st_mtim.tv_sec != began.st_mtim.tv_sec
        || now.st_mtim.tv_nsec != began.st_mtim.tv_nsec || copied != int64_t(began.st_size))
        return kSourceChanged;
    return 0;
}

// Gives the copy the source's permission bits and times and flushes it.
int finishCopy(int fd, const struct stat &st)
{
    if (::fchmod(fd, st.st_mode & 07777) != 0 && !attributeRefused(errno))
        return errno;
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    if (::futimens(fd, times) != 0 && !attributeRefused(errno))
        return errno;
    if (::fsync(fd) != 0)
        return errno;
    return 0;
}

// Named temporary files carry their owner: the machine, the boot, the
// process-id namespace and the process id, so that a later move can tell the
// copy of a process that died half-way (killed, or the power gone) from one
// that is still being written:
//   .zamvero-move-<machine>-<boot>-<pid namespace>-<pid>-<random>.tmp
// Hidden, so a scan of the target folder never lists it. The machine id keeps
// apart the machines that share a network folder (each has its own boots),
// and the namespace the sandboxes that share a machine's boot but number
// their processes on their own.
constexpr char kTempPrefix[] = ".zamvero-move-";
constexpr char kTempSuffix[] = ".tmp";

bool isLowerHex(const QByteArray &text, qsizetype minSize, qsizetype maxSize)
{
    if (text.size() < minSize || text.size() > maxSize)
        return false;
    return std::all_of(text.begin(), text.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A positive decimal number without leading zeros, as the name holds it.
bool isDecimal(const QByteArray &text, qsizetype maxSize)
{
    if (text.isEmpty() || text.size() > maxSize || text.at(0) == '0')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first line of a small system file, or empty.
QByteArray firstLineOf(const char *path)
{
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return QByteArray();
    char buffer[128];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0)
        return QByteArray();
    QByteArray line(buffer, n);
    const qsizetype end = line.indexOf('\n');
    return end >= 0 ? line.left(end) : line;
}

struct TempOwnerSystem
{
    QByteArray machine; // 32 hex digits
    QByteArray boot; // 32 hex digits
    QByteArray pidNamespace; // decimal
    bool known() const { return !machine.isEmpty(); }
};

TempOwnerSystem readThisSystem()
{
    TempOwnerSystem system;
    QByteArray machine = firstLineOf("/etc/machine-id");
    if (!isLowerHex(machine, 32, 32))
        machine = firstLineOf("/var/lib/dbus/machine-id");
    const QByteArray boot = firstLineOf("/proc/sys/kernel/random/boot_id").replace('-', "");
    char link[64];
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    // "pid:[4026531836]"
    const QByteArray ns = n > 0 ? QByteArray(link, n) : QByteArray();
    const QByteArray nsNumber
        = ns.startsWith("pid:[") && ns.endsWith(']') ? ns.mid(5, ns.size() - 6) : QByteArray();
    if (isLowerHex(machine, 32, 32) && isLowerHex(boot, 32, 32) && isDecimal(nsNumber, 20)) {
        system.machine = machine;
        system.boot = boot;
        system.pidNamespace = nsNumber;
    }
    return system;
}

// This system as the temporary files' names hold it; unknown (empty) where
// the machine id, the boot id or /proc is missing. A process never changes
// machine, boot or process-id namespace.
const TempOwnerSystem &thisSystem()
{
    static const TempOwnerSystem system = readThisSystem();
    return system;
}

QByteArray randomPart()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// What a temporary file's name says of its owner.
enum class NamedOwner {
    NotOurs, // another machine's, a live process's, or a name of another shape
    Gone, // this machine: an earlier boot, or a process of this boot that no longer runs
    NamespaceGone, // this boot, a process-id namespace in which no process runs
};

// Whether a process-id namespace of this boot still has a process that this
// process can see. A sandbox's namespace ends with its last process; one
// above ours is never seen, and the lock decides for it.
bool pidNamespaceSeen(const QByteArray &number)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true;
    const QByteArray wanted = "pid:[" + number + ']';
    bool seen = false;
    while (const dirent *entry = ::readdir(proc)) {
        if (!isDecimal(QByteArray(entry->d_name), 10))
            continue;
        const QByteArray path = QByteArray("/proc/") + entry->d_name + "/ns/pid";
        char link[64];
        const ssize_t n = ::readlink(path.constData(), link, sizeof link);
        if (n > 0 && QByteArray(link, n) == wanted) {
            seen = true;
            break;
        }
    }
    ::closedir(proc);
    return seen;
}

// What the name of a file in a target folder says of its owner: our own
// pattern to the letter, and this machine. Two machines cloned from one image
// share a machine id and tell their boots apart only by the boot id, so an
// owner that the name calls gone is removed only when its lock can be taken
// too (removeStaleTemps).
NamedOwner namedOwner(const QByteArray &name)
{
    const TempOwnerSystem &system = thisSystem();
    if (!system.known() || !name.startsWith(kTempPrefix) || !name.endsWith(kTempSuffix))
        return NamedOwner::NotOurs;
    const QList<QByteArray> fields = name.mid(qsizetype(sizeof kTempPrefix - 1),
                                             name.size() - qsizetype(sizeof kTempPrefix - 1)
                                                 - qsizetype(sizeof kTempSuffix - 1))
                                         .split('-');
    if (fields.size() != 5 || !isLowerHex(fields[0], 32, 32) || !isLowerHex(fields[1], 32, 32)
        || !isDecimal(fields[2], 20) || !isDecimal(fields[3], 10) || !isLowerHex(fields[4], 1, 16))
        return NamedOwner::NotOurs;
    if (fields[0] != system.machine)
        return NamedOwner::NotOurs;
    if (fields[1] != system.boot)
        return NamedOwner::Gone;
    if (fields[2] != system.pidNamespace)
        return pidNamespaceSeen(fields[2]) ? NamedOwner::NotOurs : NamedOwner::NamespaceGone;
    bool ok = false;
    const qint64 pid = fields[3].toLongLong(&ok);
    if (!ok || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
        return NamedOwner::NotOurs;
    // EPERM: the process runs, under another user.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH ? NamedOwner::Gone : NamedOwner::NotOurs;
}

// The lock a mover holds on its named temporary file for the file's whole
// life: an open-file-description lock, which the kernel (and a network file
// system's lock service) drops when the last descriptor of the file goes, so
// a killed mover leaves none behind. Only the whole-file lock is used.
enum class LockTaken { Taken, Held, NoLocks };

LockTaken takeLock(int fd, short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EACCES ? LockTaken::Held : LockTaken::NoLocks;
    }
    return LockTaken::Taken;
}

// Removes from the folder dir the hidden temporary files that moves killed
// half-way left behind (where the file system has no unnamed temporary
// files, or no way to name one), so that they do not pile up. A file goes
// only when its name says its owner is gone and its lock can be taken: a
// live mover holds it whatever its name says. Where the file system has no
// locks, the name alone decides for an owner of this machine that is gone,
// and a namespace that is gone is not enough. Only regular files are
// removed; what cannot be read or removed stays, and the move goes on
// regardless.
void removeStaleTemps(int dir)
{
    if (!thisSystem().known())
        return;
    const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return;
    DIR *listing = ::fdopendir(own);
    if (!listing) {
        ::close(own);
        return;
    }
    std::vector<std::pair<QByteArray, NamedOwner>> candidates;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        const NamedOwner owner = namedOwner(name);
        if (owner != NamedOwner::NotOurs)
            candidates.emplace_back(name, owner);
    }
    ::closedir(listing);
    for (const auto &[name, owner] : candidates) {
        Fd fd(::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened;
        if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            continue;
        const LockTaken lock = takeLock(fd.get(), F_RDLCK);
        if (lock == LockTaken::Held)
            continue;
        if (lock == LockTaken::NoLocks && owner != NamedOwner::Gone)
            continue;
        // Still the file that was locked: the lock is held over the unlink.
        struct stat named;
        if (::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(named, opened))
            ::unlinkat(dir, name.constData(), 0);
    }
}

// Creates a new, empty temporary file in dir. 0 or an error number.
int createNamedTemp(int dir, Fd &fd, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = detail::tempNameFor(::getpid());
        fd.reset(::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno != EEXIST)
                return errno;
            continue;
        }
        // The lock tells another mover's clean-up that this file is alive.
        // Between the open and the lock a clean-up may have taken the file
        // for a gone owner's (a machine cloned from this one's image): the
        // name is used only while it still names the locked file.
        if (takeLock(fd.get(), F_WRLCK) == LockTaken::Held)
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd.get(), &opened) == 0
            && ::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(opened, named))
            return 0;
    }
    return EEXIST;
}

constexpr int kNoLinkWay = -1;

// Whether an error of linking an unnamed file in says that this way of
// linking is closed here (no /proc, no privilege), rather than that the
// folder takes no new name at all or the name is taken.
bool linkWayClosed(int e)
{
    switch (e) {
    case EEXIST:
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EMLINK:
    case EIO:
        return false;
    default:
        return true;
    }
}

// Gives the unnamed file fd the name dir/name; linkat never replaces an
// existing name. 0, an error number, or kNoLinkWay.
int linkUnnamed(int fd, int dir, const char *name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), dir, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (!linkWayClosed(errno))
        return errno;
    // No /proc: linking by descriptor needs a privilege the program may have.
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
        return 0;
    return linkWayClosed(errno) ? kNoLinkWay : errno;
}

// Copies the regular file src, open as in (as it was when opened: began),
// into dir/name, checking that the source did not change during the copy
// before the copy gets its name. 0 or an error number.
int copyRegularInto(
    const char *src, int in, const struct stat &began, int dir, const char *name, bool unnamedTemp)
{
    Fd out;
    QByteArray tempName; // empty while the temporary file has no name
    if (unnamedTemp) {
        out.reset(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        // Older kernels and some file systems have no unnamed files.
        if (!out.valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
    if (!out.valid()) {
        // Only a named temporary file outlives a process killed half-way,
        // and a folder where they are used is one where they were left: the
        // leftovers are looked for here, not on file systems that need none
        // (a listing of a large folder costs milliseconds).
        removeStaleTemps(dir);
        if (const int e = createNamedTemp(dir, out, tempName))
            return e;
    }
    auto dropTemp = [&] {
        if (!tempName.isEmpty())
            ::unlinkat(dir, tempName.constData(), 0);
    };

    int64_t copied = 0;
    int e = copyData(in, out.get(), copied);
    if (!e) {
        if (const auto &hook = afterCopyHook())
            hook();
        e = sourceStillCopied(src, in, began, copied);
    }
    if (!e)
        e = finishCopy(out.get(), began);
    if (e) {
        dropTemp();
        return e;
    }

    if (tempName.isEmpty()) {
        e = linkUnnamed(out.get(), dir, name);
        if (e != kNoLinkWay)
            return e;
        // The copy cannot be given a name here: copy again into a named
        // temporary file, which can.
        out.reset(-1);
        if (::lseek(in, 0, SEEK_SET) != 0)
            return errno;
        return copyRegularInto(src, in, began, dir, name, false);
    }
    e = renameNoReplace(dir, tempName.constData(), dir, name);
    if (e)
        dropTemp();
    return e;
}

// The text of the symbolic link at path. 0 or an error number.
int readLinkText(const char *path, QByteArray &text)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (size_t(n) < buffer.size()) {
            text = QByteArray(buffer.data(), n);
            return 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Opens the folder part of path and gives the file name part.
int openFolderOf(const QByteArray &path, Fd &dir, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash + 1);
    name = path.mid(slash + 1);
    dir.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() ? 0 : errno;
}

// Flushes a folder so that a new name in it is on disk before an old name
// elsewhere goes. File systems that cannot flush a folder say so harmlessly.
int syncFolder(int dir)
{
    if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

// Moves the symbolic link src to dst as a link that reaches the same file
// from dst's folder. The link's text stays when it resolves to that file
// there too; otherwise (a relative text that pointed elsewhere from the new
// folder) the new link holds the absolute path the old text stood for: the
// real path of the old link's folder followed by the text, which the system
// resolves exactly as it resolved the old link. The file it reaches is never
// touched. 0 or an error number.
int moveLink(const QByteArray &src, const QByteArray &dst)
{
    struct stat link;
    struct stat reached;
    if (::lstat(src.constData(), &link) != 0)
        return errno;
    if (!S_ISLNK(link.st_mode))
        return EINVAL;
    // Only a link to a regular file counts as a file.
    if (::stat(src.constData(), &reached) != 0 || !S_ISREG(reached.st_mode))
        return EINVAL;
    QByteArray text;
    if (const int e = readLinkText(src.constData(), text))
        return e;

    Fd dir;
    QByteArray name;
    if (const int e = openFolderOf(dst, dir, name))
        return e;
    if (!text.startsWith('/')) {
        struct stat there;
        const bool resolves
            = ::fstatat(dir.get(), text.constData(), &there, 0) == 0 && sameFile(there, reached);
        if (!resolves) {
            const QByteArray folder = folderPart(src);
            char real[PATH_MAX];
            if (!::realpath(folder.isEmpty() ? "." : folder.constData(), real))
                return errno;
            const QByteArray base(real);
            text = (base.endsWith('/') ? base : base + '/') + text;
        }
    }

    // symlinkat never replaces an existing name.
    if (::symlinkat(text.constData(), dir.get(), name.constData()) != 0)
        return errno;
    auto fail = [&](int e) {
        ::unlinkat(dir.get(), name.constData(), 0);
        return e;
    };
    struct stat placed;
    if (::fstatat(dir.get(), name.constData(), &placed, 0) != 0 || !sameFile(placed, reached))
        return fail(kSourceChanged);
    if (const int e = syncFolder(dir.get()))
        return fail(e);
    // The old link goes only while it is still the one that was read.
    struct stat again;
    if (::lstat(src.constData(), &again) != 0)
        return fail(errno);
    if (!sameFile(again, link))
        return fail(kSourceChanged);
    if (::unlink(src.constData()) != 0)
        return fail(errno);
    return 0;
}

} // namespace

namespace detail {

// A temporary file's name for the owner pid on this system. Where the system
// cannot be named, the name carries no owner, and no move ever removes it.
QByteArray tempNameFor(qint64 pid)
{
    const TempOwnerSystem &system = thisSystem();
    if (!system.known())
        return kTempPrefix + randomPart() + kTempSuffix;
    return kTempPrefix + system.machine + '-' + system.boot + '-' + system.pidNamespace + '-'
        + QByteArray::number(pid) + '-' + randomPart() + kTempSuffix;
}

int renameNoReplace(int oldDir, const char *oldName, int newDir, const char *newName)
{
    return fsys::renameNoReplace(oldDir, oldName, newDir, newName);
}

void setAfterCopyHook(std::function<void()> hook)
{
    afterCopyHook() = std::move(hook);
}

Result moveAcross(const QByteArray &src, const QByteArray &dst, bool unnamedTemp)
{
    if (const int e = unusablePaths(src, dst))
        return Result::failure(e);
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return Result::failure(errno);
    if (S_ISLNK(st.st_mode))
        return Result::failure(moveLink(src, dst));
    if (!S_ISREG(st.st_mode))
        return Result::failure(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

    // A quick refusal before copying a large file; the final link refuses an
    // existing target again, atomically.
    struct stat existing;
    if (::lstat(dst.constData(), &existing) == 0)
        return Result::failure(EEXIST);
    if (errno != ENOENT)
        return Result::failure(errno);

    Fd dir;
    QByteArray name;
    if (const int e = openFolderOf(dst, dir, name))
        return Result::failure(e);

    // O_NONBLOCK: should the name have become a pipe meanwhile, opening it
    // must not hang; the type is checked again on the open file.
    Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid())
        return Result::failure(errno);
    struct stat began;
    if (::fstat(in.get(), &began) != 0)
        return Result::failure(errno);
    if (!S_ISREG(began.st_mode))
        return Result::failure(EINVAL);
    if (const int e = copyRegularInto(
            src.constData(), in.get(), began, dir.get(), name.constData(), unnamedTemp))
        return Result::failure(e);

    auto fail = [&](int e) {
        ::unlinkat(dir.get(), name.constData(), 0);
        return Result::failure(e);
    };
    // The new name must be on disk before the old one goes.
    if (const int e = syncFolder(dir.get()))
        return fail(e);
    // Once more right before the unlink: flushing a large copy takes a while.
    if (const int e = sourceStillCopied(src.constData(), in.get(), began, int64_t(began.st_size)))
        return fail(e);
    if (::unlink(src.constData()) != 0)
        return fail(errno);
    return Result();
}

} // namespace detail

// The system reads a path up to its first zero byte, so a path holding one
// would name another file: it is refused like a name the file system does not
// accept.
int unusablePath(const QByteArray &path)
{
    if (path.isEmpty())
        return ENOENT;
    if (path.contains('\0'))
        return EINVAL;
    return 0;
}

Result canCreate(const QByteArray &path)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    if (path.size() >= PATH_MAX)
        return Result::failure(ENAMETOOLONG);
    // The limit of the file system the name would be made on: that of the
    // nearest existing folder, since a folder still to be made is made on it.
    QByteArray folder = folderPart(path);
    while (!folder.isEmpty() && !folderExists(folder))
        folder = folderPart(folder.chopped(1));
    const long limit = ::pathconf(folder.isEmpty() ? "." : folder.constData(), _PC_NAME_MAX);
    const qsizetype nameMax = limit > 0 ? std::min<qsizetype>(limit, kNameMax) : kNameMax;
    if (fileName(path).size() > nameMax)
        return Result::failure(ENAMETOOLONG);
    struct stat st;
    if (::lstat(path.constData(), &st) == 0)
        return Result::failure(EEXIST);
    return errno == ENOENT ? Result() : Result::failure(errno);
}

bool fileExists(const QByteArray &path)
{
    struct stat st;
    return !unusablePath(path) && ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const QByteArray &path)
{
    struct stat st;
    return !unusablePath(path) && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QByteArray workingFolder()
{
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

Result createFolderChain(const QByteArray &path)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    // Every missing folder from the top down; one that another program makes
    // meanwhile counts as made.
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path.at(end) != '/')
            continue;
        if (path.at(end - 1) == '/')
            continue; // a doubled or trailing separator
        const QByteArray part = path.left(end);
        if (folderExists(part))
            continue;
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return Result::failure(errno);
    }
    return folderExists(path) ? Result() : Result::failure(ENOTDIR);
}

Result moveFile(const QByteArray &source, const QByteArray &target)
{
    if (const int e = unusablePaths(source, target))
        return Result::failure(e);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return Result::failure(errno);
    if (S_ISDIR(st.st_mode))
        return Result::failure(EISDIR);
    if (S_ISLNK(st.st_mode))
        return Result::failure(moveLink(source, target));
    if (!S_ISREG(st.st_mode))
        return Result::failure(EINVAL); // pipes, sockets and devices are never moved
    const int e = renameNoReplace(AT_FDCWD, source.constData(), AT_FDCWD, target.constData());
    if (e == EXDEV)
        return detail::moveAcross(source, target, true);
    return Result::failure(e);
}

} // namespace fsys
