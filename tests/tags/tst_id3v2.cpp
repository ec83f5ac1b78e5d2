/*
 * Checks TID3v2 against tags built byte by byte with the tagbytes helpers. The _data slots hold
 * the cases, bytes in and expected fields out; their partner slots wrap the bytes in an in-memory
 * source or write them to a temporary file and compare the results. Versions 2, 3 and 4 are
 * covered, each with its own frame layout, along with text encodings, extended headers,
 * unsynchronisation and frames that must be passed over. The remaining slots read twice into one
 * object, compare a file with memory and watch for descriptors left open.
 */
#include "Bytes.h"
#include "ID3v2.h"
#include "TagBytes.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <limits>
#include <sys/stat.h>

using namespace tagbytes;

namespace {

// Stands after a tag as the rest of the file. Its 400 bytes matter to the rows with hand-written
// headers: a tag size of 257 must fit in what follows, or the tag counts as longer than the file.
const QByteArray kAudio(400, '\x55');

// Builds a version 3 frame whose body is encoding byte 0 and s, with no conversion of s. id must
// point to at least four bytes, which a three-letter literal does with its closing zero.
QByteArray latin(const char *id, const QByteArray &s)
{
    return frame23(id, text(0, s));
}

// Picture-like bytes, rich in the pairs an unsynchronising writer breaks up:
// 0xFF before 0x00, before 0xE7 and before 0xFF.
QByteArray picture(int size)
{
    // Ten bytes before the literal's own zero, which i % 10 never reaches. Each cycle holds four
    // 0xFF, all followed by 0x00, 0xE7 or 0xFF, so unsynchronise adds four bytes per ten: a
    // picture of 20000 bytes is stored as 28000.
    static const char kCycle[] = "\xFF\x00\x41\xFF\xE7\x42\xFF\xFF\x00\x43";
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = kCycle[i % 10];
    return b;
}

// A tag far larger than memory should hold: head, then picture-like bytes
// (0xFF 0x00 every 256 bytes, the letter A between) up to length.
class LargeSource final : public byteio::Reader
{
public:
    LargeSource(const QByteArray &head, int64_t length)
        : m_head(head)
        , m_length(length)
    { }
    int64_t size() const override { return m_length; }
    int64_t readAt(int64_t offset, void *buffer, int64_t count) override
    {
        if (offset < 0 || count < 0)
            return -1;
        const int64_t n = std::max<int64_t>(0, std::min(count, m_length - offset));
        char *out = static_cast<char *>(buffer);
        // Everything starts as A, so the loop below visits only the bytes that can differ. This
        // keeps the source itself cheap, so that it weighs little on the timing in
        // largeDeclaredSizes.
        std::memset(out, 'A', size_t(n));
        // Past the head, the skip at the end of the loop body leads to the next multiple of 256:
        // from at = 258 it adds 253 and ++i one more, landing on 512.
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = offset + i;
            if (at < m_head.size())
                out[i] = m_head[qsizetype(at)];
            else if (at % 256 == 0)
                out[i] = char(0xFF);
            else if (at % 256 == 1)
                out[i] = 0;
            else
                i += 255 - at % 256; // the rest of the 256 stays A
        }
        return n;
    }

private:
    QByteArray m_head;
    int64_t m_length;
};

} // namespace

class TestID3v2 : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void texts_data();
    void texts();
    void describedTexts_data();
    void describedTexts();
    void largeDeclaredSizes_data();
    void largeDeclaredSizes();
    void trackNumber_data();
    void trackNumber();
    void otherFields();
    void secondReadStartsCleared();
    void extendedHeaderPastTheFrames();
    void readsFiles();
    void notRegularFiles();

private:
    QString write(const QByteArray &bytes);
    QTemporaryDir m_dir;
    int m_serial = 0;
};

// The serial number keeps files written in one test from overwriting each other, as
// secondReadStartsCleared needs. A failed write gives a null string, which readsFiles tests for.
QString TestID3v2::write(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("f%1.mp3").arg(++m_serial));
    if (!writeFile(path, bytes))
        return QString();
    return path;
}

