#pragma once

// Which decoder family a file's first bytes call for. Its name does not count.

#include <cstddef>

namespace audio {

enum class Family { None, Sndfile, Opus, Vorbis, Mpeg };

// Bytes of the file's start that decide. An Ogg file's first packet, which
// names its codec, starts right after the first page's header and segment
// table, so it always lies within them.
constexpr size_t kHeadBytes = 300;

// RIFF/WAVE and AIFF go to libsndfile, Ogg to Opus or Vorbis by the first
// packet, anything else that is not empty is tried as MPEG audio.
Family familyOf(const unsigned char *head, size_t size);

} // namespace audio
