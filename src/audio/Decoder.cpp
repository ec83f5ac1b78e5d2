#include "Decoder.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace audio {

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

size_t Decoder::read(float *out, size_t frames)
{
    const size_t got = readFrames(out, frames);
    for (float *p = out, *end = out + got * m_format.channels; p != end; ++p)
        if (!std::isfinite(*p))
            *p = 0.0f;
    return got;
}

std::unique_ptr<Decoder> openDecoder(const std::string &path, bool prescan)
{
    // The first bytes decide the family; the file name does not matter. An Ogg
    // file's first packet, which names its codec, starts right after the first
    // page's header and segment table.
    unsigned char head[300] = {};
    size_t got = 0;
    // Regular files only: opening a pipe would wait for a writer, and a device
    // never ends.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return nullptr;
        got = std::fread(head, 1, sizeof head, file.get());
    }
    const auto is = [&](size_t at, const char *magic) {
        const size_t n = std::strlen(magic);
        return got >= at + n && std::memcmp(head + at, magic, n) == 0;
    };

    std::unique_ptr<Decoder> decoder;
    if ((is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) && is(8, "WAVE"))
        decoder = openSndfileDecoder(path);
    else if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC")))
        decoder = openSndfileDecoder(path);
    else if (is(0, "OggS") && got > 27 && is(27 + head[26], "OpusHead"))
        decoder = openOpusDecoder(path);
    else if (is(0, "OggS"))
        decoder = openVorbisDecoder(path);
    else if (got > 0)
        decoder = openMpegDecoder(path, prescan);
    if (!decoder)
        return nullptr;

    const SourceFormat &f = decoder->format();
    if (f.channels < 1 || f.channels > kMaxChannels || f.rate < kMinRate || f.rate > kMaxRate)
        return nullptr;
    return decoder;
}

} // namespace audio