void TestID3v2::header_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("hasTag");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("tagLength");
    QTest::addColumn<QByteArray>("title");

    const QByteArray title = latin("TIT2", "Song");
    // The count 9 takes in the literal's closing zero, as 8 bytes are spelled out. A header needs
    // 10, so the read fails, whereas the longer file without ID3 in the next row reads as true.
    QTest::newRow("9 bytes") << QByteArray("ID3\x03\0\0\0\0", 9) << false << false << 0 << 0
                             << QByteArray();
    QTest::newRow("no ID3") << QByteArray("RIFF") + kAudio << true << false << 0 << 0
                            << QByteArray();
    // An unknown version still counts as a tag with a length, 10 + 15 + 16 = 41, but its TIT2
    // frame is not read.
    QTest::newRow("version 5") << tag(5, title) + kAudio << true << true << 5
                               << 10 + title.size() + 16 << QByteArray();
    // Syncsafe bytes carry seven bits each: 2 * 128 + 1 = 257, and the 10-byte header makes 267.
    QTest::newRow("size 0,0,2,1") << QByteArray("ID3\x03\0\0\0\0\x02\x01", 10) + kAudio << true
                                  << true << 3 << 267 << QByteArray();
    // Flag 0x10 announces a footer, a further 10 bytes that the size field leaves out: 257 + 10 +
    // 10 = 277.
    QTest::newRow("size 0,0,2,1 with footer")
        << QByteArray("ID3\x04\0\x10\0\0\x02\x01", 10) + kAudio << true << true << 4 << 277
        << QByteArray();
    // The top bit of a size byte is expected to count and not to be masked off: 0x80 adds 128,
    // giving 138 with the header instead of 10.
    QTest::newRow("size byte 0x80 enters whole") << QByteArray("ID3\x03\0\0\0\0\0\x80", 10) + kAudio
                                                 << true << true << 3 << 138 << QByteArray();
    // The header claims 3990 + 10 = 4000 bytes while the file has 3000. The tag is still reported,
    // but its length is 0 and the title in its first frame is left unread.
    QByteArray longTag = tagbytes::header(3, 0, 3990) + title;
    longTag += QByteArray(3000 - longTag.size(), 0);
    QTest::newRow("tag longer than file") << longTag << true << true << 3 << 0 << QByteArray();
    // No padding and no audio: 10 + 15 = 25 bytes. The tag length may equal the file size, and the
    // last frame may end on the last byte.
    const QByteArray exact = tag(3, title, 0, 0);
    QTest::newRow("tag as long as the file")
        << exact << true << true << 3 << int(exact.size()) << QByteArray("Song");
}

// Within the class the name header finds this slot, which is why the rows above call the builder
// as tagbytes::header.
void TestID3v2::header()
{
    QFETCH(QByteArray, file);
    auto source = fsys::memoryBytes(file);
    TID3v2 tag;
    QTEST(tag.ReadTagFrom(source), "result");
    QTEST(tag.HasTag, "hasTag");
    QTEST(int(tag.MajorVersion), "major");
    QTEST(int(tag.TagLength), "tagLength");
    QTEST(tag.TitleText, "title");
}

