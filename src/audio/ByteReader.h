#pragma once

// Bytes at offsets, for the engine's own checks of file contents (the MPEG
// frame check, the WAV and AIFF layout chunks): they read through this, so
// that the program hands them a file and tests and fuzzers hand them memory.
// A reader belongs to one thread at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace audio {

class ByteReader
{
public:
    virtual ~ByteReader() = default;

    // Length in bytes, as it was when the reader was made.
    virtual int64_t size() const = 0;
    // Copies up to `count` bytes at `offset` into `buffer`; returns how many
    // arrived, fewer only at the end or on a read error.
    virtual size_t readAt(int64_t offset, void *buffer, size_t count) = 0;
};

// Memory the caller keeps alive while the reader is in use.
class MemoryReader final : public ByteReader
{
public:
    MemoryReader(const void *data, size_t size)
        : m_data(static_cast<const unsigned char *>(data))
        , m_size(size)
    { }

    int64_t size() const override { return int64_t(m_size); }
    size_t readAt(int64_t offset, void *buffer, size_t count) override
    {
        if (offset < 0 || uint64_t(offset) >= m_size)
            return 0;
        const size_t n = std::min(count, m_size - size_t(offset));
        std::memcpy(buffer, m_data + offset, n);
        return n;
    }

private:
    const unsigned char *m_data;
    size_t m_size;
};

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// An open file, which the caller keeps open while the reader is in use.
class FileReader final : public ByteReader
{
public:
    explicit FileReader(std::FILE *file);

    int64_t size() const override { return m_size; }
    size_t readAt(int64_t offset, void *buffer, size_t count) override;

private:
    std::FILE *m_file;
    int64_t m_size = 0;
};

} // namespace audio
