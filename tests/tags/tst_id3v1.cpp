/*
 * Checks TID3v1, the reader of the 128-byte trailer, against trailers made by v1Block. The rows of
 * readTag go through an in-memory source, while the last two tests go through real paths in a
 * temporary folder, where they also compare the count of open descriptors before and after. The
 * rows separate two outcomes: a false result for input too short to hold a trailer, and a true
 * result with HasTag false for a file that merely has no tag.
 */
#include "Bytes.h"
#include "ID3v1.h"
#include "TagBytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tagbytes;

class TestID3v1 : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot ending in _data first to fill the table, then runs the slot of the same
    // name once per row.
    void readTag_data();
    void readTag();
    void genreName_data();
    void genreName();
    void secondReadStartsCleared();
    void notRegularFiles();

private:
    QTemporaryDir m_dir;
};

void TestID3v1::readTag_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("hasTag");
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("year");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("genre");

    const QByteArray audio(300, 'x');
    // 8 + 20 + 2 = 30 bytes, the full comment field at 97 to 126. Indexes 28 and 29 therefore land
    // on trailer bytes 125 and 126, which decide between v1.0 and v1.1 in the rows below.
    QByteArray comment30 = QByteArray("Nice one") + QByteArray(20, ' ') + "AB";

    // One byte short of a trailer, so the read fails; the fields still hold their cleared values,
    // version 1 and genre 255.
    QTest::newRow("127 bytes") << QByteArray(127, 'T') << false << false << 1 << QByteArray()
                               << QByteArray() << QByteArray() << 0 << 255;
    QTest::newRow("no TAG") << audio + QByteArray(128, 'x') << true << false << 1 << QByteArray()
                            << QByteArray() << QByteArray() << 0 << 255;
    QByteArray lower = v1Block("Title", "", "", "2001", "", 17);
    lower.replace(0, 3, "tag");
    QTest::newRow("lower-case tag") << audio + lower << true << false << 1 << QByteArray()
                                    << QByteArray() << QByteArray() << 0 << 255;
    // The trailer is the whole file, so it starts at offset 0. The trailing space of the title
    // goes, the two leading ones stay.
    QTest::newRow("exactly 128 bytes")
        << v1Block("  Title ", "A", "B", "2001", "Text", 17) << true << true << 1
        << QByteArray("  Title") << QByteArray("2001") << QByteArray("Text") << 0 << 17;
    QTest::newRow("30-byte comment, 125 and 126 zero")
        << audio + v1Block("T", "", "", "", "Comment", 0) << true << true << 1 << QByteArray("T")
        << QByteArray() << QByteArray("Comment") << 0 << 0;
    QTest::newRow("30-byte comment runs to its end")
        << audio + v1Block("T", "", "", "", "123456789012345678901234567890", 1) << true << true
        << 1 << QByteArray("T") << QByteArray() << QByteArray("123456789012345678901234567890") << 0
        << 1;
    // A space before a non-space byte also counts as v1.1: 'A' is 65, the expected track, and the
    // comment ends before both bytes.
    QByteArray spaceA = comment30;
    spaceA[28] = ' ';
    spaceA[29] = 'A';
    QTest::newRow("125 space, 126 A: v1.1")
        << audio + v1Block("T", "", "", "", spaceA, 2) << true << true << 2 << QByteArray("T")
        << QByteArray() << QByteArray("Nice one") << 65 << 2;
    QByteArray spaces = comment30;
    spaces[28] = ' ';
    spaces[29] = ' ';
    QTest::newRow("125 and 126 spaces: v1.0")
        << audio + v1Block("T", "", "", "", spaces, 3) << true << true << 1 << QByteArray("T")
        << QByteArray() << QByteArray("Nice one") << 0 << 3;
    // 2 + 26 + 1 + 1 = 30, so the 7 sits at byte 126.
    QByteArray zeroSeven = QByteArray("Hi") + QByteArray(26, 0) + char(0) + char(7);
    QTest::newRow("125 zero, 126 seven: v1.1")
        << audio + v1Block("T", "", "", "", zeroSeven, 4) << true << true << 2 << QByteArray("T")
        << QByteArray() << QByteArray("Hi") << 7 << 4;
    // The length 5 is given because a plain literal would end at its zero byte.
    QTest::newRow("zero inside the title stays")
        << audio + v1Block(QByteArray("AB\0CD", 5), "", "", "", "", 5) << true << true << 1
        << QByteArray("AB\0CD", 5) << QByteArray() << QByteArray() << 0 << 5;
    QTest::newRow("year of spaces")
        << audio + v1Block("T", "", "", "    ", "", 6) << true << true << 1 << QByteArray("T")
        << QByteArray() << QByteArray() << 0 << 6;
    QTest::newRow("control bytes trimmed at the end")
        << audio + v1Block("Title\t\r\n\x01", "", "", "", "", 7) << true << true << 1
        << QByteArray("Title") << QByteArray() << QByteArray() << 0 << 7;
    QTest::newRow("Windows-1251 bytes kept")
        << audio + v1Block("\xCF\xF0\xE8\xE2\xE5\xF2", "", "", "", "", 8) << true << true << 1
        << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << QByteArray() << QByteArray() << 0 << 8;
}