void TestID3v2::texts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("artist");
    QTest::addColumn<QByteArray>("album");
    QTest::addColumn<QByteArray>("year");
    QTest::addColumn<QByteArray>("genre");
    QTest::addColumn<QByteArray>("comment");

    const QByteArray none;
    const QString privet = QStringLiteral("Привет");
    const QByteArray privetUtf8 = privet.toUtf8();
    const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2");

    QTest::newRow("v3 latin-1 texts")
        << tag(3,
               latin("TIT2", "Title") + latin("TPE1", "Artist") + latin("TALB", "Album")
                   + latin("TYER", "1999") + latin("TCON", "Rock")
                   + frame23("COMM", text(0, QByteArray("eng\0Hello", 9))))
            + kAudio
        << QByteArray("Title") << QByteArray("Artist") << QByteArray("Album") << QByteArray("1999")
        << QByteArray("Rock") << QByteArray("Hello");
    QTest::newRow("8-bit text kept as bytes")
        << tag(3, latin("TIT2", cp1251)) + kAudio << cp1251 << none << none << none << none << none;
    QTest::newRow("UTF-16 with FF FE")
        << tag(3, frame23("TIT2", text(1, QByteArray("\xFF\xFE\x41\x00\x42\x00", 6)))) + kAudio
        << QByteArray("AB") << none << none << none << none << none;
    QTest::newRow("UTF-16 Cyrillic becomes UTF-8")
        << tag(3, frame23("TPE1", text(1, utf16le(privet)))) + kAudio << none << privetUtf8 << none
        << none << none << none;
    QTest::newRow("U+00FF dropped")
        << tag(3, frame23("TIT2", text(1, utf16le(QStringLiteral("aÿb"))))) + kAudio
        << QByteArray("ab") << none << none << none << none << none;
    // Mended: FE FF marks big-endian text, encoding 2 is big-endian.
    QTest::newRow("UTF-16 with FE FF read big-endian")
        << tag(3, frame23("TIT2", text(1, utf16be(privet, true)))) + kAudio << privetUtf8 << none
        << none << none << none << none;
    QTest::newRow("encoding 2 big-endian")
        << tag(4, frame24("TIT2", text(2, utf16be(privet)))) + kAudio << privetUtf8 << none << none
        << none << none << none;
    // Mended: encoding 3 is UTF-8 and taken.
    QTest::newRow("TIT2 encoding 3 taken")
        << tag(4, frame24("TIT2", text(3, privetUtf8)) + frame24("TIT1", text(0, "Group"))) + kAudio
        << privetUtf8 << none << none << none << none << none;
    QTest::newRow("TIT2 encoding 4 ignored, TIT1 used")
        << tag(3, frame23("TIT2", text(4, "Bad")) + latin("TIT1", "Group")) + kAudio
        << QByteArray("Group") << none << none << none << none << none;
    // Two spaces trim to nothing, so TALB counts as empty and TOAL takes its place.
    QTest::newRow("TOAL when TALB empty")
        << tag(3, latin("TALB", "  ") + latin("TOAL", "Original")) + kAudio << none << none
        << QByteArray("Original") << none << none << none;
    // The second body is just the encoding byte, an empty text, and it still replaces First.
    QTest::newRow("two TPE1: the later, empty one wins")
        << tag(3, latin("TPE1", "First") + frame23("TPE1", QByteArray(1, 0))) + kAudio << none
        << none << none << none << none << none;
    QTest::newRow("two TPE1: the later wins")
        << tag(3, latin("TPE1", "First") + latin("TPE1", "Second")) + kAudio << none
        << QByteArray("Second") << none << none << none << none;
    // Only the first four characters of a TDRC time stamp make the year.
    QTest::newRow("TDRC when TYER missing")
        << tag(4, frame24("TDRC", text(0, "2004-05-01"))) + kAudio << none << none << none
        << QByteArray("2004") << none << none;
    // TYER wins although TDRC comes first, so the choice goes by frame ID and not by order.
    QTest::newRow("TYER before TDRC")
        << tag(3, latin("TDRC", "2004-05-01") + latin("TYER", "1987")) + kAudio << none << none
        << none << QByteArray("1987") << none << none;
    // In this and the next three rows a leading number in brackets is dropped and what follows
    // stays as it is: (17)Rock gives Rock, (17) alone gives nothing, a bare 17 is kept, and the
    // space after the bracket in (17) Rock survives.
    QTest::newRow("TCON (17)Rock") << tag(3, latin("TCON", "(17)Rock")) + kAudio << none << none
                                   << none << none << QByteArray("Rock") << none;
    QTest::newRow("TCON (17)") << tag(3, latin("TCON", "(17)")) + kAudio << none << none << none
                               << none << none << none;
    QTest::newRow("TCON 17") << tag(3, latin("TCON", "17")) + kAudio << none << none << none << none
                             << QByteArray("17") << none;
    QTest::newRow("TCON (17) Rock") << tag(3, latin("TCON", "(17) Rock")) + kAudio << none << none
                                    << none << none << QByteArray(" Rock") << none;
    // The body is encoding 1, the language eng, an empty description made of FF FE and a zero
    // unit, then FF FE and the text. Description and text each carry their own byte order mark.
    QTest::newRow("COMM UTF-16 with description")
        << tag(3, frame23("COMM", text(1, QByteArray("eng\xFF\xFE\0\0\xFF\xFE\x48\0\x69\0", 14))))
            + kAudio
        << none << none << none << none << none << QByteArray("Hi");
    QTest::newRow("COMM encoding 2")
        << tag(4,
               frame24("COMM", text(2, "eng" + utf16be("d") + QByteArray(2, 0) + utf16be(privet))))
            + kAudio
        << none << none << none << none << none << privetUtf8;
    QTest::newRow("COMM UTF-8 with description")
        << tag(4, frame24("COMM", text(3, "rus" + QByteArray("desc\0", 5) + privetUtf8))) + kAudio
        << none << none << none << none << none << privetUtf8;
    // The walk stops for good at the bad ID: TALB is well formed but stands behind it, so the
    // album must stay empty too.
    QTest::newRow("lower-case frame ID ends the walk")
        << tag(3, latin("TIT2", "T") + latin("tPE1", "A") + latin("TALB", "B")) + kAudio
        << QByteArray("T") << none << none << none << none << none;
    QTest::newRow("digit frame ID ends the walk")
        << tag(3, latin("TIT2", "T") + latin("1PE1", "A") + latin("TALB", "B")) + kAudio
        << QByteArray("T") << none << none << none << none << none;
    QTest::newRow("v3 compressed frame passed over")
        << tag(3, frame23("TIT2", text(0, "Packed"), 0x80) + latin("TPE1", "Next")) + kAudio << none
        << QByteArray("Next") << none << none << none << none;
    // Mended: version 4 sizes are syncsafe; a 200-byte body is stored as
    // 0,0,1,0x48 and the next frame follows it.
    QTest::newRow("v4 frame of 200 bytes")
        << tag(4, frame24("TIT2", text(0, QByteArray(199, 'a'))) + frame24("TPE1", text(0, "A")))
            + kAudio
        << QByteArray(199, 'a') << QByteArray("A") << none << none << none << none;
    // Version 4 has its own flag bits: 0x08 is compression, 0x04 encryption and 0x01 a data-length
    // indicator. The first two make the body unusable as text, and the walk must go on to TALB.
    QTest::newRow("v4 compressed and encrypted frames passed over")
        << tag(4,
               frame24("TIT2", text(0, "Packed"), 0x08 | 0x01)
                   + frame24("TPE1", text(0, "Secret"), 0x04) + frame24("TALB", text(0, "Open")))
            + kAudio
        << none << none << QByteArray("Open") << none << none << none;
    // Flag 0x01 puts four bytes before the encoding byte. Were they not skipped, their first zero
    // would be taken for encoding 0 and the rest of the length for text.
    QTest::newRow("v4 data-length indicator skipped")
        << tag(4, frame24("TIT2", syncSafe(6) + text(3, "Title"), 0x01)) + kAudio
        << QByteArray("Title") << none << none << none << none << none;
    // Mended: the extended header is skipped by its own size.
    QTest::newRow("v3 extended header")
        << tag(3, plain32(6) + QByteArray(6, 0) + latin("TIT2", "After"), 0x40) + kAudio
        << QByteArray("After") << none << none << none << none << none;
    // The version 3 size leaves out its own four bytes: 4 + 10 = 14 bytes stand before TIT2, with
    // the CRC as the last four.
    QTest::newRow("v3 extended header with CRC")
        << tag(3,
               plain32(10) + QByteArray("\x80\0\0\0\0\0\x12\x34\x56\x78", 10)
                   + latin("TIT2", "After"),
               0x40)
            + kAudio
        << QByteArray("After") << none << none << none << none << none;
    // Version 4 counts the size field too: 6 covers the four size bytes and the two after them, so
    // TIT2 starts 6 bytes in, not 10.
    QTest::newRow("v4 extended header")
        << tag(4, syncSafe(6) + QByteArray("\x01\0", 2) + frame24("TIT2", text(3, "After")), 0x40)
            + kAudio
        << QByteArray("After") << none << none << none << none << none;
    // Mended: unsynchronisation is undone, over the whole tag in version 3
    // and 2, frame by frame in version 4.
    {
        // The frames are finished before unsynchronise runs over them, so their sizes count the
        // bytes without the added zeros, while the tag size counts the stored ones. In TPE1 both
        // U+00FF are dropped and the space left in front is trimmed, which leaves x.
        const QByteArray frames = frame23("TIT2", text(1, utf16le(privet)))
            + frame23("TPE1", text(1, utf16le(QStringLiteral("ÿÿ x")))) + latin("TALB", "\xFF\xE0");
        QTest::newRow("v3 whole tag unsynchronised")
            << tag(3, unsynchronise(frames), 0x80) + kAudio << privetUtf8 << QByteArray("x")
            << QByteArray("\xFF\xE0") << none << none << none;
        // Each 0xFF of TP1 gets a zero, the last one because it ends the data: three bytes are
        // stored as FF 00 FF 00 FF 00.
        const QByteArray frames22
            = frame22("TT2", text(1, utf16le(privet))) + frame22("TP1", text(0, "\xFF\xFF\xFF"));
        QTest::newRow("v2 whole tag unsynchronised")
            << tag(2, unsynchronise(frames22), 0x80) + kAudio << privetUtf8
            << QByteArray("\xFF\xFF\xFF") << none << none << none << none;
        // Here unsynchronise runs on the body before frame24 measures it, so the version 4 frame
        // size counts the added zeros. Flag 0x02 marks this one frame; TPE1 behind it has no flag
        // and is taken as it is.
        QTest::newRow("v4 frame unsynchronised")
            << tag(4,
                   frame24("TIT2", unsynchronise(text(1, utf16le(privet))), 0x02)
                       + frame24("TPE1", text(0, "A")))
                + kAudio
            << privetUtf8 << QByteArray("A") << none << none << none << none;
        // The tag flag 0x80 alone must be enough, as neither frame sets 0x02. FF 00 FF is stored
        // as FF 00 00 FF 00: only the added zeros may go, the one that belongs to the text stays.
        QTest::newRow("v4 tag flag unsynchronises every frame")
            << tag(4,
                   frame24("TIT2", unsynchronise(text(1, utf16le(privet))))
                       + frame24("TPE1", unsynchronise(text(0, QByteArray("\xFF\x00\xFF", 3)))),
                   0x80)
                + kAudio
            << privetUtf8 << QByteArray("\xFF\x00\xFF", 3) << none << none << none << none;
        QTest::newRow("v4 unsynchronised with data length")
            << tag(4, frame24("TIT2", syncSafe(12) + unsynchronise(text(1, utf16le(privet))), 0x03))
                + kAudio
            << privetUtf8 << none << none << none << none << none;
    }
    QTest::newRow("v2.2 frames") << tag(2,
                                        frame22("TT2", text(0, "T22"))
                                            + frame22("TP1", text(1, utf16le(privet)))
                                            + frame22("TAL", text(0, "Al"))
                                            + frame22("TYE", text(0, "1990"))
                                            + frame22("TCO", text(0, "(8)Jazz"))
                                            + frame22("COM", text(0, QByteArray("eng\0Note", 8))))
            + kAudio << QByteArray("T22")
                                 << privetUtf8 << QByteArray("Al") << QByteArray("1990")
                                 << QByteArray("Jazz") << QByteArray("Note");
    // iTunes 12.1 wrote version 2.2 IDs, padded with a zero byte, into
    // version 3 frame headers (frame23 takes four bytes of each ID: "TP1"
    // gives "TP1" and its zero).
    QTest::newRow("v3 iTunes 12: three-letter IDs and a zero byte")
        << tag(3,
               frame23("TT2", text(1, utf16le(privet))) + latin("TP1", "Artist")
                   + latin("TAL", cp1251) + latin("TYE", "2014") + latin("TCO", "(13)Pop")
                   + frame23("COM", text(0, QByteArray("eng\0Hello", 9)))
                   + latin("TEN", "iTunes 12.1.0.71"))
            + kAudio
        << privetUtf8 << QByteArray("Artist") << cp1251 << QByteArray("2014") << QByteArray("Pop")
        << QByteArray("Hello");
    // Unknown IDs, even TP followed by two zeros, are skipped by their size instead of ending the
    // walk, unlike the lower-case and digit rows above. The COM description holds just a byte
    // order mark, so the text begins after that mark and one zero unit.
    QTest::newRow("v3 iTunes 12: mixed with four-letter IDs, unknown ones passed over")
        << tag(3,
               latin("TIT2", "Title") + latin("XYZ", "none") + latin("TP\0\0", "none")
                   + latin("TP1", "Artist") + frame23("PIC", picture(300))
                   + frame23(
                       "COM", text(1, "eng" + utf16le("") + QByteArray(2, 0) + utf16le(privet))))
            + kAudio
        << QByteArray("Title") << QByteArray("Artist") << none << none << none << privetUtf8;
    // The sizes of a version 4 tag are probed frame by frame; a three-letter
    // ID must not end the probe.
    QTest::newRow("v4 three-letter IDs, plain sizes after a picture")
        << tag(4, frame23("PIC", picture(1000)) + latin("TT2", "Plain") + latin("TP1", "Artist"))
            + kAudio
        << QByteArray("Plain") << QByteArray("Artist") << none << none << none << none;
    // Read as version 2.2, the frame gives the ID TIT and the size bytes 0x32, 0, 0, that is
    // 3276800, far more than the tag holds. Nothing may be taken from it.
    QTest::newRow("v2.2 ignores four-letter IDs") << tag(2, frame23("TIT2", text(0, "T"))) + kAudio
                                                  << none << none << none << none << none << none;
    QTest::newRow("8-bit text capped at 499")
        << tag(3, latin("TIT2", QByteArray(600, 'b'))) + kAudio << QByteArray(499, 'b') << none
        << none << none << none << none;
    // No byte order mark is written, and the text is still expected to be read as little-endian.
    // The 249 letters left take two UTF-8 bytes each, 498 in all.
    QTest::newRow("16-bit text capped at 249 characters")
        << tag(3, frame23("TIT2", text(1, utf16le(QString(400, QChar(u'ж')), false)))) + kAudio
        << QString(249, QChar(u'ж')).toUtf8() << none << none << none << none << none;
    QTest::newRow("large frame skipped, next one read")
        << tag(3, frame23("APIC", QByteArray(5000, '\xFF')) + latin("TIT2", "After")) + kAudio
        << QByteArray("After") << none << none << none << none << none;
    // Version 4 frame sizes: syncsafe, or plain as a widely used player
    // wrote them, decided per tag.
    {
        // These bodies are 6 or 7 bytes long. Sizes under 128 read the same both ways, so only the
        // picture in front can tell which form the tag uses.
        const QByteArray rest = frame23("TIT2", text(3, "Plain"))
            + frame23("TPE1", text(0, "Artist")) + frame23("TALB", text(0, "Album"));
        // 1000 is stored plain as 0, 0, 3, 0xE8. The last byte is above 0x7F, which a proper
        // syncsafe size cannot contain.
        QTest::newRow("v4 plain sizes after a picture")
            << tag(4, frame23("APIC", picture(1000)) + rest) + kAudio << QByteArray("Plain")
            << QByteArray("Artist") << QByteArray("Album") << none << none << none;
        QTest::newRow("v4 plain sizes, size byte above 0x7F")
            << tag(4, frame23("APIC", picture(200)) + rest, 0, 0) + kAudio << QByteArray("Plain")
            << QByteArray("Artist") << QByteArray("Album") << none << none << none;
        // 1000 is stored syncsafe as 0, 0, 7, 0x68 (7 * 128 + 104). Read plain, that would be
        // 1896, a place past the end of the tag.
        QTest::newRow("v4 syncsafe sizes after a picture")
            << tag(4,
                   frame24("APIC", picture(1000)) + frame24("TIT2", text(3, "Safe"))
                       + frame24("TPE1", text(0, "Artist")) + frame24("TALB", text(0, "Album")))
                + kAudio
            << QByteArray("Safe") << QByteArray("Artist") << QByteArray("Album") << none << none
            << none;
        // TIT2's size bytes 0,0,1,0 read 128 syncsafe and 256 plain; a frame
        // header stands at both places.
        const QByteArray inner = frame24("TPE1", text(0, "Inner") + QByteArray(112, 0));
        // The TIT2 body is 9 + 119 = 128 bytes and inner is 10 + 118 = 128, so 128 leads to TPE1
        // and 256 to TALB. The plain reading would lose the artist, so Inner in the result shows
        // that syncsafe wins a tie.
        const QByteArray both = QByteArray("TIT2\0\0\x01\0\0\0", 10) + text(0, "Syncsafe")
            + QByteArray(119, 0) + inner + frame24("TALB", text(0, "Album"));
        QTest::newRow("v4 both readings plausible: syncsafe")
            << tag(4, both) + kAudio << QByteArray("Syncsafe") << QByteArray("Inner")
            << QByteArray("Album") << none << none << none;
    }
    // The flag promises an extended header, but its size would be the letters TIT2, that is
    // 0x54495432. The frames are expected to be read from the first byte instead.
    QTest::newRow("v3 extended-header flag, frames right after the header")
        << tag(3, latin("TIT2", "Straight") + latin("TPE1", "On"), 0x40) + kAudio
        << QByteArray("Straight") << QByteArray("On") << none << none << none << none;
    QTest::newRow("v4 extended-header flag, frames right after the header")
        << tag(4, frame24("TIT2", text(3, "Straight")) + frame24("TPE1", text(0, "On")), 0x40)
            + kAudio
        << QByteArray("Straight") << QByteArray("On") << none << none << none << none;
    // A group byte stands before the data (and before a data-length
    // indicator); 0x7F would be no encoding at all.
    QTest::newRow("v4 grouped frame")
        << tag(4,
               frame24("TIT2", "\x7F" + text(0, "Grouped"), 0x40) + frame24("TPE1", text(0, "Next"))
                   + frame24("TALB", "\x05" + syncSafe(9) + text(3, "Together"), 0x41)
                   + frame24("TYER", unsynchronise("\xFF" + text(0, "1999")), 0x42))
            + kAudio
        << QByteArray("Grouped") << QByteArray("Next") << QByteArray("Together")
        << QByteArray("1999") << none << none;
    // Version 3 gives the bits other meanings than version 4: 0x20 is the group byte and 0x40
    // encryption. So the group byte is dropped from TIT2, while TPE1 is skipped whole although its
    // text looks readable.
    QTest::newRow("v3 grouped frame, encrypted frame passed over")
        << tag(3,
               frame23("TIT2", "\x7F" + text(0, "Grouped"), 0x20)
                   + frame23("TPE1", "\x01" + text(0, "Secret"), 0x40))
            + kAudio
        << QByteArray("Grouped") << none << none << none << none << none;
    // Passing over the body of an unsynchronised tag counts the bytes the
    // writer inserted, over many reads.
    QTest::newRow("v3 unsynchronised picture before the texts")
        << tag(3,
               unsynchronise(frame23("APIC", picture(20000)) + latin("TIT2", "After")
                   + frame23("TPE1", text(1, utf16le(privet))) + frame23("PRIV", picture(3))
                   + latin("TALB", "Last")),
               0x80)
            + kAudio
        << QByteArray("After") << privetUtf8 << QByteArray("Last") << none << none << none;
    // 9001 bytes end one byte into a cycle, on an 0xFF. The T of TT2 follows it, which needs no
    // added zero, so 900 * 4 = 3600 zeros are added and the skip must consume 12601 stored bytes.
    QTest::newRow("v2.2 unsynchronised picture before the texts")
        << tag(2,
               unsynchronise(frame22("PIC", picture(9001)) + frame22("TT2", text(0, "After"))
                   + frame22("TP1", text(0, "\xFF\xE0"))),
               0x80)
            + kAudio
        << QByteArray("After") << QByteArray("\xFF\xE0") << none << none << none << none;
    // TPE1 declares 0x100000 bytes but three follow. The tag size, 15 + 13 = 28, agrees with the
    // file, so the tag itself is accepted and only the overlong frame is given up.
    QTest::newRow("frame beyond the file keeps earlier frames")
        << tagbytes::header(3, 0, quint32(latin("TIT2", "Kept").size() + 13))
            + latin("TIT2", "Kept") + QByteArray("TPE1\0\x10\0\0\0\0abc", 13)
        << QByteArray("Kept") << none << none << none << none << none;
}

