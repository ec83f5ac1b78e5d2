/*
 * Checks how fsys cuts, joins, shows and trims paths held as raw bytes, and how a shown text is
 * turned back into such a path. Most checks come in pairs: a function ending in _data fills a
 * table of named rows, and the slot it is named after runs once per row and fetches the cells by
 * column name. Column names and types must therefore agree between the two. The slots share no
 * state, so a row can be run alone.
 */
#include "Paths.h"
#include "Trimmed.h"

#include <QtTest>

// Qt Test calls the private slots in the order they are declared and uses those ending in _data
// only to feed their partner. trimmedBytes has no table and runs once.
class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void terms_data();
    void terms();
    void tail_data();
    void tail();
    void displayText_data();
    void displayText();
    void trimmed_data();
    void trimmed();
    void trimmedBytes();
    void pathForText_data();
    void pathForText();
    void namedFolder_data();
    void namedFolder();
};

void TestPaths::terms_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("ext");

    // The cut comes after the last '/', so the folder keeps its separator and folder plus name
    // gives the path again. The extension keeps its dot.
    QTest::newRow("full path") << QByteArray("/in/Rock/a.mp3") << QByteArray("a.mp3")
                               << QByteArray("/in/Rock/") << QByteArray(".mp3");
    // The last dot decides: "a.b.mp3" has the extension ".mp3", not ".b.mp3".
    QTest::newRow("no separator") << QByteArray("a.b.mp3") << QByteArray("a.b.mp3")
                                  << QByteArray("") << QByteArray(".mp3");
    QTest::newRow("colon is ordinary") << QByteArray("/in/C:a.mp3") << QByteArray("C:a.mp3")
                                       << QByteArray("/in/") << QByteArray(".mp3");
    // The last dot of the whole path lies in the folder here, so the extension has to be sought in
    // the name alone.
    QTest::newRow("dot only in folder") << QByteArray("/in.d/readme") << QByteArray("readme")
                                        << QByteArray("/in.d/") << QByteArray("");
    // Repeated separators are not merged: both stay in the folder part.
    QTest::newRow("double separator")
        << QByteArray("//a.ogg") << QByteArray("a.ogg") << QByteArray("//") << QByteArray(".ogg");
    QTest::newRow("trailing separator")
        << QByteArray("/in/") << QByteArray("") << QByteArray("/in/") << QByteArray("");
    // Only the last extension counts, so "a.mp3.seg" is not taken for an ".mp3" file.
    QTest::newRow("companion") << QByteArray("/in/a.mp3.seg") << QByteArray("a.mp3.seg")
                               << QByteArray("/in/") << QByteArray(".seg");
}

void TestPaths::terms()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, ext);
    QCOMPARE(fsys::fileName(path), name);
    QCOMPARE(fsys::folderPart(path), folder);
    QCOMPARE(fsys::extension(path), ext);
    // joinPath adds its separator even after a text that ends in one. The tail rows with "//" rely
    // on entries built that way.
    QCOMPARE(fsys::joinPath("/", "a.mp3"), QByteArray("//a.mp3"));
}

// The tail is what is left of the entry once the scanned text is cut from its front, and it starts
// with '/'. For an entry that is not below the scanned folder, it is '/' and the bare file name.
// The subfolders are the tail without its last '/' and name.
void TestPaths::tail_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("scanned");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("subfolders");

    QTest::newRow("subfolders") << QByteArray("/in/Rock/Live/a.mp3") << QByteArray("/in")
                                << QByteArray("/Rock/Live/a.mp3") << QByteArray("/Rock/Live");
    QTest::newRow("top level") << QByteArray("/in/a.mp3") << QByteArray("/in")
                               << QByteArray("/a.mp3") << QByteArray("");
    // The four bytes "/in/" are cut from "/in//Rock/a.mp3", and the second separator is left to
    // start the tail.
    QTest::newRow("scanned text ends in separator")
        << QByteArray("/in//Rock/a.mp3") << QByteArray("/in/") << QByteArray("/Rock/a.mp3")
        << QByteArray("/Rock");
    QTest::newRow("scanned from root")
        << QByteArray("//a.mp3") << QByteArray("/") << QByteArray("/a.mp3") << QByteArray("");
    QTest::newRow("scanned from empty text")
        << QByteArray("/a.mp3") << QByteArray("") << QByteArray("/a.mp3") << QByteArray("");
    // Only whole folder names count: /in does not contain /inbox.
    QTest::newRow("prefix of a longer folder")
        << QByteArray("/inbox/Rock/a.mp3") << QByteArray("/in") << QByteArray("/a.mp3")
        << QByteArray("");
    QTest::newRow("other folder") << QByteArray("/elsewhere/x/a.mp3") << QByteArray("/in")
                                  << QByteArray("/a.mp3") << QByteArray("");
    // The comparison is by exact bytes, so "/IN" is another folder than "/in" and only the name is
    // left.
    QTest::newRow("case differs") << QByteArray("/IN/Rock/a.mp3") << QByteArray("/in")
                                  << QByteArray("/a.mp3") << QByteArray("");
}

