// MPEG audio layers 1 to 3 through libmpg123.
//
// "Everything else is tried as MPEG" makes this the decoder of last resort, so
// it decides for itself whether a file is MPEG audio before libmpg123 sees it:
// libmpg123 will lock onto any byte pair that looks like a frame sync and play
// what follows, and most binaries, FLAC files and archives contain such pairs,
// which then play as full-scale noise. A file counts as MPEG audio only when,
// after its ID3v2 tags and a bounded stretch of anything else, a run of
// consecutive frames agree with each other and each frame's length, computed
// from its header, lands exactly on the next frame's header. libmpg123 is then
// given the file from that first frame on. The check itself is in MpegFrames.cpp.

#include "Decoder.h"
#include "MpegFrames.h"
#include "ReadCursor.h"
#include "StreamCodes.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace audio {

namespace {

// How far mpg123 may search for the next frame header after damage in the
// middle of a file; the start has been found before mpg123 is involved.
constexpr long kResyncLimit = 16 * 1024;

// --- libmpg123 on the file from its first frame ---

// The I/O handle given to libmpg123: the file seen from the first frame on, so
// that mpg123 never goes looking for a frame in what comes before it.
struct MpegSource
{
    explicit MpegSource(std::shared_ptr<byteio::Reader> bytes, int64_t start)
        : cursor(std::move(bytes))
        , start(start)
    {
        cursor.position = start;
    }

    ReadCursor cursor;
    int64_t start;
};

mpg123_ssize_t sourceRead(void *handle, void *buffer, size_t bytes)
{
    auto *source = static_cast<MpegSource *>(handle);
    return mpg123_ssize_t(source->cursor.read(
        buffer, int64_t(std::min<size_t>(bytes, std::numeric_limits<mpg123_ssize_t>::max()))));
}

off_t sourceSeek(void *handle, off_t offset, int whence)
{
    auto *source = static_cast<MpegSource *>(handle);
    ReadCursor &cursor = source->cursor;
    const int64_t before = cursor.position;
    if (whence == SEEK_SET && offset > std::numeric_limits<int64_t>::max() - source->start)
        return -1;
    if (!cursor.seek(
            whence == SEEK_SET ? int64_t(offset) + source->start : int64_t(offset), whence))
        return -1;
    if (cursor.position < source->start) {
        cursor.position = before; // nothing of the file lies before its first frame
        return -1;
    }
    return off_t(cursor.position - source->start);
}

void sourceClose(void *handle)
{
    delete static_cast<MpegSource *>(handle);
}

struct MpegCloser
{
    void operator()(mpg123_handle *mh) const
    {
        mpg123_close(mh);
        mpg123_delete(mh);
    }
};
using MpegPtr = std::unique_ptr<mpg123_handle, MpegCloser>;

// A handle decoding the file's bytes from `start` on. With a rate, the output is pinned
// to that rate and channel count; without, any rate is allowed so that the
// first frame can name its own.
MpegPtr openAt(
    const std::shared_ptr<byteio::Reader> &bytes, int64_t start, long rate = 0, int channels = 0)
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
    if (rate > 0) {
        mpg123_format(mh.get(), rate, channels, MPG123_ENC_FLOAT_32);
    } else {
        const long *rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i)
            mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }

    auto source = std::make_unique<MpegSource>(bytes, start);
    if (mpg123_replace_reader_handle(mh.get(), sourceRead, sourceSeek, sourceClose) != MPG123_OK)
        return nullptr;
    // From here mpg123 owns the source and releases it when the handle closes.
    if (mpg123_open_handle(mh.get(), source.release()) != MPG123_OK)
        return nullptr;
    return mh;
}

// MPEG frames mpg123 decodes and discards before a seek's target frame, so
// that the target's output is what a decode from the start has there. A layer
// 3 frame's audio data may begin up to 511 bytes (MPEG 2 and 2.5: 255) back in
// the frames before it, its bit reservoir, and its first granule overlaps the
// frame before; mpg123 skips a frame whose reservoir it has not filled, and
// its default of 4 frames falls short at low bit rates (a 64 kbps mono 48 kHz
// file came back wrong for 3 frames after every seek). The count assumes the
// smallest frames the stream's version allows at its rate: the frame before
// the target, and as many again as it takes that many bytes of audio data to
// fill the reservoir behind it. Layers 1 and 2 keep no reservoir.
long seekPrerollFrames(const FrameHeader &header)
{
    if (header.layer != 3)
        return 2;
    const bool mpeg1 = header.version == 3;
    const int64_t smallest = (mpeg1 ? 144 * 32000 : 72 * 8000) / int64_t(header.rate);
    const int64_t side = mpeg1 ? (header.mono ? 17 : 32) : (header.mono ? 9 : 17);
    const int64_t audioBytes = std::max<int64_t>(smallest - 4 - side - (header.crc ? 2 : 0), 1);
    const int64_t reservoir = mpeg1 ? 511 : 255;
    return long(2 + (reservoir + audioBytes - 1) / audioBytes);
}

class MpegDecoder final : public Decoder
{
public:
    MpegDecoder(MpegPtr mh, const SourceFormat &format, uint64_t length)
        : m_mh(std::move(mh))
    {
        m_format = format;
        m_length = length;
    }

