/*
 * Chooses a decoder from a file's leading bytes and filters the samples it yields. The path
 * overload wraps the file in a reader and passes it on; the reader overload opens the matching
 * family's decoder and checks its format. Callers then pull frames through read(), which runs the
 * family's readFrames().
 */
#include "Decoder.h"

#include "ContentKind.h"
#include "FileReader.h"

#include <cmath>

namespace audio {

size_t Decoder::read(float *out, size_t frames)
{
    const size_t got = readFrames(out, frames);
    // Covers only the samples delivered: 3 stereo frames are 6 floats.
    for (float *p = out, *end = out + got * m_format.channels; p != end; ++p)
        if (!std::isfinite(*p))
            *p = 0.0f;
    return got;
}

std::unique_ptr<Decoder> openDecoder(const std::string &path, bool prescan)
{
    // Regular files only: opening a pipe would wait for a writer, and a device
    // never ends.
    auto file = std::make_shared<byteio::FileReader>();
    if (file->open(path.c_str()) != 0)
        return nullptr;
    return openDecoder(std::move(file), prescan);
}

std::unique_ptr<Decoder> openDecoder(std::shared_ptr<byteio::Reader> bytes, bool prescan)
{
    if (!bytes)
        return nullptr;
    // The first bytes decide the family; the file name does not matter.
    unsigned char head[kHeadBytes] = {};
    const int64_t got = bytes->readAt(0, head, sizeof head);
    // Only a failed read stops here; an empty file gives 0 and ends as Family::None.
    if (got < 0)
        return nullptr;

    std::unique_ptr<Decoder> decoder;
    switch (familyOf(head, size_t(got))) {
    case Family::Sndfile:
        decoder = openSndfileDecoder(bytes);
        break;
    case Family::Opus:
        decoder = openOpusDecoder(bytes);
        break;
    case Family::Vorbis:
        decoder = openVorbisDecoder(bytes);
        break;
    case Family::Mpeg:
        decoder = openMpegDecoder(bytes, prescan);
        break;
    case Family::None:
        break;
    }
    if (!decoder)
        return nullptr;

    const SourceFormat &f = decoder->format();
    // One check for all families; a refused decoder is destroyed on return.
    if (f.channels < 1 || f.channels > kMaxChannels || f.rate < kMinRate || f.rate > kMaxRate)
        return nullptr;
    return decoder;
}

} // namespace audio
