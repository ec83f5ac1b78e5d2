#pragma once

// Which decoder family a file's first bytes call for. Its name does not count.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace byteio {
class Reader;
}

namespace audio {

enum class Family { None, Sndfile, Opus, Vorbis, Mpeg };

// Bytes of the file's start that decide. An Ogg file's first packet, which
// names its codec, starts right after the first page's header and segment
// table, so it always lies within them.
constexpr size_t kHeadBytes = 300;

// RIFF/WAVE and AIFF go to libsndfile, Ogg to Opus or Vorbis by the first
// packet, anything else that is not empty is tried as MPEG audio.
Family familyOf(const unsigned char *head, size_t size);

// Ogg Opus of channel mapping family 255 (channels that name no speakers, as
// ffmpeg writes unusual layouts): libopusfile refuses that family, though its
// mapping table has the very form of family 1's, which it decodes; only what
// the channels mean differs. This is the file's first page with its
// identification header naming family 1 and its checksum made anew, for
// libopusfile to read in place of the real one. Empty when the first page is
// not an Opus identification header of family 255 with 1 to 8 channels.
std::vector<unsigned char> opusPageAsFamily1(byteio::Reader &bytes);

} // namespace audio