void TestID3v2::texts()
{
    QFETCH(QByteArray, file);
    auto source = fsys::memoryBytes(file);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(source));
    QVERIFY(tag.HasTag);
    QTEST(tag.TitleText, "title");
    QTEST(tag.ArtistText, "artist");
    QTEST(tag.AlbumText, "album");
    QTEST(tag.YearText, "year");
    QTEST(tag.GenreText, "genre");
    QTEST(tag.CommentText, "comment");
}

// COMM and WXXX: a description, its terminator, then the text. A 16-bit
// description ending in a letter has a zero byte just before its zero unit.
void TestID3v2::describedTexts_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<QByteArray>("url");

    const QString privet = QStringLiteral("Привет");
    const QByteArray zeroUnit(2, 0);
    // The final M is 4D 00, so with the terminator the bytes run 4D 00 00 00. A byte-wise search
    // would stop one byte early and start the text at 00 FF FE; the search has to move in steps of
    // two.
    QTest::newRow("UTF-16LE description")
        << 3 << frame23("COMM", text(1, "eng" + utf16le("iTunNORM") + zeroUnit + utf16le("Hello")))
        << QByteArray("Hello") << QByteArray();
    QTest::newRow("UTF-16BE description")
        << 3
        << frame23(
               "COMM", text(1, "rus" + utf16be("Comment", true) + zeroUnit + utf16be(privet, true)))
        << privet.toUtf8() << QByteArray();
    QTest::newRow("encoding 2 description")
        << 4 << frame24("COMM", text(2, "rus" + utf16be("Comment") + zeroUnit + utf16be(privet)))
        << privet.toUtf8() << QByteArray();
    QTest::newRow("8-bit description") << 3 << latin("COMM", QByteArray("engNote\0Text", 12))
                                       << QByteArray("Text") << QByteArray();
    // WXXX has no language code, so the description follows the encoding byte directly. That byte
    // covers the description only: the URL is 8-bit even here.
    QTest::newRow("WXXX: UTF-16 description, 8-bit URL")
        << 3 << frame23("WXXX", text(1, utf16le("Home page") + zeroUnit + "http://example.org/"))
        << QByteArray() << QByteArray("http://example.org/");
    QTest::newRow("WXXX: encoding 2 description, 8-bit URL")
        << 4 << frame24("WXXX", text(2, utf16be("Site") + zeroUnit + "http://x/")) << QByteArray()
        << QByteArray("http://x/");
}

