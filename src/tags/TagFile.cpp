#include "TagFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TagFile::~TagFile()
{
    close();
}

bool TagFile::open(const QString &path)
{
    return open(QFile::encodeName(path));
}

bool TagFile::open(const QByteArray &name)
{
    close();
    // A zero byte would end the path early and name another file.
    if (name.isEmpty() || name.contains('\0'))
        return false;
    // O_NONBLOCK keeps open() from waiting for a writer when the name is a
    // FIFO; regular files ignore it. The type is checked on the descriptor,
    // so a name swapped between a test and the open cannot slip through.
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_length = st.st_size;
    return true;
}

void TagFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_length = 0;
}

int64_t TagFile::readAt(int64_t offset, void *buffer, int64_t count) const
{
    if (m_fd < 0 || offset < 0 || count < 0)
        return -1;
    char *out = static_cast<char *>(buffer);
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
