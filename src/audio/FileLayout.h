#pragma once

// The speaker layout a WAV or AIFF file states for itself, read from its own
// chunks: a WAV file's channel mask, an AIFF file's channel layout chunk. Plain
// parsing of the file's bytes, whatever order its chunks come in; libsndfile is
// not asked (its AIFF channel map is sized before it knows the channel count).

#include "SpeakerLayout.h"

#include <cstdint>

namespace audio {

class ByteReader;

// The layout of `channels` channels of a RIFF/RIFX/RF64 WAVE file: its channel
// mask in order where it has one and the mask places any channel, otherwise the
// standard WAV order.
SpeakerLayout waveFileLayout(ByteReader &bytes, uint32_t channels);

// The layout of `channels` channels of an AIFF or AIFF-C file: its channel
// layout chunk where it has one that places any channel, otherwise the AIFF
// order.
SpeakerLayout aiffFileLayout(ByteReader &bytes, uint32_t channels);

} // namespace audio
