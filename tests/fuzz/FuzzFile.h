#pragma once

// The readers take a path, so each input is written to one scratch file in
// a private folder that goes away when the fuzzer ends. Also the check that a
// reader closed its file.

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

class FuzzFile
{
public:
    FuzzFile()
    {
        // A memory file system when there is one: rewriting a file on a disk
        // for every input would make the disk, not the reader, the limit.
        const char *tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : "/tmp";
        if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        std::string dir = base + "/zamvero-fuzz-XXXXXX";
        if (!mkdtemp(dir.data()))
            std::abort();
        m_dir = dir;
        m_path = dir + "/input.mp3";
    }
    ~FuzzFile()
    {
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }

    // Replaces the scratch file's contents; returns its path.
    QString write(const uint8_t *data, size_t size)
    {
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            std::abort();
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                std::abort();
            done += size_t(n);
        }
        close(fd);
        return QString::fromStdString(m_path);
    }

private:
    std::string m_dir;
    std::string m_path;
};

// The lowest free descriptor stays the same from input to input unless a
// reader left its file open.
inline void checkNoFileLeftOpen()
{
    static int lowest = -1;
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    if (lowest < 0)
        lowest = fd;
    else if (fd != lowest)
        std::abort();
}
