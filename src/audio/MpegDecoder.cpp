// MPEG audio layers 1 to 3 through libmpg123.
//
// "Everything else is tried as MPEG" makes this the decoder of last resort, so
// it decides for itself whether a file is MPEG audio before libmpg123 sees it:
// libmpg123 will lock onto any byte pair that looks like a frame sync and play
// what follows, and most binaries, FLAC files and archives contain such pairs,
// which then play as full-scale noise. A file counts as MPEG audio only when,
// after its ID3v2 tags and at most kJunkLimit bytes of anything else, a run of
// consecutive frames agree with each other and each frame's length, computed
// from its header, lands exactly on the next frame's header. libmpg123 is then
// given the file from that first frame on.

#include "Decoder.h"
#include "StreamCodes.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace audio {

namespace {

// How far mpg123 may search for the next frame header after damage in the
// middle of a file; the start has been found before mpg123 is involved.
constexpr long kResyncLimit = 16 * 1024;
// Bytes of anything but ID3v2 tags allowed before the first frame: stream
// captures and badly cut files begin with a broken frame or some junk.
constexpr int64_t kJunkLimit = 64 * 1024;
// Agreeing frames needed in a row. Layers 1 and 2 ask for more: their headers
// are the ones that turn up by chance in other files (a run of 0xFF bytes is
// most of a layer 1 header), and their frames are short.
constexpr int kLayer3Run = 4;
constexpr int kLayer12Run = 8;
// A file too short for a full run still counts when its frames run back to
// back exactly to its end (or to a tag at its end): at least this many.
constexpr int kShortFileRun = 2;

// --- frame headers ---

struct FrameHeader
{
    int version = 0; // as coded: 3 MPEG 1, 2 MPEG 2, 0 MPEG 2.5
    int layer = 0; // 1, 2 or 3
    int rateIndex = 0;
    uint32_t rate = 0;
    bool mono = false;
    bool crc = false;
    int mode = 0;
    int modeExtension = 0;
    size_t length = 0; // bytes, header included

