#include "FileLayout.h"

#include "ByteReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>

namespace audio {

namespace {

using S = Speaker;

// Chunks looked at before giving up: real files have a handful, and every
// look is a read.
constexpr int kMaxChunks = 1024;

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

struct Chunk
{
    int64_t body = 0; // offset of the chunk's body
    uint32_t size = 0;
};

// The first chunk named `id` among the chunks from `at` on, each an id, a
// size in the file's byte order and a body padded to an even length.
std::optional<Chunk> findChunk(byteio::Reader &bytes, int64_t at, const char *id, bool bigEndian)
{
    for (int n = 0; n < kMaxChunks; ++n) {
        unsigned char head[8];
        if (bytes.readAt(at, head, sizeof head) != int64_t(sizeof head))
            return std::nullopt;
        const uint32_t size = bigEndian ? be32(head + 4) : le32(head + 4);
        if (std::memcmp(head, id, 4) == 0)
            return Chunk { at + 8, size };
        at += 8 + int64_t(size) + (size & 1);
    }
    return std::nullopt;
}

// Whether the bytes from `at` to the end of the file are whole chunks, each a
// printable id and a size that fits: what follows a finished empty data chunk,
// as against the audio of an unfinished one.
bool chunksToTheEnd(byteio::Reader &bytes, int64_t at, bool bigEndian)
{
    for (int n = 0; n < kMaxChunks; ++n) {
        if (at == bytes.size())
            return true;
        unsigned char head[8];
        if (bytes.readAt(at, head, sizeof head) != int64_t(sizeof head))
            return false;
        for (int i = 0; i < 4; ++i)
            if (head[i] < 0x20 || head[i] > 0x7E)
                return false;
        const uint32_t size = bigEndian ? be32(head + 4) : le32(head + 4);
        at += 8 + int64_t(size) + (size & 1);
        if (at > bytes.size() + 1) // the last pad byte may be missing
            return false;
        at = std::min(at, bytes.size());
    }
    return false;
}

// The speakers of the bits of a WAV channel mask, which an AIFF channel bitmap
// shares, from bit 0 on.
constexpr std::array<Speaker, 18> kMaskSpeakers = { S::FrontLeft, S::FrontRight, S::FrontCenter,
    S::Lfe, S::BackLeft, S::BackRight, S::FrontLeftOfCenter, S::FrontRightOfCenter, S::BackCenter,
    S::SideLeft, S::SideRight, S::TopCenter, S::TopFrontLeft, S::TopFrontCenter, S::TopFrontRight,
    S::TopBackLeft, S::TopBackCenter, S::TopBackRight };

// Channels take the mask's speakers in bit order; channels beyond them have no
// place. Bits the table does not know are passed over.
SpeakerLayout layoutOfMask(uint32_t mask, uint32_t channels)
{
    SpeakerLayout layout;
    layout.fill(S::Aux);
    size_t c = 0;
    for (size_t bit = 0; bit < kMaskSpeakers.size() && c < channels && c < layout.size(); ++bit)
        if (mask & (1u << bit))
            layout[c++] = kMaskSpeakers[bit];
    return layout;
}

// A layout in which no channel has a place says nothing: the format's own
// order serves better than channels that a stereo sink would never play.
bool placesAny(const SpeakerLayout &layout, uint32_t channels)
{
    for (uint32_t c = 0; c < channels && c < layout.size(); ++c)
        if (layout[c] != S::Aux && layout[c] != S::Unknown)
            return true;
    return false;
}

// --- AIFF channel layout chunk ---

// Channel labels of the layout chunk.
enum Label : uint32_t {
    kLeft = 1,
    kRight = 2,
    kCenter = 3,
    kLfe = 4,
    kLeftSurround = 5,
    kRightSurround = 6,
    kLeftCenter = 7,
    kRightCenter = 8,
    kCenterSurround = 9,
    kLeftSurroundDirect = 10,
    kRightSurroundDirect = 11,
    kTopCenterSurround = 12,
    kVerticalHeightLeft = 13,
    kVerticalHeightCenter = 14,
    kVerticalHeightRight = 15,
    kTopBackLeft = 16,
    kTopBackCenter = 17,
    kTopBackRight = 18,
    kRearSurroundLeft = 33,
    kRearSurroundRight = 34,
    kLeftTotal = 38,
    kRightTotal = 39,
    kMono = 42,
};

// Layout tags with no predefined order.
constexpr uint32_t kTagUseDescriptions = 0;
constexpr uint32_t kTagUseBitmap = 1u << 16;

struct NamedLayout
{
    uint32_t id; // the tag's high 16 bits; the low 16 are the channel count
    std::initializer_list<uint32_t> labels;
};

// The predefined layouts a tag names, by their channels' labels.
constexpr uint32_t L = kLeft, R = kRight, C = kCenter, LFE = kLfe, Ls = kLeftSurround,
                   Rs = kRightSurround, Lc = kLeftCenter, Rc = kRightCenter, Cs = kCenterSurround,
                   Rls = kRearSurroundLeft, Rrs = kRearSurroundRight, Lt = kLeftTotal,
                   Rt = kRightTotal;
const NamedLayout kNamedLayouts[] = {
    { 100, { kMono } },
    { 101, { L, R } },
    { 102, { L, R } }, // headphones
    { 103, { Lt, Rt } }, // matrix-encoded stereo
    { 108, { L, R, Ls, Rs } },
    { 109, { L, R, Ls, Rs, C } },
    { 110, { L, R, Ls, Rs, C, Cs } },
    { 113, { L, R, C } },
    { 114, { C, L, R } },
    { 115, { L, R, C, Cs } },
    { 116, { C, L, R, Cs } },
    { 117, { L, R, C, Ls, Rs } },
    { 118, { L, R, Ls, Rs, C } },
    { 119, { L, C, R, Ls, Rs } },
    { 120, { C, L, R, Ls, Rs } },
    { 121, { L, R, C, LFE, Ls, Rs } },
    { 122, { L, R, Ls, Rs, C, LFE } },
    { 123, { L, C, R, Ls, Rs, LFE } },
    { 124, { C, L, R, Ls, Rs, LFE } },
    { 125, { L, R, C, LFE, Ls, Rs, Cs } },
    { 126, { L, R, C, LFE, Ls, Rs, Lc, Rc } },
    { 127, { C, Lc, Rc, L, R, Ls, Rs, LFE } },
    { 128, { L, R, C, LFE, Ls, Rs, Rls, Rrs } },
    { 129, { L, R, Ls, Rs, C, LFE, Lc, Rc } },
    { 131, { L, R, Cs } },
    { 132, { L, R, Ls, Rs } },
    { 133, { L, R, LFE } },
    { 134, { L, R, LFE, Cs } },
    { 135, { L, R, LFE, Ls, Rs } },
    { 136, { L, R, C, LFE } },
    { 137, { L, R, C, LFE, Cs } },
    { 138, { L, R, Ls, Rs, LFE } },
    { 139, { L, R, Ls, Rs, C, Cs } },
    { 140, { L, R, Ls, Rs, C, Rls, Rrs } },
    { 141, { C, L, R, Ls, Rs, Cs } },
    { 142, { C, L, R, Ls, Rs, Cs, LFE } },
    { 143, { C, L, R, Ls, Rs, Rls, Rrs } },
    { 144, { C, L, R, Ls, Rs, Rls, Rrs, Cs } },
    { 148, { L, R, Ls, Rs, C, Lc, Rc } },
    { 149, { C, LFE } },
    { 150, { L, C, R } },
    { 151, { L, C, R, Cs } },
    { 152, { L, C, R, LFE } },
    { 153, { L, R, Cs, LFE } },
    { 154, { L, C, R, Cs, LFE } },
};

// A label's speaker. The surround pair is the back pair, unless the layout
// also has a rear surround pair: then they are the sides.
Speaker speakerOfLabel(uint32_t label, bool rearSurround, uint32_t channels)
{
    switch (label) {
    case kLeft:
    case kLeftTotal:
        return S::FrontLeft;
    case kRight:
    case kRightTotal:
        return S::FrontRight;
    case kCenter:
        return S::FrontCenter;
    case kMono:
        return channels == 1 ? S::Mono : S::FrontCenter;
    case kLfe:
        return S::Lfe;
    case kLeftSurround:
        return rearSurround ? S::SideLeft : S::BackLeft;
    case kRightSurround:
        return rearSurround ? S::SideRight : S::BackRight;
    case kLeftCenter:
        return S::FrontLeftOfCenter;
    case kRightCenter:
        return S::FrontRightOfCenter;
    case kCenterSurround:
        return S::BackCenter;
    case kLeftSurroundDirect:
        return S::SideLeft;
    case kRightSurroundDirect:
        return S::SideRight;
    case kTopCenterSurround:
        return S::TopCenter;
    case kVerticalHeightLeft:
        return S::TopFrontLeft;
    case kVerticalHeightCenter:
        return S::TopFrontCenter;
    case kVerticalHeightRight:
        return S::TopFrontRight;
    case kTopBackLeft:
        return S::TopBackLeft;
    case kTopBackCenter:
        return S::TopBackCenter;
    case kTopBackRight:
        return S::TopBackRight;
    case kRearSurroundLeft:
        return S::BackLeft;
    case kRearSurroundRight:
        return S::BackRight;
    default:
        return S::Aux; // unused, unknown, discrete, ambisonic, wide, total ...
    }
}

template<typename Labels>
SpeakerLayout layoutOfLabels(const Labels &labels, uint32_t channels)
{
    const bool rearSurround = std::any_of(labels.begin(), labels.end(),
        [](uint32_t l) { return l == kRearSurroundLeft || l == kRearSurroundRight; });
    SpeakerLayout layout;
    layout.fill(S::Aux);
    size_t c = 0;
    for (const uint32_t label : labels) {
        if (c >= channels || c >= layout.size())
            break;
        layout[c++] = speakerOfLabel(label, rearSurround, channels);
    }
    return layout;
}

// The layout of a channel layout chunk's body, or nothing when it names none
// for this many channels.
std::optional<SpeakerLayout> layoutOfChan(
    byteio::Reader &bytes, const Chunk &chunk, uint32_t channels)
{
    unsigned char head[12];
    if (chunk.size < sizeof head
        || bytes.readAt(chunk.body, head, sizeof head) != int64_t(sizeof head))
        return std::nullopt;
    const uint32_t tag = be32(head);
    if (tag == kTagUseBitmap)
        return layoutOfMask(be32(head + 4), channels);
    if (tag == kTagUseDescriptions) {
        // Each description: a label, flags and three coordinates, 20 bytes.
        const uint32_t count = std::min(be32(head + 8), (chunk.size - 12) / 20);
        std::array<uint32_t, std::tuple_size_v<SpeakerLayout>> labels {};
        const size_t n = std::min<size_t>({ count, channels, labels.size() });
        for (size_t i = 0; i < n; ++i) {
            unsigned char label[4];
            if (bytes.readAt(chunk.body + 12 + int64_t(i) * 20, label, 4) != 4)
                return std::nullopt;
            labels[i] = be32(label);
        }
        return layoutOfLabels(std::span<const uint32_t>(labels.data(), n), channels);
    }
    if ((tag & 0xFFFF) != channels)
        return std::nullopt;
    for (const NamedLayout &named : kNamedLayouts)
        if (named.id == tag >> 16 && named.labels.size() == channels)
            return layoutOfLabels(named.labels, channels);
    return std::nullopt;
}

} // namespace

SpeakerLayout waveFileLayout(byteio::Reader &bytes, uint32_t channels)
{
    const SpeakerLayout standard = waveLayout(channels);
    unsigned char head[12];
    if (bytes.readAt(0, head, sizeof head) != int64_t(sizeof head)
        || std::memcmp(head + 8, "WAVE", 4) != 0)
        return standard;
    const bool bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    const std::optional<Chunk> fmt = findChunk(bytes, 12, "fmt ", bigEndian);
    // WAVE_FORMAT_EXTENSIBLE keeps its channel mask 20 bytes into the format.
    unsigned char format[24];
    if (!fmt || fmt->size < sizeof format
        || bytes.readAt(fmt->body, format, sizeof format) != int64_t(sizeof format))
        return standard;
    const auto u16 = [&](const unsigned char *p) {
        return bigEndian ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
    };
    if (u16(format) != 0xFFFE)
        return standard;
    SpeakerLayout layout
        = layoutOfMask(bigEndian ? be32(format + 20) : le32(format + 20), channels);
    if (!placesAny(layout, channels))
        return standard;
    if (channels == 1 && layout[0] == S::FrontCenter)
        layout[0] = S::Mono; // a mask of centre alone is how WAV says mono
    return layout;
}

SpeakerLayout aiffFileLayout(byteio::Reader &bytes, uint32_t channels)
{
    const SpeakerLayout standard = aiffLayout(channels);
    unsigned char head[12];
    if (bytes.readAt(0, head, sizeof head) != int64_t(sizeof head)
        || std::memcmp(head, "FORM", 4) != 0)
        return standard;
    const std::optional<Chunk> chan = findChunk(bytes, 12, "CHAN", true);
    if (!chan)
        return standard;
    const std::optional<SpeakerLayout> layout = layoutOfChan(bytes, *chan, channels);
    if (!layout || !placesAny(*layout, channels))
        return standard;
    return *layout;
}

std::optional<UnfinishedData> unfinishedWaveData(byteio::Reader &bytes)
{
    unsigned char head[12];
    if (bytes.readAt(0, head, sizeof head) != int64_t(sizeof head)
        || std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    const bool bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    if (!bigEndian && std::memcmp(head, "RIFF", 4) != 0)
        return std::nullopt; // RF64, or not WAVE at all
    const std::optional<Chunk> data = findChunk(bytes, 12, "data", bigEndian);
    if (!data)
        return std::nullopt;
    const int64_t left = bytes.size() - data->body;
    if (left <= 0)
        return std::nullopt;
    const bool zero = data->size == 0 && !chunksToTheEnd(bytes, data->body, bigEndian);
    if (!zero && data->size != 0xFFFFFFFF && int64_t(data->size) <= left)
        return std::nullopt;
    // A size field holds at most 4 GiB less one; audio beyond that is not
    // reached through it.
    const uint32_t size = uint32_t(std::min<int64_t>(left, 0xFFFFFFFE));
    if (size == data->size)
        return std::nullopt;
    return UnfinishedData { data->body - 4, size, bigEndian };
}

} // namespace audio
