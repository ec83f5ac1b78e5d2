// MPEG audio layers 1 to 3 through libmpg123.

#include "Decoder.h"
#include "StreamCodes.h"

#include <mpg123.h>

#include <mutex>

namespace audio {

namespace {

// How far mpg123 may search for the next frame header, at the start and after
// damage. Real files keep their frames back to back (after the ID3v2 tag, which
// is skipped by its stated size), so a short search is enough; a file that is
// not MPEG audio at all then fails quickly instead of being read to its end.
constexpr long kResyncLimit = 16 * 1024;

struct MpegCloser
{
    void operator()(mpg123_handle *mh) const
    {
        mpg123_close(mh);
        mpg123_delete(mh);
    }
};
using MpegPtr = std::unique_ptr<mpg123_handle, MpegCloser>;

class MpegDecoder final : public Decoder
{
public:
    MpegDecoder(MpegPtr mh, const SourceFormat &format, uint64_t length)
        : m_mh(std::move(mh))
    {
        m_format = format;
        m_length = length;
    }

    size_t read(float *out, size_t frames) override
    {
        if (m_ended)
            return 0;
        const size_t frameBytes = m_format.channels * sizeof(float);
        auto *dst = reinterpret_cast<unsigned char *>(out);
        size_t doneBytes = 0;
        int fruitless = 0;
        while (doneBytes < frames * frameBytes) {
            size_t got = 0;
            const int err
                = mpg123_read(m_mh.get(), dst + doneBytes, frames * frameBytes - doneBytes, &got);
            doneBytes += got;
            if (err == MPG123_OK || err == MPG123_NEW_FORMAT) {
                // The output format is pinned at open, so a new format only
                // means the stream changed underneath; decoding goes on. Calls
                // that keep producing nothing are cut short.
                if (got == 0 && ++fruitless > 64) {
                    m_ended = true;
                    break;
                }
                continue;
            }
            m_ended = true; // MPG123_DONE or an error mpg123 cannot get past
            break;
        }
        return doneBytes / frameBytes;
    }

    bool seek(uint64_t frame) override
    {
        m_ended = false;
        const off_t at = mpg123_seek(m_mh.get(), off_t(frame), SEEK_SET);
        if (at < 0) {
            m_ended = true;
            return false;
        }
        return true;
    }

private:
    MpegPtr m_mh;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(const std::string &path, bool prescan)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });

    int err = MPG123_OK;
    MpegPtr mh(mpg123_new(nullptr, &err));
    if (!mh)
        return nullptr;
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0);
    mpg123_param(mh.get(), MPG123_RESYNC_LIMIT, kResyncLimit, 0);
    // 32-bit float at whatever rate and layout the file has. The output format
    // is settled by the first frame, so this must be in place before opening.
    mpg123_format_none(mh.get());
    const long *rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK)
        return nullptr;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
        return nullptr; // no frame header found within the resync limit
    if (rate <= 0 || channels <= 0 || encoding != MPG123_ENC_FLOAT_32)
        return nullptr;
    // Pin the output to the first frame's layout; should later frames differ,
    // mpg123 converts them rather than changing the format midway.
    mpg123_format_none(mh.get());
    mpg123_format(mh.get(), rate, channels, MPG123_ENC_FLOAT_32);

    mpg123_frameinfo info {};
    if (mpg123_info(mh.get(), &info) != MPG123_OK)
        return nullptr;
    SourceFormat format;
    format.rate = uint32_t(rate);
    format.channels = uint32_t(channels);
    switch (info.layer) {
    case 1:
        format.type = bass::kTypeMpegLayer1;
        break;
    case 2:
        format.type = bass::kTypeMpegLayer2;
        break;
    case 3:
        format.type = bass::kTypeMpegLayer3;
        break;
    default:
        return nullptr;
    }

    // The scan reads every frame header, so the length is exact (the encoder's
    // delay and padding removed by gapless decoding) and seeking is by index.
    if (prescan && mpg123_scan(mh.get()) != MPG123_OK)
        return nullptr;
    const off_t length = mpg123_length(mh.get());
    return std::make_unique<MpegDecoder>(std::move(mh), format, length > 0 ? uint64_t(length) : 0);
}

} // namespace audio
