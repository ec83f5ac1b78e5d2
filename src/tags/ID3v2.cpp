#include "ID3v2.h"

#include "ByteReader.h"
#include "Trimmed.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int kFrameCount = 16;
constexpr int kCap = TID3v2::kFrameBodyCap;

// One index means the same frame in both tables; FrameIds22 serves tags of
// version 2, FrameIds23 tags of versions 3 and 4.
const char *const FrameIds23[kFrameCount] = { "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON",
    "COMM", "TCOM", "TENC", "TCOP", "TLAN", "WXXX", "TDRC", "TOPE", "TIT1", "TOAL" };
const char *const FrameIds22[kFrameCount] = { "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM",
    "TCM", "TEN", "TCR", "TLA", "WXX", "TOR", "TOA", "TT1", "TOT" };
enum FrameIndex {
    kTitle,
    kArtist,
    kAlbum,
    kTrack,
    kYear,
    kGenre,
    kComment,
    kComposer,
    kEncodedBy,
    kRights,
    kLanguage,
    kUrl,
    kDate,
    kOrigArtist,
    kTitleSpare,
    kAlbumSpare
};

// Tag header flags.
constexpr uint8_t kTagUnsync = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;
constexpr uint8_t kTagFooter = 0x10;
// Second flag byte of a frame header in version 3.
constexpr uint8_t kFrameCompressed3 = 0x80;
constexpr uint8_t kFrameEncrypted3 = 0x40;
constexpr uint8_t kFrameGrouped3 = 0x20;
// Version 4 moved the flags to other bits.
constexpr uint8_t kFrameGrouped4 = 0x40;
constexpr uint8_t kFrameCompressed4 = 0x08;
constexpr uint8_t kFrameEncrypted4 = 0x04;
constexpr uint8_t kFrameUnsync4 = 0x02;
constexpr uint8_t kFrameDataLength4 = 0x01;

// Passing over the bodies of a tag unsynchronised as a whole means counting
// through them, since the bytes the writer inserted can only be found by
// reading. Beyond this many bytes a tag gives nothing more.
constexpr int64_t kUnsyncSkipBudget = 4 << 20;
// How many frames ahead the two readings of version 4 frame sizes are tried.
constexpr int kSizeProbeFrames = 32;

// The working record of one ReadTagFrom call. The first five fields are
// the tag header as stored in the file.
struct TagInfo
{
    char Magic[3] = {};
    uint8_t VersionByte = 0;
    uint8_t RevisionByte = 0;
    uint8_t FlagsByte = 0;
    uint8_t SizeBytes[4] = {};
    int32_t FileLength = 0;
    // Raw frame bodies by table index: empty, or exactly kCap bytes.
    QByteArray FrameTexts[kFrameCount];
};

