#pragma once

// The speaker layout a WAV or AIFF file states for itself, read from its own
// chunks: a WAV file's channel mask, an AIFF file's channel layout chunk. Plain
// parsing of the file's bytes, whatever order its chunks come in; libsndfile is
// not asked (its AIFF channel map is sized before it knows the channel count).

#include "SpeakerLayout.h"

#include <cstdint>
#include <optional>

namespace byteio {
class Reader;
}

namespace audio {

// The layout of `channels` channels of a RIFF/RIFX/RF64 WAVE file: its channel
// mask in order where it has one and the mask places any channel, otherwise the
// standard WAV order.
SpeakerLayout waveFileLayout(byteio::Reader &bytes, uint32_t channels);

// The layout of `channels` channels of an AIFF or AIFF-C file: its channel
// layout chunk where it has one that places any channel, otherwise the AIFF
// order.
SpeakerLayout aiffFileLayout(byteio::Reader &bytes, uint32_t channels);

// A RIFF or RIFX WAVE file whose data chunk size was never filled in, as a
// recorder or a pipe leaves it when it stops before it can go back: 0 with no
// further chunk after it, 0xFFFFFFFF, or more than the file holds. The audio
// then runs to the end of the file. RF64 keeps its own sizes in its ds64 chunk
// and is never such a file.
struct UnfinishedData
{
    int64_t sizeAt = 0; // offset of the data chunk's size field
    uint32_t size = 0; // the size the file's length gives it
    bool bigEndian = false; // RIFX
};
std::optional<UnfinishedData> unfinishedWaveData(byteio::Reader &bytes);

} // namespace audio
