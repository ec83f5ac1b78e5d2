#pragma once

// What the audio engine's content checks promise for any bytes at all, written
// once for the fuzzers and for the test that replays their corpora and every
// input that ever failed. Each returns false when a promise is broken; memory
// faults are the sanitizers' to find.

#include "ByteReader.h"
#include "ContentKind.h"
#include "FileLayout.h"
#include "MpegFrames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace contentchecks {

// The MPEG frame check: every accepted header moves a walk forward, and the
// first frame found lies inside the bytes and is one the check accepts.
inline bool mpegFrames(const uint8_t *data, size_t size)
{
    if (size >= 4)
        if (const auto h = audio::parseFrameHeader(data); h && h->length <= 4)
            return false;
    byteio::MemoryReader bytes(data, int64_t(size));
    const std::optional<audio::FirstFrame> first = audio::findFirstFrame(bytes);
    if (!first)
        return true;
    if (first->offset < 0 || uint64_t(first->offset) + 4 > size)
        return false;
    const auto again = audio::parseFrameHeader(data + first->offset);
    if (!again || !again->agreesWith(first->header) || again->rate != first->header.rate)
        return false;
    audio::rateChanges(bytes, *first);
    return true;
}

// The WAV and AIFF layout chunks: every channel gets a speaker or an auxiliary
// place, and a layout that places none gives way to the standard order, which
// places the first channel.
inline bool fileLayout(const uint8_t *data, size_t size, uint32_t channels)
{
    byteio::MemoryReader bytes(data, int64_t(size));
    for (const audio::SpeakerLayout &layout :
        { audio::waveFileLayout(bytes, channels), audio::aiffFileLayout(bytes, channels) }) {
        bool placed = false;
        for (uint32_t c = 0; c < channels; ++c) {
            if (layout[c] == audio::Speaker::Unknown)
                return false;
            placed = placed || layout[c] != audio::Speaker::Aux;
        }
        if (!placed)
            return false;
    }
    return true;
}

// The choice of decoder, and the Opus page of family 255 rewritten as family
// 1: only bytes that are no file at all choose nothing, and the rewritten page
// is the file's own but for its family and checksum.
inline bool oggChoice(const uint8_t *data, size_t size)
{
    const audio::Family family = audio::familyOf(data, std::min(size, audio::kHeadBytes));
    if ((family == audio::Family::None) != (size == 0))
        return false;
    byteio::MemoryReader bytes(data, int64_t(size));
    const std::vector<unsigned char> page = audio::opusPageAsFamily1(bytes);
    if (page.empty())
        return true;
    if (family != audio::Family::Opus || page.size() > size || page.size() < 27 + 19)
        return false;
    size_t changed = 0;
    for (size_t i = 0; i < page.size(); ++i)
        changed += (i < 22 || i > 25) && page[i] != data[i];
    return changed == 1;
}

} // namespace contentchecks
