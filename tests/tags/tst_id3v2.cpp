#include "ID3v2.h"
#include "TagBytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tagbytes;

namespace {

const QByteArray kAudio(400, '\x55');

QByteArray latin(const char *id, const QByteArray &s)
{
    return frame23(id, text(0, s));
}

} // namespace

class TestID3v2 : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void texts_data();
    void texts();
    void trackNumber_data();
    void trackNumber();
    void otherFields();
    void secondReadStartsCleared();
    void notRegularFiles();

private:
    QString write(const QByteArray &bytes);
    QTemporaryDir m_dir;
    int m_serial = 0;
};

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
    QTest::newRow("9 bytes") << QByteArray("ID3\x03\0\0\0\0", 9) << false << false << 0 << 0
                             << QByteArray();
    QTest::newRow("no ID3") << QByteArray("RIFF") + kAudio << true << false << 0 << 0
                            << QByteArray();
    QTest::newRow("version 5") << tag(5, title) + kAudio << true << true << 5
                               << 10 + title.size() + 16 << QByteArray();
    QTest::newRow("size 0,0,2,1") << QByteArray("ID3\x03\0\0\0\0\x02\x01", 10) + kAudio << true
                                  << true << 3 << 267 << QByteArray();
    QTest::newRow("size 0,0,2,1 with footer")
        << QByteArray("ID3\x04\0\x10\0\0\x02\x01", 10) + kAudio << true << true << 4 << 277
        << QByteArray();
    QTest::newRow("size byte 0x80 enters whole") << QByteArray("ID3\x03\0\0\0\0\0\x80", 10) + kAudio
                                                 << true << true << 3 << 138 << QByteArray();
    QByteArray longTag = tagbytes::header(3, 0, 3990) + title;
    longTag += QByteArray(3000 - longTag.size(), 0);
    QTest::newRow("tag longer than file") << longTag << true << true << 3 << 0 << QByteArray();
    const QByteArray exact = tag(3, title, 0, 0);
    QTest::newRow("tag as long as the file")
        << exact << true << true << 3 << int(exact.size()) << QByteArray("Song");
}

