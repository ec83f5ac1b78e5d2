#pragma once
// The codes a stream reports to the program: its state and its type. Kept apart
// from the facade so that the decoders and the stream need not include it.
#include <cstdint>

namespace bass {

// BASS_ChannelIsActive results.
constexpr uint32_t kStopped = 0;
constexpr uint32_t kPlaying = 1;
constexpr uint32_t kPaused = 3;

// Stream type codes reported in ChannelInfo::type.
constexpr uint32_t kTypeOggVorbis = 0x10002;
constexpr uint32_t kTypeMpegLayer1 = 0x10003;
constexpr uint32_t kTypeMpegLayer2 = 0x10004;
constexpr uint32_t kTypeMpegLayer3 = 0x10005;
constexpr uint32_t kTypeAiff = 0x10006;
constexpr uint32_t kTypeWaveOther = 0x40000; // ADPCM, mu-law, A-law, GSM ...
constexpr uint32_t kTypeWavePcm = 0x50001;
constexpr uint32_t kTypeWaveFloat = 0x50003;

} // namespace bass
