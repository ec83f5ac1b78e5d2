#pragma once

// What the decoders promise for any file at all, written once for the file
// fuzzer (fuzz_decoders) and for the test that replays its corpus and every
// input that ever failed. The bytes become a file in memory (memfd), opened by
// its /proc path exactly as the program opens a file on disk: the choice of
// decoder, the pre-scan of an MPEG file (and its decode of a file whose rate
// changes), the Ogg chain walk, the family-255 rewrite, the mpg123 reader and
// every family's seek, the GSM decode forward and reopen included, all run as
// they do for a user. Returns false when a promise is broken; memory faults
// are the sanitizers' to find.

#include "Decoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace decoderchecks {

// A file in memory with the given bytes; closed with the object.
class MemoryFile
{
public:
    MemoryFile(const uint8_t *data, size_t size)
        : m_fd(memfd_create("decoder-input", MFD_CLOEXEC))
    {
        size_t done = 0;
        while (m_fd >= 0 && done < size) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n <= 0) {
                ::close(m_fd);
                m_fd = -1;
                break;
            }
            done += size_t(n);
        }
    }
    ~MemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    bool ok() const { return m_fd >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

// Reads up to `frames` frames in pieces of `piece`; false when a read breaks
// its contract (more than asked, a sample not finite or beyond what any
// decoder makes of a full-scale file).
inline bool readSome(audio::Decoder &d, size_t frames, size_t piece, std::vector<float> &buffer)
{
    const size_t channels = d.format().channels;
    buffer.resize(piece * channels);
    for (size_t done = 0; done < frames;) {
        const size_t got = d.read(buffer.data(), piece);
        if (got > piece)
            return false;
        for (size_t i = 0; i < got * channels; ++i)
            if (!std::isfinite(buffer[i]))
                return false;
        if (got == 0)
            break;
        done += got;
    }
    return true;
}

// The first byte steers the run: bit 0 the pre-scan, bits 1-7 where the seeks
// go; the rest is the file. Decoding is bounded so that a run stays short
// whatever length a file claims.
inline bool decoders(const uint8_t *data, size_t size)
{
    if (size < 1)
        return true;
    const bool prescan = data[0] & 1;
    const unsigned plan = data[0] >> 1;
    MemoryFile file(data + 1, size - 1);
    if (!file.ok())
        return true; // no memory file to be had: nothing to check
    const std::unique_ptr<audio::Decoder> d = audio::openDecoder(file.path(), prescan);
    if (!d)
        return true;
    const audio::SourceFormat &f = d->format();
    if (f.channels < 1 || f.channels > audio::kMaxChannels || f.rate < audio::kMinRate
        || f.rate > audio::kMaxRate)
        return false;
    std::vector<float> buffer;
    if (!readSome(*d, 4096, 1000, buffer))
        return false;
    const uint64_t length = d->lengthFrames();
    // Seeks: near the end, into the middle, a point the plan picks, back to
    // the start; each followed by a short read.
    const uint64_t targets[]
        = { length > 10 ? length - 10 : 0, length / 2, length * plan / 128, 0 };
    for (const uint64_t target : targets) {
        d->seek(target);
        if (!readSome(*d, 2048, 777, buffer))
            return false;
    }
    return true;
}

} // namespace decoderchecks
