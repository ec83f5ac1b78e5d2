#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Bytes at offsets, for parsers that must not care where the bytes live: the
// tag readers read a file through it in the program and memory in tests and
// fuzzers. A source is used by one thread at a time; a file's reads may block
// on the disk.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    // Length in bytes, as it was when the source was opened.
    virtual int64_t length() const = 0;

    // Copies up to count bytes at offset into buffer and returns how many
    // arrived: fewer only at the end, -1 on a read error or a negative
    // offset or count.
    virtual int64_t readAt(int64_t offset, void *buffer, int64_t count) = 0;
};

// Bytes in memory that the caller keeps alive while the source is in use.
class MemoryByteSource final : public ByteSource
{
public:
    MemoryByteSource(const void *data, int64_t size)
        : m_data(static_cast<const char *>(data))
        , m_size(std::max<int64_t>(size, 0))
    { }
    explicit MemoryByteSource(const QByteArray &bytes)
        : MemoryByteSource(bytes.constData(), bytes.size())
    { }
    // A temporary would be gone before the first read.
    explicit MemoryByteSource(QByteArray &&) = delete;

    int64_t length() const override { return m_size; }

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
    const char *m_data;
    int64_t m_size;
};
