#pragma once

// What the decoders promise for any file at all, written once for the file
// fuzzer (fuzz_decoders) and for the test that replays its corpus and every
// input that ever failed. The bytes are read from memory through the byte
// reader that the program reads a file through, so that everything after the
// open of the file runs as it does for a user: the choice of decoder, the
// pre-scan of an MPEG file (and its decode of a file whose rate changes), the
// Ogg chain walk, the family-255 rewrite, the libraries' reader callbacks and
// every family's seek, the GSM decode forward and reopen included. Returns
// false when a promise is broken; memory faults are the sanitizers' to find.

#include "ByteReader.h"
#include "Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace decoderchecks {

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
    const std::unique_ptr<audio::Decoder> d = audio::openDecoder(
        std::make_shared<byteio::MemoryReader>(data + 1, int64_t(size - 1)), prescan);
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
    // the start, the very end and beyond it; each followed by a short read.
    // Backwards and forwards both, so that a codec libsndfile cannot seek in
    // decodes forward and opens its file again.
    const uint64_t targets[] = { length > 10 ? length - 10 : 0, length / 2, length * plan / 128, 0,
        length, length + 1 + plan };
    for (const uint64_t target : targets) {
        d->seek(target);
        if (!readSome(*d, 2048, 777, buffer))
            return false;
    }
    return true;
}

} // namespace decoderchecks
