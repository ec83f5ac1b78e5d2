// The safe move and the simple file tests, on POSIX calls.
//
// The move never overwrites and never loses data. Within one file system it is
// a rename that refuses an existing target (renameat2 with RENAME_NOREPLACE;
// link + unlink where the file system refuses that flag). Across file systems
// (EXDEV) the file is copied into a temporary file in the target folder,
// flushed, given the source's permission bits and times, linked in under the
// target name (which fails when anything appeared there meanwhile), and only
// then is the source removed. Any failure before that last step removes the
// temporary file and leaves the source as it was.
#include "FileSystem.h"
#include "FileSystemDetail.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fsys {

namespace {

// Owns one file descriptor.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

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

// Copies everything from in's position to its end into out.
int copyData(int in, int out)
{
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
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
    }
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

QByteArray randomTempName()
{
    // Hidden, so a scan of the target folder never lists it.
    return ".zamvero-move-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
        + ".tmp";
}

// Creates a new, empty temporary file in dir. 0 or an error number.
int createNamedTemp(int dir, Fd &fd, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomTempName();
        fd.reset(::openat(dir, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid())
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Copies the regular file open as in into dir/name.
int copyRegularInto(int in, const struct stat &st, int dir, const char *name, bool unnamedTemp)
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
        if (const int e = createNamedTemp(dir, out, tempName))
            return e;
    }
    auto dropTemp = [&] {
        if (!tempName.isEmpty())
            ::unlinkat(dir, tempName.constData(), 0);
    };

    int e = copyData(in, out.get());
    if (!e)
        e = finishCopy(out.get(), st);
    if (e) {
        dropTemp();
        return e;
    }

    if (tempName.isEmpty()) {
        // linkat never replaces an existing name.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.get());
        if (::linkat(AT_FDCWD, self.constData(), dir, name, AT_SYMLINK_FOLLOW) != 0) {
            e = errno;
            if (e == ENOENT && ::linkat(out.get(), "", dir, name, AT_EMPTY_PATH) == 0)
                e = 0; // no /proc, but allowed to link by descriptor
        }
    } else {
        e = renameNoReplace(dir, tempName.constData(), dir, name);
        if (e)
            dropTemp();
    }
    return e;
}

// Recreates the symbolic link src as dir/name.
int copyLinkInto(const char *src, int dir, const char *name)
{
    std::vector<char> text(4096);
    for (;;) {
        const ssize_t n = ::readlink(src, text.data(), text.size());
        if (n < 0)
            return errno;
        if (size_t(n) < text.size()) {
            text.resize(size_t(n));
            break;
        }
        text.resize(text.size() * 2);
    }
    text.push_back('\0');
    QByteArray tempName;
    for (int attempt = 0;; ++attempt) {
        tempName = randomTempName();
        if (::symlinkat(text.data(), dir, tempName.constData()) == 0)
            break;
        if (errno != EEXIST || attempt == 100)
            return errno;
    }
    const int e = renameNoReplace(dir, tempName.constData(), dir, name);
    if (e)
        ::unlinkat(dir, tempName.constData(), 0);
    return e;
}

} // namespace

namespace detail {

int moveAcross(const QByteArray &src, const QByteArray &dst, bool unnamedTemp)
{
    struct stat st;
    if (::lstat(src.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;

    // A quick refusal before copying a large file; the final link refuses an
    // existing target again, atomically.
    struct stat existing;
    if (::lstat(dst.constData(), &existing) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;

    const qsizetype slash = dst.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : dst.left(slash + 1);
    const QByteArray name = dst.mid(slash + 1);
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return errno;

    int e = 0;
    if (S_ISLNK(st.st_mode)) {
        e = copyLinkInto(src.constData(), dir.get(), name.constData());
    } else {
        // O_NONBLOCK: should the name have become a pipe meanwhile, opening it
        // must not hang; the type is checked again on the open file.
        Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!in.valid())
            return errno;
        struct stat opened;
        if (::fstat(in.get(), &opened) != 0)
            return errno;
        if (!S_ISREG(opened.st_mode))
            return EINVAL;
        e = copyRegularInto(in.get(), opened, dir.get(), name.constData(), unnamedTemp);
    }
    if (e)
        return e;

    // The new name must be on disk before the old one goes.
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EROFS) {
        e = errno;
        ::unlinkat(dir.get(), name.constData(), 0);
        return e;
    }
    if (::unlink(src.constData()) != 0) {
        e = errno;
        // Gone meanwhile: the copy at the target is now the only one, keep it.
        if (e == ENOENT)
            return 0;
        // The source stays (a read-only source folder): take the copy back,
        // so that a failed move leaves exactly what was there before.
        ::unlinkat(dir.get(), name.constData(), 0);
        return e;
    }
    return 0;
}

} // namespace detail

bool fileExists(const QString &path)
{
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool createFolderChain(const QString &path)
{
    return QDir().mkpath(path);
}

bool moveFile(const QString &source, const QString &target, int *error)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    int e = 0;
    struct stat st;
    if (src.isEmpty() || dst.isEmpty()) {
        e = ENOENT;
    } else if (::lstat(src.constData(), &st) != 0) {
        e = errno;
    } else if (S_ISDIR(st.st_mode)) {
        e = EISDIR;
    } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        e = EINVAL; // pipes, sockets and devices are never moved
    } else if (S_ISLNK(st.st_mode) && !fileExists(source)) {
        e = EINVAL; // only a link to a regular file counts as a file
    } else {
        // The link itself is renamed, as with every rename.
        e = renameNoReplace(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData());
        if (e == EXDEV)
            e = detail::moveAcross(src, dst, true);
    }
    if (e && error)
        *error = e;
    return e == 0;
}

} // namespace fsys