void TestID3v2::describedTexts()
{
    QFETCH(int, version);
    QFETCH(QByteArray, frames);
    // Built before the object named tag exists, since that name then hides the tag() builder.
    const QByteArray file = tag(version, frames) + kAudio;
    auto source = fsys::memoryBytes(file);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(source));
    QTEST(tag.CommentText, "comment");
    QTEST(tag.UrlText, "url");
}

// Passing over a frame of a tag unsynchronised as a whole costs no work in
// proportion to the size it declares: reads on a click stay quick.
void TestID3v2::largeDeclaredSizes_data()
{
    QTest::addColumn<QByteArray>("head");

    const QByteArray title = latin("TIT2", "Title");
    // 200 MB, or 209715200, fits in the 28 bits of a syncsafe size. The heads below are not passed
    // through unsynchronise; they contain no FF 00 pair, so undoing it leaves them as written.
    const quint32 tagSize = 200u << 20;
    QTest::newRow("v3 frame claiming more than the tag") << tagbytes::header(3, 0x80, tagSize)
            + title + "APIC" + plain32(0x7FFFFFF0) + QByteArray(2, 0);
    // Unlike the row before, this frame fits in the tag, so it cannot be turned away for its size
    // alone.
    QTest::newRow("v3 frame of 199 MB") << tagbytes::header(3, 0x80, tagSize) + title + "APIC"
            + plain32(199u << 20) + QByteArray(2, 0);
    QTest::newRow("v2.2 frame of 16 MB") << tagbytes::header(2, 0x80, tagSize)
            + frame22("TT2", text(0, "Title")) + "PIC\xFF\xFF\xFF";
}

