#pragma once

// The check that decides whether a file is MPEG audio before libmpg123 sees
// it (see MpegDecoder.cpp for why), over any bytes: a file in the program,
// memory in tests and fuzzers.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace byteio {
class Reader;
}

namespace audio {

struct FrameHeader
{
    int version = 0; // as coded: 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
    int layer = 0; // 1, 2 or 3
    int rateIndex = 0;
    uint32_t rate = 0;
    bool mono = false;
    bool crc = false;
    int mode = 0;
    int modeExtension = 0;
    size_t length = 0; // bytes, header included

    // Frames of one stream keep their version, layer, rate, mono-ness and CRC
    // use; bit rate and stereo coding may change from frame to frame.
    bool agreesWith(const FrameHeader &o) const
    {
        return version == o.version && layer == o.layer && rateIndex == o.rateIndex
            && mono == o.mono && crc == o.crc;
    }
};

// The header in the four bytes at `p`, when they are one the check accepts.
std::optional<FrameHeader> parseFrameHeader(const unsigned char *p);

struct FirstFrame
{
    int64_t offset = 0;
    FrameHeader header;
};

// The first frame of a run that proves the bytes to be MPEG audio: after any
// ID3v2 tags and a bounded stretch of anything else. Nothing when there is none.
std::optional<FirstFrame> findFirstFrame(byteio::Reader &bytes);

// Whether a frame somewhere after `first` has another sample rate: two files
// joined into one.
bool rateChanges(byteio::Reader &bytes, const FirstFrame &first);

} // namespace audio
