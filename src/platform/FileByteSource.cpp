/*
 * Opens a regular file and serves positioned reads from it through one read-ahead block. readAt()
 * answers from the block when it holds the whole range, reads large requests straight into the
 * caller's buffer, and otherwise refills the block from the requested offset. close(), which
 * open() runs first, empties the block, so bytes of one file never answer for the next.
 */
#include "FileByteSource.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileByteSource::~FileByteSource()
{
    close();
}

fsys::Result FileByteSource::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

fsys::Result FileByteSource::open(const QByteArray &name)
{
    close();
    if (const int unusable = fsys::unusablePath(name))
        return fsys::Result::failure(unusable);
    // O_NONBLOCK keeps open() from waiting for a writer when the name is a
    // FIFO; regular files ignore it. The type is checked on the descriptor,
    // so a name swapped between a test and the open cannot slip through.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fsys::Result::failure(errno);
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    if (error) {
        ::close(fd);
        return fsys::Result::failure(error);
    }
    m_fd = fd;
    m_length = st.st_size;
    return {};
}

void FileByteSource::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_length = 0;
    m_blockStart = 0;
    m_blockLength = 0;
}

int64_t FileByteSource::readAt(int64_t offset, void *buffer, int64_t count)
{
    if (m_fd < 0 || offset < 0 || count < 0) {
        errno = EINVAL;
        return -1;
    }
    if (count == 0)
        return 0;
    char *out = static_cast<char *>(buffer);
    // Subtracting offset on the right avoids the overflow that offset + count could reach. With
    // 4096 bytes held from 1000, a read of 96 at 5000 still fits (5096 - 5000); 97 refills from
    // 5000.
    if (offset >= m_blockStart && count <= m_blockStart + m_blockLength - offset) {
        std::memcpy(out, m_block + (offset - m_blockStart), size_t(count));
        return count;
    }
    if (count >= kBlockSize)
        return readFile(offset, out, count);
    const int64_t got = readFile(offset, m_block, kBlockSize);
    if (got < 0) {
        // The failed read may have overwritten part of the block, so its old range no longer
        // holds.
        m_blockLength = 0;
        return -1;
    }
    m_blockStart = offset;
    m_blockLength = got;
    const int64_t n = std::min(count, got);
    std::memcpy(out, m_block, size_t(n));
    return n;
}

int64_t FileByteSource::readFile(int64_t offset, char *out, int64_t count) const
{
    int64_t done = 0;
    // pread() may deliver less than asked, so go on until count or the end; an error discards the
    // partial count.
    while (done < count) {
        const ssize_t n = ::pread(m_fd, out + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}