void TestID3v2::largeDeclaredSizes()
{
    QFETCH(QByteArray, head);
    // 10 bytes of header and 4096 beyond the tag: the tag ends inside the source, so its length is
    // reported and not set to 0.
    LargeSource source(head, (200 << 20) + 10 + 4096);
    // The best of three, so that a busy machine does not decide: work in
    // proportion to the size takes hundreds of milliseconds every time.
    qint64 best = std::numeric_limits<qint64>::max();
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        TID3v2 tag;
        QVERIFY(tag.ReadTagFrom(source));
        best = std::min(best, timer.nsecsElapsed());
        QCOMPARE(tag.TitleText, QByteArray("Title"));
        QCOMPARE(tag.TagLength, int32_t((200 << 20) + 10));
    }
    QVERIFY2(best < 10'000'000, qPrintable(QStringLiteral("%1 ms").arg(best / 1e6)));
}

void TestID3v2::trackNumber_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<int>("number");
    QTest::newRow("5/12") << QByteArray("5/12") << 5;
    // A5 would be hexadecimal only with a prefix; $, 0x and x are the ones accepted below.
    QTest::newRow("A5") << QByteArray("A5") << 0;
    QTest::newRow("07") << QByteArray("07") << 7;
    QTest::newRow("-3") << QByteArray("-3") << -3;
    QTest::newRow("+4/") << QByteArray("+4/") << 4;
    QTest::newRow("$1F") << QByteArray("$1F") << 31;
    QTest::newRow("0x10") << QByteArray("0x10") << 16;
    QTest::newRow("x10") << QByteArray("x10") << 16;
    QTest::newRow("5a") << QByteArray("5a") << 0;
    QTest::newRow("/7") << QByteArray("/7") << 0;
    QTest::newRow("70000 keeps low 16 bits") << QByteArray("70000") << int(int16_t(70000 & 0xFFFF));
    // Too large for 32 bits, so it gives 0 instead of wrapping as 70000 does (70000 - 65536 =
    // 4464).
    QTest::newRow("out of range") << QByteArray("99999999999") << 0;
}

