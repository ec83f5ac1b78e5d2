// Reading and replacing a small file of the user's, on POSIX calls.
//
// QSaveFile is not used: Qt 6.4's commit() reports success after a write
// that failed with a full disk, and renames the truncated copy into place.
// Every step here gives its own error, and nothing is renamed until the copy
// is complete on disk.
#include "SafeWrite.h"
#include "Fd.h"
#include "FileSystemDetail.h"
#include "Paths.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fsys {

namespace {

// Every byte written, each write's result checked (a full disk gives ENOSPC
// on one of them, or a short write followed by it). 0 or an error number.
int writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return EIO;
        done += put;
    }
    return 0;
}

// Writes bytes to the new file fd, flushes it and closes it. 0 or an error
// number.
int fillAndClose(Fd &fd, const QByteArray &bytes)
{
    if (const int e = writeAll(fd.get(), bytes))
        return e;
    if (::fsync(fd.get()) != 0)
        return errno;
    return fd.close();
}

int syncFolder(int dir)
{
    if (::fsync(dir) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

// Whether the permission bits of st let this process write the file. Root
// passes over them in the system's own test, so for root a file counts as
// read-only when no write bit is set at all, as a file manager shows it.
bool writableByBits(int dir, const char *name, const struct stat &st)
{
    if (::geteuid() == 0)
        return (st.st_mode & 0222) != 0;
    return ::faccessat(dir, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
        || errno == EROFS; // a read-only file system fails the rename itself
}

int openFolder(const QByteArray &path, Fd &dir, QByteArray &name)
{
    const QByteArray folder = folderPart(path);
    name = fileName(path);
    if (name.isEmpty())
        return EISDIR;
    dir.reset(
        ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() ? 0 : errno;
}

// The name of a backup of path: number 0 is path + ".bak", number n
// path + ".n.bak".
QByteArray backupName(const QByteArray &path, int number)
{
    return number == 0 ? path + ".bak" : path + '.' + QByteArray::number(number) + ".bak";
}

// How many backup names are tried before giving up: a folder holding that
// many backups of one file is one where something else goes wrong.
constexpr int kBackupNames = 1000;

// The real path of the file path names, every link on the way followed. 0 or
// an error number (ENOENT for a dangling link).
int finalPath(const QByteArray &path, QByteArray &real)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return errno;
    real = QByteArray(buffer);
    return 0;
}

int replaceAt(const QByteArray &path, const QByteArray &bytes)
{
    Fd dir;
    QByteArray name;
    if (const int e = openFolder(path, dir, name))
        return e;

    struct stat old;
    bool hadOld = false;
    if (::fstatat(dir.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(old.st_mode))
            return EISDIR;
        if (S_ISREG(old.st_mode)) {
            if (!writableByBits(dir.get(), name.constData(), old))
                return EACCES;
            hadOld = true;
        } else if (!S_ISLNK(old.st_mode)) {
            return kNotRegularFile;
        }
    } else if (errno != ENOENT) {
        return errno;
    }

    // Hidden beside the file, so that the rename stays within one file
    // system and a scan never lists it.
    Fd out;
    QByteArray temp;
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temp = '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 16)
            + ".tmp";
        out.reset(::openat(dir.get(), temp.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, hadOld ? 0600 : 0666));
        if (!out.valid() && errno != EEXIST)
            return errno;
    }
    if (!out.valid())
        return EEXIST;
    auto fail = [&](int e) {
        ::unlinkat(dir.get(), temp.constData(), 0);
        return e;
    };
    if (hadOld) {
        // Only root may give a file to another user; the group may fail
        // too on a file system without owners, and the file is still
        // written.
        if (::geteuid() == 0)
            (void)::fchown(out.get(), old.st_uid, old.st_gid);
        if (::fchmod(out.get(), old.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP)
            return fail(errno);
    }
    if (const int e = fillAndClose(out, bytes))
        return fail(e);
    if (::renameat(dir.get(), temp.constData(), dir.get(), name.constData()) != 0)
        return fail(errno);
    return syncFolder(dir.get());
}

} // namespace

Result readRegularFile(const QByteArray &path, qsizetype maxSize, QByteArray &bytes)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid())
        return Result::failure(errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return Result::failure(errno);
    if (S_ISDIR(st.st_mode))
        return Result::failure(EISDIR);
    if (!S_ISREG(st.st_mode))
        return Result::failure(kNotRegularFile);
    if (st.st_size > maxSize)
        return Result::failure(EFBIG);
    QByteArray data;
    data.resize(qsizetype(st.st_size));
    // Up to the end, whatever size the file had when it was looked at: one
    // byte more than allowed is enough to refuse it.
    qsizetype got = 0;
    for (;;) {
        if (got == data.size()) {
            if (data.size() > maxSize)
                return Result::failure(EFBIG);
            data.resize(std::min(maxSize + 1, data.size() + 4096));
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Result::failure(errno);
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxSize)
        return Result::failure(EFBIG);
    data.truncate(got);
    bytes = data;
    return Result();
}

Result replaceFile(const QByteArray &path, const QByteArray &bytes, LinkRule links)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    struct stat st;
    if (links == LinkRule::WriteThrough && ::lstat(path.constData(), &st) == 0
        && S_ISLNK(st.st_mode)) {
        QByteArray real;
        if (const int e = finalPath(path, real))
            return Result::failure(e);
        return Result::failure(replaceAt(real, bytes));
    }
    return Result::failure(replaceAt(path, bytes));
}

Result writeBackup(const QByteArray &path, const QByteArray &bytes, QByteArray &backup)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    for (int number = 0; number < kBackupNames; ++number) {
        const QByteArray name = backupName(path, number);
        // A backup holds what the user could not see in the program: only
        // the user reads it, whatever the old file's bits.
        Fd fd(::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) {
            if (errno == EEXIST || errno == ELOOP)
                continue;
            return Result::failure(errno);
        }
        if (const int e = fillAndClose(fd, bytes)) {
            ::unlink(name.constData());
            return Result::failure(e);
        }
        Fd dir;
        QByteArray base;
        if (openFolder(name, dir, base) == 0)
            syncFolder(dir.get());
        backup = name;
        return Result();
    }
    return Result::failure(EEXIST);
}

Result moveToBackup(const QByteArray &path, QByteArray &backup)
{
    if (const int e = unusablePath(path))
        return Result::failure(e);
    for (int number = 0; number < kBackupNames; ++number) {
        const QByteArray name = backupName(path, number);
        const int e
            = detail::renameNoReplace(AT_FDCWD, path.constData(), AT_FDCWD, name.constData());
        if (e == EEXIST)
            continue;
        if (e == 0)
            backup = name;
        return Result::failure(e);
    }
    return Result::failure(EEXIST);
}

} // namespace fsys
