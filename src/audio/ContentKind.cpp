#include "ContentKind.h"

#include <cstring>

namespace audio {

Family familyOf(const unsigned char *head, size_t size)
{
    const auto is = [&](size_t at, const char *magic) {
        const size_t n = std::strlen(magic);
        return size >= at + n && std::memcmp(head + at, magic, n) == 0;
    };
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE"))
        return Family::Sndfile;
    if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        return Family::Sndfile;
    if (is(0, "OggS") && size > 27 && is(27 + head[26], "OpusHead"))
        return Family::Opus;
    if (is(0, "OggS"))
        return Family::Vorbis;
    return size > 0 ? Family::Mpeg : Family::None;
}

} // namespace audio