void TestID3v2::trackNumber()
{
    QFETCH(QByteArray, track);
    const QString path = write(tag(3, latin("TRCK", track)) + kAudio);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(path));
    QTEST(int(tag.TrackNumber), "number");
    QCOMPARE(tag.TrackText, track.trimmed());
}

void TestID3v2::otherFields()
{
    const QString path = write(
        tag(3,
            latin("TCOM", "Composer") + latin("TENC", "Encoder") + latin("TCOP", "(C) Us")
                + latin("TLAN", "rus") + frame23("WXXX", text(0, QByteArray("home\0http://x/", 14)))
                + latin("TOPE", "First Artist"))
        + kAudio);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(path));
    QCOMPARE(tag.ComposerText, QByteArray("Composer"));
    QCOMPARE(tag.EncodedByText, QByteArray("Encoder"));
    QCOMPARE(tag.RightsText, QByteArray("(C) Us"));
    QCOMPARE(tag.LanguageText, QByteArray("rus"));
    QCOMPARE(tag.UrlText, QByteArray("http://x/"));
    QCOMPARE(tag.OrigArtistText, QByteArray("First Artist"));

    // The same fields from an iTunes 12 style tag (version 2.2 IDs in a
    // version 3 tag).
    QVERIFY(tag.ReadTagFrom(write(tagbytes::tag(3,
                                      latin("TCM", "Composer") + latin("TEN", "iTunes")
                                          + latin("TCR", "(C) Us") + latin("TOA", "First Artist"))
        + kAudio)));
    QCOMPARE(tag.ComposerText, QByteArray("Composer"));
    QCOMPARE(tag.EncodedByText, QByteArray("iTunes"));
    QCOMPARE(tag.RightsText, QByteArray("(C) Us"));
    QCOMPARE(tag.OrigArtistText, QByteArray("First Artist"));
}