void TestID3v2::header()
{
    QFETCH(QByteArray, file);
    const QString path = write(file);
    QVERIFY(!path.isEmpty());
    TID3v2 tag;
    QTEST(tag.ReadTagFrom(path), "result");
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
    QTest::newRow("TOAL when TALB empty")
        << tag(3, latin("TALB", "  ") + latin("TOAL", "Original")) + kAudio << none << none
        << QByteArray("Original") << none << none << none;
    QTest::newRow("two TPE1: the later, empty one wins")
        << tag(3, latin("TPE1", "First") + frame23("TPE1", QByteArray(1, 0))) + kAudio << none
        << none << none << none << none << none;
    QTest::newRow("two TPE1: the later wins")
        << tag(3, latin("TPE1", "First") + latin("TPE1", "Second")) + kAudio << none
        << QByteArray("Second") << none << none << none << none;
    QTest::newRow("TDRC when TYER missing")
        << tag(4, frame24("TDRC", text(0, "2004-05-01"))) + kAudio << none << none << none
        << QByteArray("2004") << none << none;
    QTest::newRow("TYER before TDRC")
        << tag(3, latin("TDRC", "2004-05-01") + latin("TYER", "1987")) + kAudio << none << none
        << none << QByteArray("1987") << none << none;
    QTest::newRow("TCON (17)Rock") << tag(3, latin("TCON", "(17)Rock")) + kAudio << none << none
                                   << none << none << QByteArray("Rock") << none;
    QTest::newRow("TCON (17)") << tag(3, latin("TCON", "(17)")) + kAudio << none << none << none
                               << none << none << none;
    QTest::newRow("TCON 17") << tag(3, latin("TCON", "17")) + kAudio << none << none << none << none
                             << QByteArray("17") << none;
    QTest::newRow("TCON (17) Rock") << tag(3, latin("TCON", "(17) Rock")) + kAudio << none << none
                                    << none << none << QByteArray(" Rock") << none;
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
    QTest::newRow("v4 compressed and encrypted frames passed over")
        << tag(4,
               frame24("TIT2", text(0, "Packed"), 0x08 | 0x01)
                   + frame24("TPE1", text(0, "Secret"), 0x04) + frame24("TALB", text(0, "Open")))
            + kAudio
        << none << none << QByteArray("Open") << none << none << none;
    QTest::newRow("v4 data-length indicator skipped")
        << tag(4, frame24("TIT2", syncSafe(6) + text(3, "Title"), 0x01)) + kAudio
        << QByteArray("Title") << none << none << none << none << none;
    // Mended: the extended header is skipped by its own size.
    QTest::newRow("v3 extended header")
        << tag(3, plain32(6) + QByteArray(6, 0) + latin("TIT2", "After"), 0x40) + kAudio
        << QByteArray("After") << none << none << none << none << none;
    QTest::newRow("v3 extended header with CRC")
        << tag(3,
               plain32(10) + QByteArray("\x80\0\0\0\0\0\x12\x34\x56\x78", 10)
                   + latin("TIT2", "After"),
               0x40)
            + kAudio
        << QByteArray("After") << none << none << none << none << none;
    QTest::newRow("v4 extended header")
        << tag(4, syncSafe(6) + QByteArray("\x01\0", 2) + frame24("TIT2", text(3, "After")), 0x40)
            + kAudio
        << QByteArray("After") << none << none << none << none << none;
    // Mended: unsynchronisation is undone, over the whole tag in version 3
    // and 2, frame by frame in version 4.
    {
        const QByteArray frames = frame23("TIT2", text(1, utf16le(privet)))
            + frame23("TPE1", text(1, utf16le(QStringLiteral("ÿÿ x")))) + latin("TALB", "\xFF\xE0");
        QTest::newRow("v3 whole tag unsynchronised")
            << tag(3, unsynchronise(frames), 0x80) + kAudio << privetUtf8 << QByteArray("x")
            << QByteArray("\xFF\xE0") << none << none << none;
        const QByteArray frames22
            = frame22("TT2", text(1, utf16le(privet))) + frame22("TP1", text(0, "\xFF\xFF\xFF"));
        QTest::newRow("v2 whole tag unsynchronised")
            << tag(2, unsynchronise(frames22), 0x80) + kAudio << privetUtf8
            << QByteArray("\xFF\xFF\xFF") << none << none << none << none;
        QTest::newRow("v4 frame unsynchronised")
            << tag(4,
                   frame24("TIT2", unsynchronise(text(1, utf16le(privet))), 0x02)
                       + frame24("TPE1", text(0, "A")))
                + kAudio
            << privetUtf8 << QByteArray("A") << none << none << none << none;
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
    QTest::newRow("v2.2 ignores four-letter IDs") << tag(2, frame23("TIT2", text(0, "T"))) + kAudio
                                                  << none << none << none << none << none << none;
    QTest::newRow("8-bit text capped at 499")
        << tag(3, latin("TIT2", QByteArray(600, 'b'))) + kAudio << QByteArray(499, 'b') << none
        << none << none << none << none;
    QTest::newRow("16-bit text capped at 249 characters")
        << tag(3, frame23("TIT2", text(1, utf16le(QString(400, QChar(u'ж')), false)))) + kAudio
        << QString(249, QChar(u'ж')).toUtf8() << none << none << none << none << none;
    QTest::newRow("large frame skipped, next one read")
        << tag(3, frame23("APIC", QByteArray(5000, '\xFF')) + latin("TIT2", "After")) + kAudio
        << QByteArray("After") << none << none << none << none << none;
    QTest::newRow("frame beyond the file keeps earlier frames")
        << tagbytes::header(3, 0, quint32(latin("TIT2", "Kept").size() + 13))
            + latin("TIT2", "Kept") + QByteArray("TPE1\0\x10\0\0\0\0abc", 13)
        << QByteArray("Kept") << none << none << none << none << none;
}

void TestID3v2::texts()
{
    QFETCH(QByteArray, file);
    const QString path = write(file);
    QVERIFY(!path.isEmpty());
    const int filesBefore = openFileCount();
    TID3v2 tag;
    QVERIFY(tag.ReadTagFrom(path));
    QCOMPARE(openFileCount(), filesBefore);
    QVERIFY(tag.HasTag);
    QTEST(tag.TitleText, "title");
    QTEST(tag.ArtistText, "artist");
    QTEST(tag.AlbumText, "album");
    QTEST(tag.YearText, "year");
    QTEST(tag.GenreText, "genre");
    QTEST(tag.CommentText, "comment");
}

void TestID3v2::trackNumber_data()
{
    QTest::addColumn<QByteArray>("track");
    QTest::addColumn<int>("number");
    QTest::newRow("5/12") << QByteArray("5/12") << 5;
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
}

void TestID3v2::secondReadStartsCleared()
{
    const QString first
        = write(tag(3, latin("TIT2", "T") + latin("TRCK", "3") + latin("TCOM", "C")) + kAudio);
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