void TestPaths::tail()
{
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, scanned);
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, subfolders);
    QCOMPARE(fsys::sourceRelativeTail(entry, scanned), tail);
    // subfolderPart gets the tail from the table, not the result of the call above.
    QCOMPARE(fsys::subfolderPart(tail), subfolders);
}

// Names from old Windows disks are Windows-1251 bytes; everything that is
// valid UTF-8 stays UTF-8, as the path terms above keep every byte. A path is
// read name by name; a text without separators (a tag text) as a whole.
void TestPaths::displayText_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wholeText"); // eightBitText of the same bytes

    // "Песня", "Рок" and "Живой" in Windows-1251.
    const QByteArray song("\xcf\xe5\xf1\xed\xff");
    // 0xd0 opens a two-byte UTF-8 sequence, but 0xee cannot continue it. The name is thus invalid
    // UTF-8 and is read as Windows-1251.
    const QByteArray rock("\xd0\xee\xea");
    const QByteArray live("\xc6\xe8\xe2\xee\xe9");
    const QByteArray inbox = QStringLiteral("Входящие").toUtf8();

    QTest::newRow("ASCII") << QByteArray("/in/a.mp3") << QStringLiteral("/in/a.mp3")
                           << QStringLiteral("/in/a.mp3");
    QTest::newRow("UTF-8 Cyrillic")
        << QStringLiteral("/in/Песня.mp3").toUtf8() << QStringLiteral("/in/Песня.mp3")
        << QStringLiteral("/in/Песня.mp3");
    QTest::newRow("Windows-1251 Cyrillic")
        << QByteArray("/in/\xcf\xe5\xf1\xed\xff \xb8\xa8.mp3") << QStringLiteral("/in/Песня ёЁ.mp3")
        << QStringLiteral("/in/Песня ёЁ.mp3");
    // The song's bytes make the text as a whole invalid UTF-8, so eightBitText reads the folder as
    // Windows-1251 too: "В", bytes D0 92, becomes "Р’". displayText judges each name alone and
    // keeps the folder readable.
    QTest::newRow("Windows-1251 name under a UTF-8 folder")
        << "/home/u/" + inbox + '/' + song + ".mp3" << QStringLiteral("/home/u/Входящие/Песня.mp3")
        << QStringLiteral("/home/u/Р’С…РѕРґСЏС‰РёРµ/Песня.mp3");
    // The reverse case: the folder spoils the whole text, and "ж", bytes D0 B6, becomes "Р¶".
    QTest::newRow("UTF-8 name under a Windows-1251 folder")
        << '/' + rock + '/' + QStringLiteral("ж.mp3").toUtf8() << QStringLiteral("/Рок/ж.mp3")
        << QStringLiteral("/Рок/Р¶.mp3");
    QTest::newRow("nested, alternating")
        << "/home/" + inbox + '/' + rock + '/' + QStringLiteral("Джаз").toUtf8() + '/' + live + '/'
            + song + ".mp3"
        << QStringLiteral("/home/Входящие/Рок/Джаз/Живой/Песня.mp3")
        << QStringLiteral("/home/Р’С…РѕРґСЏС‰РёРµ/Рок/Р”Р¶Р°Р·/Живой/Песня.mp3");
    QTest::newRow("empty names and a trailing separator")
        << "//" + rock + "//" << QStringLiteral("//Рок//") << QStringLiteral("//Рок//");
    // 0x96 can only continue a UTF-8 sequence, never start one, so the text is read as
    // Windows-1251.
    QTest::newRow("Windows-1251 punctuation and Ukrainian letters")
        << QByteArray("\x96\x85\xb9\xaa\xba\xaf\xbf\xb2\xb3\xa5\xb4\x80")
        << QStringLiteral("–…№ЄєЇїІіҐґЂ") << QStringLiteral("–…№ЄєЇїІіҐґЂ");
    // 0x98 is unassigned in Windows-1251 as well, so it shows as the replacement character U+FFFD.
    QTest::newRow("byte valid in no code page")
        << QByteArray("/in/\x98.mp3") << QStringLiteral("/in/\uFFFD.mp3")
        << QStringLiteral("/in/\uFFFD.mp3");
    // A lead byte without its second byte is not valid UTF-8. Read as Windows-1251, 0xd0 is the
    // letter "Р".
    QTest::newRow("UTF-8 cut short")
        << QByteArray("\xd0") << QStringLiteral("Р") << QStringLiteral("Р");
    QTest::newRow("empty") << QByteArray() << QString() << QString();
    // Control characters in a name show as their pictures, never cut the
    // line or vanish; a tag text keeps them (the tag panel trims its ends).
    QTest::newRow("line feed, carriage return, tab, DEL")
        << QByteArray("/in/a\nb/c\rd\t\x7f.mp3")
        << QStringLiteral("/in/a\u240Ab/c\u240Dd\u2409\u2421.mp3")
        << QStringLiteral("/in/a\nb/c\rd\t\x7f.mp3");
    // The picture of a control character is U+2400 plus its code: 0x01 gives U+2401 and 0x0A gives
    // U+240A. DEL (0x7F) is the exception with U+2421.
    QTest::newRow("control characters in a Windows-1251 name") << "/\x01" + song
            + "\n" << QStringLiteral("/\u2401Песня\u240A") << QStringLiteral("/\x01Песня\n");
}

