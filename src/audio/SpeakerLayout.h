#pragma once

// Which speaker each channel of a source belongs to. Every file format orders
// its channels its own way (WAV by its channel mask, Vorbis and Opus by the
// Vorbis I order, AIFF by its own), so the layout travels with the source to
// the output, which hands it to the sound server, and to the level meters,
// which put each channel on its side.

#include <array>
#include <cstdint>

namespace audio {

enum class Speaker : uint8_t {
    Unknown, // not stated by the decoder: the format's default order applies
    Mono,
    FrontLeft,
    FrontRight,
    FrontCenter,
    Lfe,
    BackLeft,
    BackRight,
    BackCenter,
    FrontLeftOfCenter,
    FrontRightOfCenter,
    SideLeft,
    SideRight,
    TopCenter,
    TopFrontLeft,
    TopFrontCenter,
    TopFrontRight,
    TopBackLeft,
    TopBackCenter,
    TopBackRight,
    Aux, // a channel without a place: plays wherever the server puts such channels
};

// One entry per channel, up to the engine's highest channel count.
using SpeakerLayout = std::array<Speaker, 8>;

// The standard orders for a channel count; channels beyond what the order
// defines are Aux.
// WAV without a channel mask: 1 mono, 2 stereo, 3 L R C, 4 quad (L R BL BR),
// 5 L R C BL BR, 6 5.1 (L R C LFE BL BR), 7 L R C LFE BC SL SR, 8 7.1 (L R C LFE
// BL BR SL SR).
SpeakerLayout waveLayout(uint32_t channels);
// Vorbis I (also Opus channel mapping family 1), defined for 1 to 8 channels.
SpeakerLayout vorbisLayout(uint32_t channels);
// AIFF: 1 mono, 2 stereo, 3 L R C, 4 L C R S, 6 L LC C R RC S; 5, 7 and 8, which
// AIFF gives no order, take the WAV order.
SpeakerLayout aiffLayout(uint32_t channels);

// The layout of a source as the output is given it: the channels `stated`
// places keep their speakers, and those it leaves Unknown or Aux take, in
// order, the speakers of the stream type's standard order (Ogg: Vorbis, AIFF:
// AIFF, anything else: WAV, which for one or two channels is what MPEG means
// too) that no placed channel has. Every channel of 1 to 8 ends up on a
// speaker: a sound server plays channels without a place on no stereo sink.
SpeakerLayout resolveLayout(const SpeakerLayout &stated, uint32_t type, uint32_t channels);

// The level meter a channel shows on.
enum class MeterSide : uint8_t { Left, Right, Both };
MeterSide meterSide(Speaker speaker);

} // namespace audio
