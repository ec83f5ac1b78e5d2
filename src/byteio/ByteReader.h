#pragma once

// Bytes at offsets, for every parser of untrusted file contents: the audio
// engine's content checks and decoders, and the tag readers. The program hands
// them a file (FileReader.h), tests and fuzzers hand them memory, and the
// parsers cannot tell the two apart. A reader belongs to one thread at a time;
// a file's reads may block on the disk.
//
// Plain C++ without Qt or any other library: the audio engine, which has no
// Qt, and the platform layer both build on it.

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace byteio {

class Reader
{
public:
    virtual ~Reader() = default;

    // Length in bytes, as it was when the reader was made.
    virtual int64_t size() const = 0;

    // Copies up to count bytes at offset into buffer and returns how many
    // arrived: fewer only at the end (0 at or past it), -1 on a read error or
    // a negative offset or count. Nothing is written beyond what arrived. A
    // parser that must tell damage from a short file compares with -1.
    virtual int64_t readAt(int64_t offset, void *buffer, int64_t count) = 0;
};

// Bytes in memory that the caller keeps alive while the reader is in use.
class MemoryReader final : public Reader
{
public:
    MemoryReader(const void *data, int64_t size)
        : m_data(static_cast<const unsigned char *>(data))
        , m_size(std::max<int64_t>(size, 0))
    { }

    int64_t size() const override { return m_size; }

    int64_t readAt(int64_t offset, void *buffer, int64_t count) override
    {
        if (offset < 0 || count < 0)
            return -1;
        if (offset >= m_size)
            return 0;
        const int64_t n = std::min(count, m_size - offset);
        std::memcpy(buffer, m_data + offset, size_t(n));
        return n;
    }

private:
    const unsigned char *m_data;
    int64_t m_size;
};

} // namespace byteio