void TestPaths::displayText()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, text);
    QFETCH(QString, wholeText);
    QCOMPARE(fsys::displayText(path), text);
    QCOMPARE(fsys::eightBitText(path), wholeText);
    // The shown text of a file name is the end of the shown text of its path.
    const QString name = fsys::displayText(fsys::fileName(path));
    // This holds because names are decoded separately. With eightBitText the row "UTF-8 name under
    // a Windows-1251 folder" would break it: the path ends in "Р¶.mp3", the name alone reads
    // "ж.mp3".
    QCOMPARE(text.mid(text.size() - name.size()), name);
    // The path terms work on the bytes and never touch what they keep.
    const QByteArray joined = fsys::joinPath(path, "x");
    QCOMPARE(fsys::folderPart(joined), path + '/');
    // Without a separator lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
    QCOMPARE(fsys::fileName(fsys::joinPath("/in", path.mid(path.lastIndexOf('/') + 1))),
        path.mid(path.lastIndexOf('/') + 1));
}

// The one trimming rule, on text and on bytes alike.
void TestPaths::trimmed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Everything up to and including the space (0x20) goes from both ends. Qt Test stores a plain
    // literal in a QString column as a QString.
    QTest::newRow("blanks and controls") << QStringLiteral(" \t\x01Song\x1f\r\n ") << "Song";
    QTest::newRow("inside stays") << QStringLiteral("  The  Band ") << "The  Band";
    QTest::newRow("zero bytes of a tag field")
        << QString(QStringLiteral("Ab c") + QChar(0) + QChar(0)) << "Ab c";
    // The expected text is built from parts because a plain literal would end at its zero. The
    // result must keep all three characters.
    QTest::newRow("zero inside stays")
        << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B "))
        << QString(QStringLiteral("A") + QChar(0) + QStringLiteral("B"));
    // U+00A0 lies above the trimmed range, whereas QString::trimmed would remove it.
    QTest::newRow("non-breaking space stays") << QStringLiteral("\u00a0x\u00a0") << "\u00a0x\u00a0";
    QTest::newRow("Cyrillic") << QStringLiteral("\x02 Ёлка ") << QStringLiteral("Ёлка");
    QTest::newRow("only blanks") << QStringLiteral(" \t \x02") << "";
    QTest::newRow("a zero and a space") << QString(QString(QChar(0)) + u' ') << "";
    QTest::newRow("empty") << QString() << "";
}

