#pragma once

// A regular file opened read-only as a byte reader, closed when the object
// goes away. Opening never blocks: a FIFO or a device is refused before
// anything is read from it. Reads are positioned, so nothing depends on a
// shared file offset.
//
// Small reads are served from one block of the file read ahead of them:
// parsers ask for a frame header here and the start of a body there, close
// together, and decoding libraries read a file in small steps; one system
// call a block answers most of them.

#include "ByteReader.h"

namespace byteio {

class FileReader final : public Reader
{
public:
    FileReader() = default;
    ~FileReader() override;
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // Opens an existing regular file; 0, or the system's error number: a
    // missing or unreadable file as the system says, EISDIR for a folder,
    // ENXIO for a pipe, socket or device. A file already open is closed first.
    int open(const char *path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    int64_t size() const override { return m_size; }
    // As Reader says; -1 with errno EINVAL when no file is open.
    int64_t readAt(int64_t offset, void *buffer, int64_t count) override;

    static constexpr int64_t kBlockSize = 4096;

private:
    int64_t readFile(int64_t offset, unsigned char *out, int64_t count) const;

    int m_fd = -1;
    int64_t m_size = 0;
    int64_t m_blockStart = 0;
    int64_t m_blockLength = 0;
    unsigned char m_block[kBlockSize];
};

} // namespace byteio
