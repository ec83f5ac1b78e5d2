#include "Decoder.h"

#include "ByteReader.h"
#include "ContentKind.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace audio {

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
    // The first bytes decide the family; the file name does not matter.
    unsigned char head[kHeadBytes] = {};
    size_t got = 0;
    // Regular files only: opening a pipe would wait for a writer, and a device
    // never ends.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return nullptr;
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return nullptr;
        got = std::fread(head, 1, sizeof head, file.get());
    }

    std::unique_ptr<Decoder> decoder;
    switch (familyOf(head, got)) {
    case Family::Sndfile:
        decoder = openSndfileDecoder(path);
        break;
    case Family::Opus:
        decoder = openOpusDecoder(path);
        break;
    case Family::Vorbis:
        decoder = openVorbisDecoder(path);
        break;
    case Family::Mpeg:
        decoder = openMpegDecoder(path, prescan);
        break;
    case Family::None:
        break;
    }
    if (!decoder)
        return nullptr;

    const SourceFormat &f = decoder->format();
    if (f.channels < 1 || f.channels > kMaxChannels || f.rate < kMinRate || f.rate > kMaxRate)
        return nullptr;
    return decoder;
}

} // namespace audio