void TestID3v1::readTag()
{
    QFETCH(QByteArray, file);
    auto source = fsys::memoryBytes(file);
    TID3v1 tag;
    QTEST(tag.ReadTagFrom(source), "result");
    QTEST(tag.HasTag, "hasTag");
    QTEST(int(tag.VersionCode), "version");
    QTEST(tag.TitleText, "title");
    QTEST(tag.YearText, "year");
    QTEST(tag.CommentText, "comment");
    QTEST(int(tag.TrackNumber), "track");
    QTEST(int(tag.GenreCode), "genre");
    // Only the 128-byte row sets artist and album, so the title picks that row out.
    if (tag.HasTag && tag.TitleText == "  Title") {
        QCOMPARE(tag.ArtistText, QByteArray("A"));
        QCOMPARE(tag.AlbumText, QByteArray("B"));
    }
}

void TestID3v1::genreName_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("0") << 0 << QByteArray("Blues");
    QTest::newRow("67") << 67 << QByteArray("Psychadelic");
    QTest::newRow("92") << 92 << QByteArray("Progessive Rock");
    QTest::newRow("133") << 133 << QByteArray("Negerpunk");
    QTest::newRow("147") << 147 << QByteArray("Synthpop");
    // 147 still has a name and 148 has none, which pins the end of the list; 255 is what a cleared
    // tag holds.
    QTest::newRow("148") << 148 << QByteArray();
    QTest::newRow("255") << 255 << QByteArray();
}

void TestID3v1::genreName()
{
    QFETCH(int, code);
    TID3v1 tag;
    tag.GenreCode = uint8_t(code);
    QTEST(tag.GenreName(), "name");
}

// One object reads both files, so whatever the first left behind would show after the second. The
// second has no trailer and yet reads as true, so clearing cannot hang on failure.
void TestID3v1::secondReadStartsCleared()
{
    const QString first = m_dir.filePath(QStringLiteral("first.mp3"));
    const QString second = m_dir.filePath(QStringLiteral("second.mp3"));
    QByteArray comment = QByteArray("C") + QByteArray(27, 0) + char(0) + char(9);
    QVERIFY(writeFile(
        first, QByteArray(200, 'x') + v1Block("One", "Two", "Three", "1999", comment, 9)));
    QVERIFY(writeFile(second, QByteArray(200, 'x')));

    const int filesBefore = openFileCount();
    TID3v1 tag;
    QVERIFY(tag.ReadTagFrom(first));
    QCOMPARE(tag.TrackNumber, uint8_t(9));
    QCOMPARE(tag.TitleText, QByteArray("One"));
    QVERIFY(tag.ReadTagFrom(second));
    QCOMPARE(openFileCount(), filesBefore);
    QVERIFY(!tag.HasTag);
    QCOMPARE(tag.VersionCode, uint8_t(1));
    QVERIFY(tag.TitleText.isEmpty() && tag.ArtistText.isEmpty() && tag.AlbumText.isEmpty());
    QVERIFY(tag.YearText.isEmpty() && tag.CommentText.isEmpty());
    QCOMPARE(tag.TrackNumber, uint8_t(0));
    QCOMPARE(tag.GenreCode, uint8_t(255));
}

// Only regular files are read; a pipe named like an audio file must not make
// the reader wait for a writer.
void TestID3v1::notRegularFiles()
{
    const QString fifo = m_dir.filePath(QStringLiteral("pipe.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir.filePath(QStringLiteral("folder.mp3"));
    QVERIFY(QDir().mkpath(folder));

    // Counted after the FIFO and folder exist, so that only the reads can change the number.
    const int filesBefore = openFileCount();
    for (const QString &path : { fifo, folder, m_dir.filePath(QStringLiteral("missing.mp3")) }) {
        TID3v1 tag;
        QVERIFY2(!tag.ReadTagFrom(path), qPrintable(path));
        QVERIFY(!tag.HasTag);
    }
    QCOMPARE(openFileCount(), filesBefore);
}

QTEST_GUILESS_MAIN(TestID3v1)
#include "tst_id3v1.moc"
