#include "ID3v2.h"

#include "TagFile.h"

#include <QFile>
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
// Second flag byte of a frame header. 0x80 marks a compressed frame in
// version 3; version 4 moved the flags to the low bits.
constexpr uint8_t kFrameCompressed3 = 0x80;
constexpr uint8_t kFrameCompressed4 = 0x08;
constexpr uint8_t kFrameEncrypted4 = 0x04;
constexpr uint8_t kFrameUnsync4 = 0x02;
constexpr uint8_t kFrameDataLength4 = 0x01;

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

// The file is opened once by ReadTagFrom for the header and the walk, and
// closed when it returns, on every path.
bool ReadHeaderBlock(const TagFile &file, TagInfo &info)
{
    uint8_t header[10];
    const int64_t got = file.readAt(0, header, sizeof header);
    info.FileLength
        = int32_t(std::min<int64_t>(file.length(), std::numeric_limits<int32_t>::max()));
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

// Reads the bytes of a tag from a file position on. With unsync set it
// undoes the writer's unsynchronisation: a zero byte that follows 0xFF was
// inserted and is dropped. Reads never go past rawEnd (a frame's end for
// per-frame unsynchronisation).
class TagStream
{
public:
    TagStream(const TagFile &file, int64_t position, bool unsync,
        int64_t rawEnd = std::numeric_limits<int64_t>::max())
        : m_file(file)
        , m_position(position)
        , m_rawEnd(rawEnd)
        , m_unsync(unsync)
    { }

    // File position of the next byte.
    int64_t position() const { return m_position; }
    void seek(int64_t position)
    {
        m_position = position;
        m_afterFF = false;
    }

    // Delivers up to count bytes (fewer at the end of the file or at rawEnd),
    // -1 on a read error.
    int64_t read(uint8_t *out, int64_t count)
    {
        count = std::max<int64_t>(count, 0);
        if (!m_unsync) {
            const int64_t got
                = m_file.readAt(m_position, out, std::min(count, m_rawEnd - m_position));
            if (got > 0)
                m_position += got;
            return got;
        }
        // Each file byte gives at most one byte, so reading no more than is
        // still wanted never overfills out.
        int64_t done = 0;
        uint8_t raw[512];
        while (done < count) {
            const int64_t want
                = std::min({ count - done, int64_t(sizeof raw), m_rawEnd - m_position });
            if (want <= 0)
                break;
            const int64_t got = m_file.readAt(m_position, raw, want);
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

    // Passes over count bytes. Unsynchronised bytes have to be read to be
    // counted; that stops at the file position limit (the tag's end), where
    // the walk ends anyway.
    void skip(int64_t count, int64_t limit)
    {
        if (!m_unsync) {
            m_position += count;
            return;
        }
        uint8_t scratch[512];
        while (count > 0 && m_position < limit) {
            const int64_t got = read(scratch, std::min<int64_t>(count, sizeof scratch));
            if (got <= 0) {
                m_position = limit;
                return;
            }
            count -= got;
        }
    }

private:
    const TagFile &m_file;
    int64_t m_position;
    int64_t m_rawEnd;
    bool m_unsync;
    bool m_afterFF = false;
};

// Keeps the body of a frame of the tables. Later frames with the same ID
// replace earlier ones, empty ones too.
void StoreFrameText(const char *frameId, const uint8_t *body, TagInfo &info)
{
    const bool v22 = info.VersionByte <= 2;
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
// it in version 4. Returns false when the walk cannot go on.
bool SkipExtendedHeader(TagStream &in, uint8_t version, int64_t tagEnd)
{
    uint8_t size[4];
    if (in.read(size, 4) != 4)
        return false;
    if (version == 3) {
        const int32_t s = BigEndian32(size);
        if (s < 0)
            return false;
        in.skip(s, tagEnd);
        return true;
    }
    const int32_t s = SyncSafe32(size);
    if (s < 4)
        return false;
    in.seek(in.position() + s - 4);
    return true;
}

// The bytes of a tag that is not unsynchronised, read through a window of
// one frame header and one kept body (510 bytes) that never reaches past the
// tag's end. Frames lie back to back, so every byte the window holds is a
// frame header, one of the first 500 bytes of a frame body, or padding: the
// walk reads nothing it would not read anyway, but a tag of short text
// frames costs one read instead of two a frame.
class FrameWindow
{
public:
    FrameWindow(const TagFile &file, int64_t tagEnd)
        : m_file(file)
        , m_tagEnd(tagEnd)
    { }

    // Copies up to count bytes at position into out; fewer at the end of
    // the file, -1 on a read error.
    int64_t read(int64_t position, uint8_t *out, int64_t count)
    {
        if (position < m_start || position + count > m_start + m_length) {
            const int64_t span = std::max(count, std::min<int64_t>(kSize, m_tagEnd - position));
            if (span > kSize)
                return m_file.readAt(position, out, count);
            const int64_t got = m_file.readAt(position, m_buffer, span);
            m_start = position;
            m_length = std::max<int64_t>(got, 0);
            if (got < 0)
                return -1;
        }
        const int64_t n = std::min(count, m_start + m_length - position);
        std::memcpy(out, m_buffer + (position - m_start), size_t(n));
        return n;
    }

private:
    static constexpr int64_t kSize = 10 + kCap;
    const TagFile &m_file;
    int64_t m_tagEnd;
    int64_t m_start = 0;
    int64_t m_length = 0;
    uint8_t m_buffer[kSize];
};

// Where the walk reads from: the window for a plain tag, the unsynchronising
// stream for a tag that is unsynchronised as a whole. position() is always a
// file position.
class FrameReader
{
public:
    FrameReader(const TagFile &file, int64_t tagEnd, bool wholeUnsync)
        : m_stream(file, 10, wholeUnsync)
        , m_window(file, tagEnd)
        , m_tagEnd(tagEnd)
        , m_unsync(wholeUnsync)
    { }

    int64_t position() const { return m_stream.position(); }

    int64_t read(uint8_t *out, int64_t count)
    {
        if (m_unsync)
            return m_stream.read(out, count);
        const int64_t got = m_window.read(m_stream.position(), out, count);
        if (got > 0)
            m_stream.seek(m_stream.position() + got);
        return got;
    }

    // Passes over count bytes of the (undone) tag.
    void skip(int64_t count) { m_stream.skip(count, m_tagEnd); }
    // Positions at a file offset; only for tags that are not unsynchronised
    // as a whole.
    void seek(int64_t position) { m_stream.seek(position); }
    TagStream &stream() { return m_stream; }

private:
    TagStream m_stream;
    FrameWindow m_window;
    int64_t m_tagEnd;
    bool m_unsync;
};

void WalkFrames23(const TagFile &file, TagInfo &info)
{
    const uint8_t version = info.VersionByte;
    const int64_t tagEnd = ComputeTagLength(info);
    const int64_t fileEnd = file.length();
    // Version 3 unsynchronises the whole tag after its header; version 4
    // does it frame by frame, the tag flag standing for every frame.
    const bool wholeUnsync = version == 3 && (info.FlagsByte & kTagUnsync);
    FrameReader in(file, tagEnd, wholeUnsync);

    if ((info.FlagsByte & kTagExtendedHeader) && !SkipExtendedHeader(in.stream(), version, tagEnd))
        return;

    uint8_t header[10];
    // Room for a version 4 data-length indicator in front of the kept part.
    uint8_t body[kCap + 4];
    while (in.position() < tagEnd && in.position() < fileEnd) {
        std::memset(body, 0, sizeof body);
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
            const int64_t want = std::min<int64_t>(size, kCap);
            if (in.read(body, want) != want)
                return;
            if (!(flags & kFrameCompressed3))
                StoreFrameText(reinterpret_cast<const char *>(header), body, info);
            if (wholeUnsync)
                in.skip(size - want);
            else
                in.seek(frameStart + size);
            continue;
        }

        const int32_t size = SyncSafe32(header + 4);
        const bool unsync = (info.FlagsByte & kTagUnsync) || (flags & kFrameUnsync4);
        const int dataLength = (flags & kFrameDataLength4) ? 4 : 0;
        const bool passOver = flags & (kFrameCompressed3 | kFrameCompressed4 | kFrameEncrypted4);
        if (!passOver) {
            int64_t got;
            if (unsync) {
                // The frame's bytes lie between frameStart and frameStart +
                // size in the file; undoing unsynchronisation only shortens
                // them.
                TagStream frame(file, frameStart, true, frameStart + size);
                const int64_t want = kCap + dataLength;
                got = frame.read(body, want);
                if (got < 0 || (got < want && frame.position() < frameStart + size))
                    return; // the file ended inside the frame
            } else {
                const int64_t want = std::min<int64_t>(size, kCap + dataLength);
                got = in.read(body, want);
                if (got != want)
                    return;
            }
            if (dataLength) {
                // The indicator gives the size before unsynchronisation and
                // compression; neither is needed here.
                std::memmove(body, body + dataLength, kCap);
                std::memset(body + kCap, 0, dataLength);
                if (got < dataLength)
                    std::memset(body, 0, kCap);
            }
            StoreFrameText(reinterpret_cast<const char *>(header), body, info);
        }
        in.seek(frameStart + size);
    }
}

void WalkFrames22(const TagFile &file, TagInfo &info)
{
    const int64_t tagEnd = ComputeTagLength(info);
    const int64_t fileEnd = file.length();
    const bool wholeUnsync = info.FlagsByte & kTagUnsync;
    FrameReader in(file, tagEnd, wholeUnsync);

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
        StoreFrameText(reinterpret_cast<const char *>(header), body, info);
        if (wholeUnsync)
            in.skip(size - want);
        else
            in.seek(frameStart + size);
    }
}

// Removes leading and trailing bytes of code 32 or less: spaces, control
// bytes, the encoding byte 0 and the zero bytes that fill a stored body.
QByteArray Trimmed(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && uint8_t(text[begin]) <= 32)
        ++begin;
    while (end > begin && uint8_t(text[end - 1]) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QByteArray DecodeFrameText(const QByteArray &raw)
{
    if (raw.isEmpty() || (raw[0] != 1 && raw[0] != 2))
        return Trimmed(raw);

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
    return Trimmed(text.toUtf8());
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

// Bodies of COMM and WXXX: encoding, (language,) description, terminator,
// text. The terminator is two zero bytes in 16-bit encodings, found byte by
// byte, and one zero byte otherwise.
QByteArray DecodeDescribedText(const QByteArray &raw, bool withLanguage)
{
    if (raw.isEmpty())
        return QByteArray();
    const char encoding = raw[0];
    const bool wide = encoding == 1 || encoding == 2;
    QByteArray rest = raw.mid(withLanguage ? 4 : 1);
    const qsizetype end = wide ? rest.indexOf(QByteArrayView("\0\0", 2)) : rest.indexOf('\0');
    if (end >= 0)
        rest.remove(0, end + (wide ? 2 : 1));
    else if (wide)
        rest.remove(0, 1);
    rest.prepend(encoding);
    return DecodeFrameText(rest);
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

bool TID3v2::ReadTagFrom(const QString &path)
{
    return ReadTagFrom(QFile::encodeName(path));
}

bool TID3v2::ReadTagFrom(const QByteArray &path)
{
    ClearFields();
    TagInfo info;
    TagFile file;
    if (!file.open(path) || !ReadHeaderBlock(file, info))
        return false;
    if (std::memcmp(info.Magic, "ID3", 3) != 0)
        return true;

    HasTag = true;
    MajorVersion = info.VersionByte;
    TagLength = ComputeTagLength(info);
    if (MajorVersion < 2 || MajorVersion > 4 || TagLength <= 0)
        return true;

    if (MajorVersion == 2)
        WalkFrames22(file, info);
    else
        WalkFrames23(file, info);

    const QByteArray *f = info.FrameTexts;
    TitleText = TextWithFallback(f[kTitle], f[kTitleSpare]);
    ArtistText = DecodeFrameText(f[kArtist]);
    AlbumText = TextWithFallback(f[kAlbum], f[kAlbumSpare]);
    TrackNumber = int16_t(uint16_t(uint32_t(ParseTrackNumber(f[kTrack])) & 0xFFFF));
    TrackText = DecodeFrameText(f[kTrack]);
    YearText = YearWithFallback(f[kYear], f[kDate]);
    GenreText = StripGenreReferences(f[kGenre]);
    CommentText = DecodeDescribedText(f[kComment], true);
    ComposerText = DecodeFrameText(f[kComposer]);
    EncodedByText = DecodeFrameText(f[kEncodedBy]);
    RightsText = DecodeFrameText(f[kRights]);
    LanguageText = DecodeFrameText(f[kLanguage]);
    UrlText = DecodeDescribedText(f[kUrl], false);
    OrigArtistText = DecodeFrameText(f[kOrigArtist]);
    return true;
}