    // Two files of different rates joined into one: mpg123 resamples the later
    // part to the first part's rate, and its own length and seeking assume one
    // rate throughout (a 44.1 kHz file joined to a 24 kHz one reported 2.1 s
    // and played 3.8 s, and seeks landed seconds off). For these rare files the
    // length is what one full decode delivers, counted frame by frame, and a
    // seek starts a fresh handle a few MPEG frames before the target's frame,
    // where the count says how much output lies before it. A fresh handle
    // resamples exactly as the counting one did; a used one keeps the later
    // part's resampling state and goes wrong in the earlier part.
    bool measureByDecoding(std::shared_ptr<byteio::Reader> bytes, int64_t start)
    {
        m_bytes = std::move(bytes);
        m_start = start;
        m_resampled = true;
        MpegPtr mh = freshHandle();
        if (!mh)
            return false;
        const size_t frameBytes = m_format.channels * sizeof(float);
        uint64_t total = 0;
        for (;;) {
            off_t index = 0;
            unsigned char *audio = nullptr;
            size_t bytes = 0;
            const int err = mpg123_decode_frame(mh.get(), &index, &audio, &bytes);
            if (err == MPG123_NEW_FORMAT)
                continue;
            if (err != MPG123_OK || index < 0)
                break;
            while (m_outputBefore.size() <= size_t(index))
                m_outputBefore.push_back(total);
            total += bytes / frameBytes;
        }
        m_length = total;
        return seek(0);
    }

    bool seek(uint64_t frame) override
    {
        m_ended = false;
        if (m_resampled)
            return seekResampled(frame);
        const off_t at = mpg123_seek(m_mh.get(), off_t(frame), SEEK_SET);
        if (at < 0) {
            m_ended = true;
            return false;
        }
        return true;
    }

protected:
    size_t readFrames(float *out, size_t frames) override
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

private:
    MpegPtr freshHandle() const
    {
        MpegPtr mh = openAt(m_bytes, m_start, long(m_format.rate), int(m_format.channels));
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (!mh || mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
            return nullptr;
        return mh;
    }

    bool seekResampled(uint64_t frame)
    {
        // Enough MPEG frames before the target's to fill the bit reservoir and
        // the synthesis filter as a straight decode has them.
        constexpr size_t kPreroll = 10;
        if (frame > m_length) {
            m_ended = true;
            return false;
        }
        const auto after = std::upper_bound(m_outputBefore.begin(), m_outputBefore.end(), frame);
        const size_t target
            = after == m_outputBefore.begin() ? 0 : size_t(after - m_outputBefore.begin()) - 1;
        const size_t from = target > kPreroll ? target - kPreroll : 0;
        MpegPtr fresh = freshHandle();
        if (!fresh || (from > 0 && mpg123_seek_frame(fresh.get(), off_t(from), SEEK_SET) < 0)) {
            m_ended = true;
            return false;
        }
        m_mh = std::move(fresh);
        std::vector<float> scratch(4096 * m_format.channels);
        const uint64_t before = from < m_outputBefore.size() ? m_outputBefore[from] : 0;
        for (uint64_t left = frame - before; left > 0;) {
            const size_t got = readFrames(scratch.data(), size_t(std::min<uint64_t>(left, 4096)));
            if (got == 0)
                return false;
            left -= got;
        }
        return true;
    }

    MpegPtr m_mh;
    bool m_ended = false;
    bool m_resampled = false;
    std::vector<uint64_t> m_outputBefore; // output frames before each MPEG frame
    std::shared_ptr<byteio::Reader> m_bytes; // for the fresh handles of a resampled file
    int64_t m_start = 0;
};

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(const std::shared_ptr<byteio::Reader> &bytes, bool prescan)
{
    const std::optional<FirstFrame> first = findFirstFrame(*bytes);
    if (!first)
        return nullptr; // not MPEG audio, whatever its name says

    MpegPtr mh = openAt(bytes, first->offset);
    if (!mh)
        return nullptr;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK)
        return nullptr;
    if (rate <= 0 || channels <= 0 || encoding != MPG123_ENC_FLOAT_32)
        return nullptr;
    // Pin the output to the first frame's layout; should later frames differ,
    // mpg123 converts them rather than changing the format midway.
    mpg123_format_none(mh.get());
    mpg123_format(mh.get(), rate, channels, MPG123_ENC_FLOAT_32);

    mpg123_frameinfo info {};
    if (mpg123_info(mh.get(), &info) != MPG123_OK || info.layer != first->header.layer)
        return nullptr;
    SourceFormat format;
    format.rate = uint32_t(rate);
    format.channels = uint32_t(channels);
    format.type = info.layer == 1 ? bass::kTypeMpegLayer1
        : info.layer == 2         ? bass::kTypeMpegLayer2
                                  : bass::kTypeMpegLayer3;

    // The scan reads every frame header, so the length is exact (the encoder's
    // delay and padding removed by gapless decoding) and seeking is by index.
    mpg123_param(mh.get(), MPG123_PREFRAMES, seekPrerollFrames(first->header), 0);
    if (prescan && mpg123_scan(mh.get()) != MPG123_OK)
        return nullptr;
    const off_t length = mpg123_length(mh.get());
    // The scan marks streams in which it met the start of another; only those
    // are walked again to see whether the rate changes.
    long stitched = 0;
    double unused = 0;
    if (prescan && mpg123_getstate(mh.get(), MPG123_FRANKENSTEIN, &stitched, &unused) != MPG123_OK)
        stitched = 0;

    auto decoder
        = std::make_unique<MpegDecoder>(std::move(mh), format, length > 0 ? uint64_t(length) : 0);
    if (stitched && rateChanges(*bytes, *first)
        && !decoder->measureByDecoding(bytes, first->offset))
        return nullptr;
    return decoder;
}

} // namespace audio
