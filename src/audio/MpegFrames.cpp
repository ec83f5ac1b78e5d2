// The MPEG frame check: frame headers, the run of agreeing frames that proves a
// file to be MPEG audio, and the scan for a change of rate. Only plain parsing
// of bytes: it runs over any file named like audio.

#include "MpegFrames.h"

#include "ByteReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace audio {

namespace {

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

} // namespace

std::optional<FrameHeader> parseFrameHeader(const unsigned char *p)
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

namespace {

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

// A window over the bytes for the header checks: reads in large blocks, and
// again wherever it is asked for bytes it does not hold.
class ByteWindow
{
public:
    explicit ByteWindow(byteio::Reader &reader)
        : m_reader(reader)
        , m_fileSize(reader.size())
    { }

    int64_t fileSize() const { return m_fileSize; }

    // `n` bytes at file offset `at`, or null past the end of the file. Reads
    // again, from `at` on, whatever it does not hold.
    const unsigned char *bytes(int64_t at, size_t n)
    {
        if (at < 0 || at + int64_t(n) > m_fileSize)
            return nullptr;
        if (at >= m_start && at + int64_t(n) <= m_start + int64_t(m_buffer.size()))
            return m_buffer.data() + (at - m_start);
        // Never more than the bytes hold: a short file gets a short buffer.
        m_buffer.resize(std::max<size_t>(n, size_t(std::min<int64_t>(kBlock, m_fileSize - at))));
        m_start = at;
        const int64_t got = m_reader.readAt(at, m_buffer.data(), int64_t(m_buffer.size()));
        m_buffer.resize(size_t(std::max<int64_t>(got, 0)));
        return m_buffer.size() >= n ? m_buffer.data() : nullptr;
    }

private:
    static constexpr size_t kBlock = 256 * 1024;
    byteio::Reader &m_reader;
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
    const std::optional<FrameHeader> first = parseFrameHeader(p);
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
        const std::optional<FrameHeader> h = parseFrameHeader(q);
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

} // namespace

std::optional<FirstFrame> findFirstFrame(byteio::Reader &bytes)
{
    ByteWindow w(bytes);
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
bool rateChanges(byteio::Reader &bytes, const FirstFrame &first)
{
    ByteWindow w(bytes);
    FrameHeader current = first.header;
    int64_t at = first.offset;
    while (const unsigned char *p = w.bytes(at, 4)) {
        const std::optional<FrameHeader> h = parseFrameHeader(p);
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

} // namespace audio
