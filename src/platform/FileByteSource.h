#pragma once

#include "ByteSource.h"
#include "FileSystem.h"

#include <QString>

// A regular file opened read-only as a byte source, closed when the object
// goes away. Opening never blocks: a FIFO or a device named like an audio
// file is refused before anything is read from it. Reads are positioned, so
// nothing depends on a shared file offset.
//
// Small reads are served from one block of the file read ahead of them:
// parsers ask for a frame header here and the start of a body there, close
// together, and one system call a block answers most of them.
class FileByteSource final : public ByteSource
{
public:
    FileByteSource() = default;
    ~FileByteSource() override;
    FileByteSource(const FileByteSource &) = delete;
    FileByteSource &operator=(const FileByteSource &) = delete;

    // Opens an existing regular file. Anything else fails with the system's
    // error number: a missing or unreadable file as the system says, EISDIR
    // for a folder, ENXIO for a pipe, socket or device, and a path that is
    // empty or holds a zero byte as fsys::unusablePath says.
    fsys::Result open(const QString &path);
    // The same for a path given as the bytes the system holds.
    fsys::Result open(const QByteArray &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    int64_t length() const override { return m_length; }
    int64_t readAt(int64_t offset, void *buffer, int64_t count) override;

    static constexpr int64_t kBlockSize = 4096;

private:
    int64_t readFile(int64_t offset, char *out, int64_t count) const;

    int m_fd = -1;
    int64_t m_length = 0;
    int64_t m_blockStart = 0;
    int64_t m_blockLength = 0;
    char m_block[kBlockSize];
};
