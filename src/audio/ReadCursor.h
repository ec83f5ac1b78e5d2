#pragma once

// A read point over a byte reader, for the decoding libraries' stream
// callbacks: each of libmpg123, libvorbisfile, libopusfile and libsndfile
// wants a stream it reads, seeks and tells, and each decoder gives it one of
// these over the file's reader. Several cursors may share one reader (a
// decoder that opens its file again keeps its reader); they all belong to the
// decoder's thread.

#include "ByteReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace audio {

struct ReadCursor
{
    explicit ReadCursor(std::shared_ptr<byteio::Reader> reader)
        : bytes(std::move(reader))
    { }

    std::shared_ptr<byteio::Reader> bytes;
    int64_t position = 0;
    // Bytes served in place of the reader's own from overlayAt on: a field the
    // engine rewrites before a library reads it (the family of an Opus file's
    // first page, the size of an unfinished WAV data chunk).
    std::vector<unsigned char> overlay;
    int64_t overlayAt = 0;

    int64_t size() const { return bytes->size(); }

    // Up to count bytes from the read point on, which moves past them; 0 at
    // the end, -1 (errno set) on a read error.
    int64_t read(void *buffer, int64_t count)
    {
        if (count <= 0)
            return 0;
        const int64_t got = bytes->readAt(position, buffer, count);
        if (got < 0) {
            if (errno == 0)
                errno = EIO;
            return -1;
        }
        auto *out = static_cast<unsigned char *>(buffer);
        const int64_t overlayEnd = overlayAt + int64_t(overlay.size());
        for (int64_t at = std::max(position, overlayAt), end = std::min(position + got, overlayEnd);
             at < end; ++at)
            out[at - position] = overlay[size_t(at - overlayAt)];
        position += got;
        return got;
    }

    // Moves the read point as fseek() does, from the start, the read point or
    // the end; false, with the read point unchanged, for a place before the
    // start or beyond any offset, or an unknown whence.
    bool seek(int64_t offset, int whence)
    {
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : size();
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
            return false;
        if (offset < -base || offset > INT64_MAX - base)
            return false;
        position = base + offset;
        return true;
    }
};

} // namespace audio