void TestPaths::trimmed()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(fsys::trimmed(text), expected);
    // Both forms can agree because the trimmed characters are single bytes in UTF-8 and never
    // occur inside a longer sequence.
    QCOMPARE(fsys::trimmed(text.toUtf8()), expected.toUtf8());
}

// Bytes above 127 (Windows-1251 letters, UTF-8 sequences) are never blanks,
// however char is signed.
void TestPaths::trimmedBytes()
{
    // The length 6 is given so that the final zero belongs to the data. It is trimmed, while 0xFF
    // before it stays.
    QCOMPARE(fsys::trimmed(QByteArray("\x01\xCF\xF0 \xFF\0", 6)), QByteArray("\xCF\xF0 \xFF"));
    // Where char is signed, 0x80 is -128, and a plain comparison with the space would trim it.
    QCOMPARE(fsys::trimmed(QByteArray("\x80")), QByteArray("\x80"));
}

// The way back from a shown text to a path: a known path comes back byte for
// byte while its text is unchanged; an edited text is its UTF-8 bytes.
void TestPaths::pathForText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("known");
    QTest::addColumn<QByteArray>("path");

    const QByteArray mixed = "/home/" + QStringLiteral("Входящие").toUtf8() + "/\xd0\xee\xea";
    // Encoding the text would write "Рок" as UTF-8, which names a different folder on disk. The
    // known bytes have to come back instead.
    QTest::newRow("unchanged text of a mixed path")
        << QStringLiteral("/home/Входящие/Рок") << mixed << mixed;
    // One edit gives up the known bytes altogether: "Рок" is encoded as UTF-8 too, though it was
    // not touched.
    QTest::newRow("edited text") << QStringLiteral("/home/Входящие/Рок/new") << mixed
                                 << QStringLiteral("/home/Входящие/Рок/new").toUtf8();
    // The same text typed for a UTF-8 path is not the known Windows-1251 one.
    QTest::newRow("no known path") << QStringLiteral("/home/Входящие/Рок") << QByteArray()
                                   << QStringLiteral("/home/Входящие/Рок").toUtf8();
    // U+FFFD encodes as EF BF BD, so the byte 0x98 can only come from the known path.
    QTest::newRow("invalid byte kept")
        << QStringLiteral("/in/\uFFFD") << QByteArray("/in/\x98") << QByteArray("/in/\x98");
    QTest::newRow("empty") << QString() << QByteArray() << QByteArray();
}

void TestPaths::pathForText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, known);
    // QTEST compares with the cell of the named column, so "path" needs no QFETCH.
    QTEST(fsys::pathForText(text, known), "path");
}

// A text that starts with '/' comes back unchanged; the others give an empty result.
void TestPaths::namedFolder_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");

    const QByteArray rock = "/music/\xd0\xee\xea"; // Windows-1251, kept as it is
    QTest::newRow("absolute") << rock << rock;
    QTest::newRow("root") << QByteArray("/") << QByteArray("/");
    QTest::newRow("ends in separator") << QByteArray("/music/") << QByteArray("/music/");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("design text EDelDir") << QByteArray("EDelDir") << QByteArray();
    QTest::newRow("design text EDirTo") << QByteArray("EDirTo") << QByteArray();
    // A relative text would depend on the current directory, so it names no folder.
    QTest::newRow("dot") << QByteArray("./music") << QByteArray();
    QTest::newRow("tilde is no home folder") << QByteArray("~/music") << QByteArray();
    // The text is not trimmed first: it starts with a blank, not with '/'.
    QTest::newRow("leading blank") << QByteArray(" /music") << QByteArray();
}

void TestPaths::namedFolder()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QCOMPARE(fsys::namedFolder(path), folder);
}

// The tests need no widgets, so this main runs without a display. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