int32_t BigEndian32(const uint8_t *b)
{
    return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

// Version 4 stores sizes in 7 bits a byte so that no size contains a
// synchronisation pattern.
int32_t SyncSafe32(const uint8_t *b)
{
    return int32_t((b[0] & 0x7F) << 21 | (b[1] & 0x7F) << 14 | (b[2] & 0x7F) << 7 | (b[3] & 0x7F));
}

// Frame IDs of versions 3 and 4: capital letters and digits, a letter first;
// or a version 2 ID (three such characters) and a zero byte, as iTunes 12.1
// wrote them into version 3 tags.
bool IsFrameId(const uint8_t *id)
{
    const auto capital = [](uint8_t c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    if (!capital(id[0]))
        return false;
    for (int i = 1; i < 3; ++i) {
        if (!capital(id[i]) && !digit(id[i]))
            return false;
    }
    return capital(id[3]) || digit(id[3]) || id[3] == 0;
}

bool ReadHeaderBlock(byteio::Reader &source, TagInfo &info)
{
    uint8_t header[10];
    const int64_t got = source.readAt(0, header, sizeof header);
    info.FileLength
        = int32_t(std::min<int64_t>(source.size(), std::numeric_limits<int32_t>::max()));
    if (got != 10)
        return false;
    std::memcpy(info.Magic, header, 3);
    info.VersionByte = header[3];
    info.RevisionByte = header[4];
    info.FlagsByte = header[5];
    std::memcpy(info.SizeBytes, header + 6, 4);
    return true;
}

// The tag size enters with each byte whole (a damaged size is not repaired);
// a tag that claims more than the file holds is not read at all.
int32_t ComputeTagLength(const TagInfo &info)
{
    const uint8_t *s = info.SizeBytes;
    int64_t length = int64_t(s[0]) * (1 << 21) + int64_t(s[1]) * (1 << 14)
        + int64_t(s[2]) * (1 << 7) + s[3] + 10;
    if (info.FlagsByte & kTagFooter)
        length += 10;
    if (length > info.FileLength)
        return 0;
    return int32_t(length);
}

// Reads the bytes of a tag from a position on. With unsync set it undoes the
// writer's unsynchronisation: a zero byte that follows 0xFF was inserted and
// is dropped. Positions are those of the source; reads never go past rawEnd
// (a frame's end for per-frame unsynchronisation).
class TagStream
{
public:
    TagStream(byteio::Reader &source, int64_t position, bool unsync,
        int64_t rawEnd = std::numeric_limits<int64_t>::max())
        : m_source(source)
        , m_position(position)
        , m_rawEnd(rawEnd)
        , m_unsync(unsync)
    { }

    int64_t position() const { return m_position; }
    void seek(int64_t position)
    {
        m_position = position;
        m_afterFF = false;
    }

    // Delivers up to count bytes (fewer at the end of the source or at
    // rawEnd), -1 on a read error.
    int64_t read(uint8_t *out, int64_t count)
    {
        count = std::max<int64_t>(count, 0);
        if (!m_unsync) {
            const int64_t got
                = m_source.readAt(m_position, out, std::min(count, m_rawEnd - m_position));
            if (got > 0)
                m_position += got;
            return got;
        }
        // Each stored byte gives at most one byte, so reading no more than
        // is still wanted never overfills out.
        int64_t done = 0;
        uint8_t raw[512];
        while (done < count) {
            const int64_t want
                = std::min({ count - done, int64_t(sizeof raw), m_rawEnd - m_position });
            if (want <= 0)
                break;
            const int64_t got = m_source.readAt(m_position, raw, want);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            for (int64_t i = 0; i < got; ++i) {
                const uint8_t b = raw[i];
                if (m_afterFF && b == 0) {
                    m_afterFF = false;
                    continue;
                }
                out[done++] = b;
                m_afterFF = b == 0xFF;
            }
            m_position += got;
        }
        return done;
    }

    // Passes over count bytes as read() would deliver them, staying before
    // limit (the tag's end). Returns false when the walk cannot go on: the
    // bytes do not fit before limit (undoing unsynchronisation only
    // shortens), the source ends, or the tag has used up its skip budget.
    bool skip(int64_t count, int64_t limit)
    {
        if (!m_unsync) {
            m_position += count;
            return true;
        }
        if (count > limit - m_position)
            return false;
        uint8_t raw[4096];
        while (count > 0) {
            const int64_t want
                = std::min({ int64_t(sizeof raw), limit - m_position, m_skipBudget });
            if (want <= 0)
                return false;
            const int64_t got = m_source.readAt(m_position, raw, want);
            if (got <= 0)
                return false;
            int64_t i = 0;
            while (i < got && count > 0) {
                if (m_afterFF) {
                    m_afterFF = false;
                    if (raw[i] == 0) {
                        ++i;
                        continue;
                    }
                }
                // Every byte up to and including the next 0xFF counts.
                const int64_t span = std::min(got - i, count);
                const void *ff = std::memchr(raw + i, 0xFF, size_t(span));
                const int64_t n = ff ? static_cast<const uint8_t *>(ff) - (raw + i) + 1 : span;
                i += n;
                count -= n;
                m_afterFF = ff != nullptr;
            }
            m_position += i;
            m_skipBudget -= i;
        }
        return true;
    }

private:
    byteio::Reader &m_source;
    int64_t m_position;
    int64_t m_rawEnd;
    int64_t m_skipBudget = kUnsyncSkipBudget;
    bool m_unsync;
    bool m_afterFF = false;
};

// Keeps the body of a frame of the tables. Later frames with the same ID
// replace earlier ones, empty ones too. In a tag of version 3 or 4 an ID of
// three characters and a zero byte is the version 2 frame of those three
// (iTunes 12.1 wrote "TP1", "TAL", "COM" so, with version 3 frame headers);
// its body has the layout of the frame it stands for.
void StoreFrameText(const uint8_t *frameId, const uint8_t *body, TagInfo &info)
{
    const bool v22 = info.VersionByte <= 2 || frameId[3] == 0;
    const size_t idLength = v22 ? 3 : 4;
    for (int i = 0; i < kFrameCount; ++i) {
        const char *id = v22 ? FrameIds22[i] : FrameIds23[i];
        if (std::memcmp(frameId, id, idLength) != 0)
            continue;
        // Encodings: 0 ISO-8859-1 (in practice any 8-bit code page), 1
        // UTF-16 with byte-order mark, 2 UTF-16BE, 3 UTF-8.
        if (body[0] <= 3)
            info.FrameTexts[i] = QByteArray(reinterpret_cast<const char *>(body), kCap);
    }
}

// The extended header of versions 3 and 4 is passed over by its own size:
// plain and not counting its size field in version 3, syncsafe and counting
// it in version 4. Some writers set the flag but write the first frame right
// after the tag header; a frame ID where the size would be tells so (a real
// size begins with a zero byte short of a 136 MB extended header). Returns
// false when the walk cannot go on.
bool SkipExtendedHeader(TagStream &in, uint8_t version, int64_t tagEnd)
{
    const int64_t start = in.position();
    uint8_t size[4];
    if (in.read(size, 4) != 4)
        return false;
    if (IsFrameId(size)) {
        in.seek(start);
        return true;
    }
    if (version == 3) {
        const int32_t s = BigEndian32(size);
        return s >= 0 && in.skip(s, tagEnd);
    }
    const int32_t s = SyncSafe32(size);
    if (s < 4)
        return false;
    in.seek(in.position() + s - 4);
    return true;
}

// Whether, from the frame header at position on, each frame's size leads to
// another frame header, to padding (zero bytes) or to the end of the frame
// area, for kSizeProbeFrames frames or up to the end.
bool SizesLandOnFrames(byteio::Reader &source, int64_t position, int64_t areaEnd, bool plain)
{
    static const uint8_t kPadding[10] = {};
    for (int frames = 0; frames < kSizeProbeFrames; ++frames) {
        // A walk that starts past the end (a damaged extended header) lands
        // nowhere.
        if (position >= areaEnd)
            return position == areaEnd;
        uint8_t header[10];
        const int64_t want = std::min<int64_t>(10, areaEnd - position);
        if (source.readAt(position, header, want) != want)
            return false;
        if (std::memcmp(header, kPadding, size_t(want)) == 0)
            return true;
        if (want < 10 || !IsFrameId(header))
            return false;
        const int64_t size
            = plain ? int64_t(uint32_t(BigEndian32(header + 4))) : SyncSafe32(header + 4);
        position += 10 + size;
        if (position > areaEnd)
            return false;
    }
    return true;
}

// A widely used player long wrote version 4 frame sizes as plain integers.
// The two readings agree for bodies under 128 bytes; at the first frame where
// they differ the tag is decided as a whole: syncsafe, unless that walk does
// not land on frame headers and the plain one does.
bool PlainSizesFrom(byteio::Reader &source, int64_t headerStart, int64_t areaEnd)
{
    return !SizesLandOnFrames(source, headerStart, areaEnd, false)
        && SizesLandOnFrames(source, headerStart, areaEnd, true);
}

void WalkFrames23(byteio::Reader &source, TagInfo &info)
{
    const uint8_t version = info.VersionByte;
    const int64_t tagEnd = ComputeTagLength(info);
    const int64_t fileEnd = source.size();
    // Version 3 unsynchronises the whole tag after its header; version 4
    // does it frame by frame, the tag flag standing for every frame.
    const bool wholeUnsync = version == 3 && (info.FlagsByte & kTagUnsync);
    TagStream in(source, 10, wholeUnsync);

    if ((info.FlagsByte & kTagExtendedHeader) && !SkipExtendedHeader(in, version, tagEnd))
        return;

    const int64_t frameAreaEnd = tagEnd - ((info.FlagsByte & kTagFooter) ? 10 : 0);
    bool sizesDecided = false;
    bool plainSizes = false;
    uint8_t header[10];
    // Room for a group byte and a data-length indicator before the kept part.
    uint8_t body[kCap + 5];
    while (in.position() < tagEnd && in.position() < fileEnd) {
        std::memset(body, 0, sizeof body);
        const int64_t headerStart = in.position();
        if (in.read(header, 10) != 10)
            return;
        // Padding, a footer or garbage: no frame ID starts otherwise.
        if (header[0] < 'A' || header[0] > 'Z')
            return;
        const int64_t frameStart = in.position();
        const uint8_t flags = header[9];

        if (version != 4) {
            const int32_t size = BigEndian32(header + 4);
            if (size < 0)
                return;
            // A grouped frame has its group byte before the data.
            const int extra = (flags & kFrameGrouped3) ? 1 : 0;
            const int64_t want = std::min<int64_t>(size, kCap + extra);
            if (in.read(body, want) != want)
                return;
            if (!(flags & (kFrameCompressed3 | kFrameEncrypted3)))
                StoreFrameText(header, body + extra, info);
            if (wholeUnsync) {
                if (!in.skip(size - want, tagEnd))
                    return;
            } else {
                in.seek(frameStart + size);
            }
            continue;
        }

        const uint32_t plainSize = uint32_t(BigEndian32(header + 4));
        const int32_t syncSafeSize = SyncSafe32(header + 4);
        if (!sizesDecided && plainSize != uint32_t(syncSafeSize)) {
            plainSizes = PlainSizesFrom(source, headerStart, frameAreaEnd);
            sizesDecided = true;
        }
        const int64_t size = plainSizes ? int64_t(plainSize) : syncSafeSize;
        const bool unsync = (info.FlagsByte & kTagUnsync) || (flags & kFrameUnsync4);
        // Before the data come, in this order, a group byte and a data-length
        // indicator; the indicator gives the size before unsynchronisation
        // and compression, neither of which is needed here.
        const int extra
            = ((flags & kFrameGrouped4) ? 1 : 0) + ((flags & kFrameDataLength4) ? 4 : 0);
        const bool passOver = flags & (kFrameCompressed3 | kFrameCompressed4 | kFrameEncrypted4);
        if (!passOver) {
            if (unsync) {
                // The frame's bytes lie between frameStart and frameStart +
                // size; undoing unsynchronisation only shortens them.
                TagStream frame(source, frameStart, true, frameStart + size);
                const int64_t want = kCap + extra;
                const int64_t got = frame.read(body, want);
                if (got < 0 || (got < want && frame.position() < frameStart + size))
                    return; // the file ended inside the frame
            } else {
                const int64_t want = std::min<int64_t>(size, kCap + extra);
                if (in.read(body, want) != want)
                    return;
            }
            StoreFrameText(header, body + extra, info);
        }
        in.seek(frameStart + size);
    }
}

void WalkFrames22(byteio::Reader &source, TagInfo &info)
{
    const int64_t tagEnd = ComputeTagLength(info);
    const int64_t fileEnd = source.size();
    const bool wholeUnsync = info.FlagsByte & kTagUnsync;
    TagStream in(source, 10, wholeUnsync);

    uint8_t header[6];
    uint8_t body[kCap];
    while (in.position() < tagEnd && in.position() < fileEnd) {
        std::memset(body, 0, sizeof body);
        if (in.read(header, 6) != 6)
            return;
        if (header[0] < 'A' || header[0] > 'Z')
            return;
        const int64_t frameStart = in.position();
        const int32_t size = header[3] << 16 | header[4] << 8 | header[5];
        const int64_t want = std::min<int64_t>(size, kCap);
        if (in.read(body, want) != want)
            return;
        StoreFrameText(header, body, info);
        if (wholeUnsync) {
            if (!in.skip(size - want, tagEnd))
                return;
        } else {
            in.seek(frameStart + size);
        }
    }
}

QByteArray DecodeFrameText(const QByteArray &raw)
{
    // 8-bit text stays as stored; trimming drops the encoding byte and
    // the zero bytes that fill the stored body with the blanks.
    if (raw.isEmpty() || (raw[0] != 1 && raw[0] != 2))
        return fsys::trimmed(raw);

    // 16-bit text: units start right after the encoding byte. Encoding 2
    // and a text opening with the byte-order mark FE FF are big-endian,
    // anything else little-endian. A zero unit ends the text; units whose
    // low byte is 0xFF are left out, which drops the byte-order mark.
    const auto *b = reinterpret_cast<const uint8_t *>(raw.constData());
    const qsizetype units = (raw.size() - 1) / 2;
    const bool bigEndian = raw[0] == 2 || (units >= 1 && b[1] == 0xFE && b[2] == 0xFF);
    QString text;
    text.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const uint8_t first = b[1 + 2 * i];
        const uint8_t second = b[2 + 2 * i];
        const char16_t unit
            = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
        if (unit == 0)
            break;
        if ((unit & 0xFF) == 0xFF)
            continue;
        text.append(QChar(unit));
    }
    return fsys::trimmed(text.toUtf8());
}

QByteArray TextWithFallback(const QByteArray &raw, const QByteArray &spare)
{
    const QByteArray text = DecodeFrameText(raw);
    return text.isEmpty() ? DecodeFrameText(spare) : text;
}

// The platform's integer conversion: optional leading spaces, an optional
// sign, then decimal digits, or hexadecimal digits after "$", "x" or "0x".
// Anything else, or a value beyond 32 bits, gives 0.
int32_t ParseTrackNumber(const QByteArray &raw)
{
    QByteArray text = DecodeFrameText(raw);
    const qsizetype slash = text.indexOf('/');
    if (slash >= 0)
        text.truncate(slash);

    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return 0;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return 0;
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    if (base == 16) {
        // Hexadecimal fills all 32 bits, as the platform's conversion does.
        const int32_t v = int32_t(uint32_t(value));
        return negative ? int32_t(0u - uint32_t(v)) : v;
    }
    if (negative)
        return value <= 0x80000000ull ? int32_t(-int64_t(value)) : 0;
    return value <= 0x7FFFFFFFull ? int32_t(value) : 0;
}

// The first count characters: bytes of an 8-bit text, code points of UTF-8.
QByteArray LeftCharacters(const QByteArray &text, bool utf8, int count)
{
    if (!utf8)
        return text.left(count);
    qsizetype i = 0;
    int seen = 0;
    for (; i < text.size(); ++i) {
        if ((uint8_t(text[i]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return text.left(i);
}

QByteArray YearWithFallback(const QByteArray &rawYear, const QByteArray &rawDate)
{
    const QByteArray year = DecodeFrameText(rawYear);
    if (!year.isEmpty())
        return year;
    const bool utf8 = !rawDate.isEmpty() && rawDate[0] != 0;
    return LeftCharacters(DecodeFrameText(rawDate), utf8, 4);
}

// "(17)Rock" shows as "Rock": the numbers in parentheses are references to
// the ID3v1 genre list and are dropped, not looked up.
QByteArray StripGenreReferences(const QByteArray &raw)
{
    QByteArray text = DecodeFrameText(raw);
    const qsizetype close = text.lastIndexOf(')');
    if (close >= 0)
        text.remove(0, close + 1);
    return text;
}

// What follows the description in a COMM or WXXX body (encoding, language
// for COMM, description, terminator, then the text). In the 16-bit encodings
// the terminator is a zero unit: two zero bytes at an even offset from the
// description's start, since a character such as "M" ends in a zero byte
// that a zero unit may follow. Without a terminator a 16-bit body loses its
// first byte.
QByteArray AfterDescription(const QByteArray &raw, qsizetype descriptionStart)
{
    QByteArray rest = raw.mid(descriptionStart);
    if (raw[0] == 1 || raw[0] == 2) {
        qsizetype i = 0;
        while (i + 1 < rest.size() && (rest[i] != 0 || rest[i + 1] != 0))
            i += 2;
        rest.remove(0, i + 1 < rest.size() ? i + 2 : 1);
    } else {
        const qsizetype end = rest.indexOf('\0');
        if (end >= 0)
            rest.remove(0, end + 1);
    }
    return rest;
}

// A comment's text is in the frame's encoding.
QByteArray DecodeComment(const QByteArray &raw)
{
    if (raw.isEmpty())
        return QByteArray();
    return DecodeFrameText(raw[0] + AfterDescription(raw, 4));
}

// A link's URL is 8-bit whatever the encoding of its description.
QByteArray DecodeUrl(const QByteArray &raw)
{
    if (raw.isEmpty())
        return QByteArray();
    return fsys::trimmed(AfterDescription(raw, 1));
}

} // namespace

void TID3v2::ClearFields()
{
    HasTag = false;
    MajorVersion = 0;
    TagLength = 0;
    TitleText.clear();
    ArtistText.clear();
    AlbumText.clear();
    TrackNumber = 0;
    TrackText.clear();
    YearText.clear();
    GenreText.clear();
    CommentText.clear();
    ComposerText.clear();
    EncodedByText.clear();
    RightsText.clear();
    LanguageText.clear();
    UrlText.clear();
    OrigArtistText.clear();
}

bool TID3v2::ReadTagFrom(byteio::Reader &source)
{
    ClearFields();
    TagInfo info;
    if (!ReadHeaderBlock(source, info))
        return false;
    if (std::memcmp(info.Magic, "ID3", 3) != 0)
        return true;

    HasTag = true;
    MajorVersion = info.VersionByte;
    TagLength = ComputeTagLength(info);
    if (MajorVersion < 2 || MajorVersion > 4 || TagLength <= 0)
        return true;

    if (MajorVersion == 2)
        WalkFrames22(source, info);
    else
        WalkFrames23(source, info);

    const QByteArray *f = info.FrameTexts;
    TitleText = TextWithFallback(f[kTitle], f[kTitleSpare]);
    ArtistText = DecodeFrameText(f[kArtist]);
    AlbumText = TextWithFallback(f[kAlbum], f[kAlbumSpare]);
    TrackNumber = int16_t(uint16_t(uint32_t(ParseTrackNumber(f[kTrack])) & 0xFFFF));
    TrackText = DecodeFrameText(f[kTrack]);
    YearText = YearWithFallback(f[kYear], f[kDate]);
    GenreText = StripGenreReferences(f[kGenre]);
    CommentText = DecodeComment(f[kComment]);
    ComposerText = DecodeFrameText(f[kComposer]);
    EncodedByText = DecodeFrameText(f[kEncodedBy]);
    RightsText = DecodeFrameText(f[kRights]);
    LanguageText = DecodeFrameText(f[kLanguage]);
    UrlText = DecodeUrl(f[kUrl]);
    OrigArtistText = DecodeFrameText(f[kOrigArtist]);
    return true;
}