void TestID3v2::secondReadStartsCleared()
{
    const QString first
        = write(tag(3, latin("TIT2", "T") + latin("TRCK", "3") + latin("TCOM", "C")) + kAudio);
    // Without a tag the read still returns true, so stale fields from the first file would look
    // valid.
    const QString second = write(kAudio);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(first));
    QCOMPARE(tag.TrackNumber, int16_t(3));
    QVERIFY(tag.ReadTagFrom(second));
    QVERIFY(!tag.HasTag);
    QCOMPARE(tag.MajorVersion, uint8_t(0));
    QCOMPARE(tag.TagLength, 0);
    QCOMPARE(tag.TrackNumber, int16_t(0));
    QVERIFY(tag.TitleText.isEmpty() && tag.TrackText.isEmpty() && tag.ComposerText.isEmpty());
}

// A v2.4 tag whose extended header claims more than the frame area: the probe
// of frame sizes starts past the end and must find nothing there (a fuzzer
// found it reading a negative count).
void TestID3v2::extendedHeaderPastTheFrames()
{
    // The tag size is 5 and the flags 0x75 include 0x40, while the extended header gives its size
    // as 6. Skipping it puts the start of the frames one byte past their end: 5 - 6 = -1 bytes
    // left.
    const QByteArray bytes = QByteArray::fromHex("494433040075000000050000000601005454090"
                                                 "0e1e1e16600544"
                                                 "14c4200");
    QCOMPARE(bytes.size(), 30);
    auto source = fsys::memoryBytes(bytes);
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(source));
    QVERIFY(tag.HasTag);
    QVERIFY(tag.TitleText.isEmpty() && tag.AlbumText.isEmpty());
}

// Through a path the file is read as memory is, and closed again; the
// picture reaches past the file source's first block.
void TestID3v2::readsFiles()
{
    // The ID3v1 trailer carries another title, V1, so the check for Title also shows that it plays
    // no part here.
    const QByteArray file = tag(3,
                                frame23("APIC", picture(6000)) + latin("TIT2", "Title")
                                    + frame23("TPE1", text(1, utf16le(QStringLiteral("Кино"))))
                                    + latin("TALB", "Album") + latin("TRCK", "3/9"))
        + kAudio + v1Block("V1", "", "", "", "", 1);
    const QString path = write(file);
    QVERIFY(!path.isEmpty());
    const int filesBefore = openFileCount();
    TID3v2 fromFile;
    QVERIFY(fromFile.ReadTagFrom(path));
    QCOMPARE(openFileCount(), filesBefore);
    auto source = fsys::memoryBytes(file);
    TID3v2 fromMemory;
    QVERIFY(fromMemory.ReadTagFrom(source));
    QCOMPARE(fromFile.TitleText, QByteArray("Title"));
    QCOMPARE(fromFile.ArtistText, QStringLiteral("Кино").toUtf8());
    QCOMPARE(fromFile.AlbumText, fromMemory.AlbumText);
    QCOMPARE(fromFile.TrackNumber, int16_t(3));
    QCOMPARE(fromFile.TagLength, fromMemory.TagLength);
}

// Opening a FIFO for reading normally blocks until a writer comes, so a reader that opened it that
// way would hang here. A folder and a missing path have to fail as well, with no descriptor left
// open.
void TestID3v2::notRegularFiles()
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.mp3"));
    QVERIFY(QDir().mkpath(folder));
    const int filesBefore = openFileCount();
    for (const QString &path : { fifo, folder, m_dir.filePath(QStringLiteral("missing.mp3")) }) {
        TID3v2 tag;
        QVERIFY2(!tag.ReadTagFrom(path), qPrintable(path));
        QVERIFY(!tag.HasTag);
    }
    QCOMPARE(openFileCount(), filesBefore);
}

QTEST_GUILESS_MAIN(TestID3v2)
#include "tst_id3v2.moc"