    // Frames of one stream keep their version, layer, rate, mono-ness and CRC
    // use; bit rate and stereo coding may change from frame to frame.
    bool agreesWith(const FrameHeader &o) const
    {
        return version == o.version && layer == o.layer && rateIndex == o.rateIndex
            && mono == o.mono && crc == o.crc;
    }
};

// kbit/s by [MPEG 1 ? 0 : 1][layer - 1][index]; index 0 (free format) and 15
// are not in the table.
constexpr int kBitrates[2][3][15] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
        { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
        { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
        { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
};
constexpr uint32_t kRates[3] = { 44100, 48000, 32000 };

std::optional<FrameHeader> parseHeader(const unsigned char *p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    FrameHeader h;
    h.version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    h.rateIndex = (p[2] >> 2) & 3;
    const int emphasis = p[3] & 3;
    // Reserved values; bit rate index 0 is free format, whose frame length the
    // header does not give: it cannot be checked, and a 0xFF run followed by
    // zeros, common in binaries, reads as exactly such a header.
    if (h.version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || h.rateIndex == 3 || emphasis == 2)
        return std::nullopt;
    h.layer = 4 - layerBits;
    // MPEG 2.5 exists for layer 3 only.
    if (h.version == 0 && h.layer != 3)
        return std::nullopt;
    h.crc = (p[1] & 1) == 0;
    h.mode = p[3] >> 6;
    h.modeExtension = (p[3] >> 4) & 3;
    h.mono = h.mode == 3;
    const bool mpeg1 = h.version == 3;
    const int kbps = kBitrates[mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex];
    // MPEG 1 layer 2 allows the low rates only in mono and the high ones only
    // in stereo.
    if (mpeg1 && h.layer == 2) {
        const bool lowOnly = kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80;
        const bool highOnly = kbps >= 224;
        if ((h.mono && highOnly) || (!h.mono && lowOnly))
            return std::nullopt;
    }
    h.rate = kRates[h.rateIndex] >> (h.version == 3 ? 0 : h.version == 2 ? 1 : 2);
    const size_t padding = (p[2] >> 1) & 1;
    const size_t bitsPerSecond = size_t(kbps) * 1000;
    if (h.layer == 1)
        h.length = (12 * bitsPerSecond / h.rate + padding) * 4;
    else if (h.layer == 3 && !mpeg1)
        h.length = 72 * bitsPerSecond / h.rate + padding;
    else
        h.length = 144 * bitsPerSecond / h.rate + padding;
    return h;
}

// Bytes of a layer 1 frame that hold its header, CRC and bit allocation.
size_t layer1AllocationEnd(const FrameHeader &h)
{
    const int bound = h.mode == 1 ? 4 + 4 * h.modeExtension : 32;
    const int channels = h.mono ? 1 : 2;
    const int bits = 4 * (bound * channels + (32 - bound));
    return 4 + (h.crc ? 2 : 0) + size_t((bits + 7) / 8);
}

// Layer 1 forbids the allocation code 15; the 0xFF runs that pass for layer 1
// headers in other files are made of it.
bool layer1AllocationValid(const FrameHeader &h, const unsigned char *frame)
{
    const unsigned char *p = frame + 4 + (h.crc ? 2 : 0);
    const int bound = h.mode == 1 ? 4 + 4 * h.modeExtension : 32;
    const int channels = h.mono ? 1 : 2;
    const int codes = bound * channels + (32 - bound);
    for (int i = 0; i < codes; ++i) {
        const int code = i % 2 ? p[i / 2] & 0x0F : p[i / 2] >> 4;
        if (code == 15)
            return false;
    }
    return true;
}

// --- reading the file ---

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A window over a file for the header checks: reads in large blocks, and
// again wherever it is asked for bytes it does not hold.
class ByteWindow
{
public:
    explicit ByteWindow(std::FILE *file)
        : m_file(file)
    {
        ::fseeko(m_file, 0, SEEK_END);
        m_fileSize = ::ftello(m_file);
    }

    int64_t fileSize() const { return m_fileSize; }

    // `n` bytes at file offset `at`, or null past the end of the file. Reads
    // again, from `at` on, whatever it does not hold.
    const unsigned char *bytes(int64_t at, size_t n)
    {
        if (at < 0 || at + int64_t(n) > m_fileSize)
            return nullptr;
        if (at >= m_start && at + int64_t(n) <= m_start + int64_t(m_buffer.size()))
            return m_buffer.data() + (at - m_start);
        m_buffer.resize(std::max<size_t>(n, kBlock));
        m_start = at;
        if (::fseeko(m_file, at, SEEK_SET) != 0) {
            m_buffer.clear();
            return nullptr;
        }
        m_buffer.resize(std::fread(m_buffer.data(), 1, m_buffer.size(), m_file));
        return m_buffer.size() >= n ? m_buffer.data() : nullptr;
    }

private:
    static constexpr size_t kBlock = 256 * 1024;
    std::FILE *m_file;
    int64_t m_fileSize = 0;
    int64_t m_start = 0;
    std::vector<unsigned char> m_buffer;
};

// True when `at` starts a tag that files carry after their last frame.
bool trailingTagAt(ByteWindow &w, int64_t at)
{
    if (const unsigned char *p = w.bytes(at, 8); p && std::memcmp(p, "APETAGEX", 8) == 0)
        return true;
    if (const unsigned char *p = w.bytes(at, 11); p && std::memcmp(p, "LYRICSBEGIN", 11) == 0)
        return true;
    const unsigned char *p = w.bytes(at, 3);
    return p && std::memcmp(p, "TAG", 3) == 0;
}

// The header at `at` when it starts a run of agreeing frames that proves the
// file to be MPEG audio (see the top of this file).
std::optional<FrameHeader> runAt(ByteWindow &w, int64_t at)
{
    const unsigned char *p = w.bytes(at, 4);
    if (!p)
        return std::nullopt;
    const std::optional<FrameHeader> first = parseHeader(p);
    if (!first)
        return std::nullopt;
    const int needed = first->layer == 3 ? kLayer3Run : kLayer12Run;
    int64_t pos = at;
    for (int count = 0; count < needed; ++count) {
        const unsigned char *q = w.bytes(pos, 4);
        if (!q) {
            if (pos == w.fileSize() && count >= kShortFileRun)
                return first;
            return std::nullopt;
        }
        const std::optional<FrameHeader> h = parseHeader(q);
        if (!h || !h->agreesWith(*first)) {
            if (count >= kShortFileRun && trailingTagAt(w, pos))
                return first;
            return std::nullopt;
        }
        if (h->layer == 1) {
            const unsigned char *frame = w.bytes(pos, layer1AllocationEnd(*h));
            if (!frame || !layer1AllocationValid(*h, frame))
                return std::nullopt;
        }
        pos += int64_t(h->length);
    }
    return first;
}

// Size of the ID3v2 tag at `at` (header, body and footer), 0 when there is none.
int64_t id3v2SizeAt(ByteWindow &w, int64_t at)
{
    const unsigned char *p = w.bytes(at, 10);
    if (!p || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF)
        return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80)
        return 0;
    const int64_t body = (int64_t(p[6]) << 21) | (int64_t(p[7]) << 14) | (p[8] << 7) | p[9];
    const bool footer = p[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

struct FirstFrame
{
    int64_t offset = 0;
    FrameHeader header;
};

std::optional<FirstFrame> findFirstFrame(ByteWindow &w)
{
    int64_t at = 0;
    while (const int64_t tag = id3v2SizeAt(w, at))
        at += tag;
    const int64_t end = std::min(w.fileSize(), at + kJunkLimit);
    for (; at < end; ++at) {
        const unsigned char *p = w.bytes(at, 2);
        if (!p)
            break;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            continue;
        if (std::optional<FrameHeader> h = runAt(w, at))
            return FirstFrame { at, *h };
    }
    return std::nullopt;
}

// Whether a frame somewhere after `first` has another sample rate: two files
// joined into one. Walks frame to frame, and where the walk breaks (a tag in
// the middle, damage) looks for the next run of agreeing frames.
bool rateChanges(std::FILE *file, const FirstFrame &first)
{
    ByteWindow w(file);
    FrameHeader current = first.header;
    int64_t at = first.offset;
    while (const unsigned char *p = w.bytes(at, 4)) {
        const std::optional<FrameHeader> h = parseHeader(p);
        if (h && (h->agreesWith(current) || runAt(w, at))) {
            if (h->rate != first.header.rate)
                return true;
            current = *h; // a new part, of the same rate: walk on in its frames
            at += int64_t(h->length);
            continue;
        }
        ++at;
    }
    return false;
}

// --- libmpg123 on the file from its first frame ---

// The I/O handle given to libmpg123: the file seen from the first frame on, so
// that mpg123 never goes looking for a frame in what comes before it.
struct MpegSource
{
    FilePtr file;
    int64_t start = 0;
};

mpg123_ssize_t sourceRead(void *handle, void *buffer, size_t bytes)
{
    auto *source = static_cast<MpegSource *>(handle);
    const size_t got = std::fread(buffer, 1, bytes, source->file.get());
    if (got == 0 && std::ferror(source->file.get()))
        return -1;
    return mpg123_ssize_t(got);
}

off_t sourceSeek(void *handle, off_t offset, int whence)
{
    auto *source = static_cast<MpegSource *>(handle);
    std::FILE *f = source->file.get();
    if (whence == SEEK_SET)
        offset += off_t(source->start);
    const off_t before = ::ftello(f);
    if (::fseeko(f, offset, whence) != 0)
        return -1;
    const off_t at = ::ftello(f);
    if (at < off_t(source->start)) {
        ::fseeko(f, before, SEEK_SET); // nothing of the file lies before its first frame
        return -1;
    }
    return at - off_t(source->start);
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

// A handle decoding `path` from byte `start`. With a rate, the output is pinned
// to that rate and channel count; without, any rate is allowed so that the
// first frame can name its own.
MpegPtr openAt(const std::string &path, int64_t start, long rate = 0, int channels = 0)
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

    auto source = std::make_unique<MpegSource>();
    source->file.reset(std::fopen(path.c_str(), "rb"));
    source->start = start;
    if (!source->file || ::fseeko(source->file.get(), start, SEEK_SET) != 0)
        return nullptr;
    if (mpg123_replace_reader_handle(mh.get(), sourceRead, sourceSeek, sourceClose) != MPG123_OK)
        return nullptr;
    // From here mpg123 owns the source and releases it when the handle closes.
    if (mpg123_open_handle(mh.get(), source.release()) != MPG123_OK)
        return nullptr;
    return mh;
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
    bool measureByDecoding(const std::string &path, int64_t start)
    {
        m_path = path;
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
        MpegPtr mh = openAt(m_path, m_start, long(m_format.rate), int(m_format.channels));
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
    std::string m_path;
    int64_t m_start = 0;
};

} // namespace

std::unique_ptr<Decoder> openMpegDecoder(const std::string &path, bool prescan)
{
    std::optional<FirstFrame> first;
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file)
            return nullptr;
        ByteWindow w(file.get());
        first = findFirstFrame(w);
    }
    if (!first)
        return nullptr; // not MPEG audio, whatever its name says

    MpegPtr mh = openAt(path, first->offset);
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
    if (stitched) {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (file && rateChanges(file.get(), *first)
            && !decoder->measureByDecoding(path, first->offset))
            return nullptr;
    }
    return decoder;
}

} // namespace audio
