#include "FileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace byteio {

FileReader::~FileReader()
{
    close();
}

int FileReader::open(const char *path)
{
    close();
    // O_NONBLOCK keeps open() from waiting for a writer when the name is a
    // FIFO; regular files ignore it. The type is checked on the descriptor,
    // so a name swapped between a test and the open cannot slip through.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    if (error) {
        ::close(fd);
        return error;
    }
    m_fd = fd;
    m_size = st.st_size;
    return 0;
}

void FileReader::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_blockStart = 0;
    m_blockLength = 0;
}

int64_t FileReader::readAt(int64_t offset, void *buffer, int64_t count)
{
    if (m_fd < 0 || offset < 0 || count < 0) {
        errno = EINVAL;
        return -1;
    }
    auto *out = static_cast<unsigned char *>(buffer);
    // What the block holds of the start is served from it; a read that runs
    // on past its end goes on from there, so that reading a file in steps
    // costs one system call a block, however the steps fall.
    int64_t done = 0;
    const int64_t blockEnd = m_blockStart + m_blockLength;
    if (offset >= m_blockStart && offset < blockEnd) {
        done = std::min(count, blockEnd - offset);
        std::memcpy(out, m_block + (offset - m_blockStart), size_t(done));
    }
    if (done == count)
        return count;
    const int64_t at = offset + done;
    const int64_t left = count - done;
    if (left >= kBlockSize) {
        const int64_t got = readFile(at, out + done, left);
        return got < 0 ? -1 : done + got;
    }
    const int64_t got = readFile(at, m_block, kBlockSize);
    if (got < 0) {
        m_blockLength = 0;
        return -1;
    }
    m_blockStart = at;
    m_blockLength = got;
    const int64_t n = std::min(left, got);
    std::memcpy(out + done, m_block, size_t(n));
    return done + n;
}

int64_t FileReader::readFile(int64_t offset, unsigned char *out, int64_t count) const
{
    int64_t done = 0;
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

} // namespace byteio
