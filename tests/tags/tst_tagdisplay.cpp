/*
 * Checks which tag texts a TFormAF shows and remembers for the file selected in its list. A test
 * writes a file built from ID3v2 frames, filler audio and an ID3v1 block into a temporary folder,
 * selects it, calls ShowTagsV2 or LBFilesClick, and compares the resulting texts. Form and folder
 * are made anew for each data row, so rows share no state.
 */
#include "Main.h"
#include "TagBytes.h"

#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tagbytes;

namespace {

// Filler without a tag marker. Its 300 bytes exceed the 128 that an ID3v1 block takes at the end
// of a file, so a search for one there meets only filler.
const QByteArray kAudio(300, '\x55');

QByteArray latin(const char *id, const QByteArray &s)
{
    return frame23(id, text(0, s));
}

// The expected lists in showTags_data follow this order. The texts include the captions, so an
// empty title still reads as its caption and two spaces.
QStringList labels(const TFormAF &form)
{
    return { form.LTitle->text(), form.LArtist->text(), form.LAlbum->text(), form.LYear->text(),
        form.LComment->text(), form.LGenre->text() };
}

QStringList remembered(const TFormAF &form)
{
    return { form.TagTitle, form.TagArtist, form.TagAlbum, form.TagYear };
}

} // namespace

class TestTagDisplay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void showTags_data();
    void showTags();
    void keepsLabelsWithoutFile();
    void clickByExtension_data();
    void clickByExtension();

private:
    // Puts the file into the list alone and selects it.
    void selectOnly(const QString &path);
    QTemporaryDir *m_dir = nullptr;
    TFormAF *m_form = nullptr;
};

void TestTagDisplay::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_form = new TFormAF(m_dir->path());
    QVERIFY(!m_form->startupFailed());
}

// The form goes before the folder it was given, since deleting the QTemporaryDir removes the
// folder from disk. The null values keep an init that stops early from leaving a stale pointer for
// the next delete.
void TestTagDisplay::cleanup()
{
    delete m_form;
    m_form = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

void TestTagDisplay::selectOnly(const QString &path)
{
    // clear() deletes the old entries and addItem hands the new one to the list, so nothing here
    // needs a delete.
    m_form->LBFiles->clear();
    // An entry shows its path and holds the path's bytes, as a scan makes it.
    auto *entry = new QListWidgetItem(path);
    entry->setData(TFormAF::kPathRole, QFile::encodeName(path));
    m_form->LBFiles->addItem(entry);
    m_form->setListIndex(0);
    QCOMPARE(m_form->selectedPath(), QFile::encodeName(path));
}

void TestTagDisplay::showTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("remembered");

    const QByteArray v1 = v1Block("V1 Title", "V1 Artist", "V1 Album", "1970", "V1 note", 17);

    // The file also has a full ID3v1 block, yet artist to genre stay empty: once ID3v2 gives a
    // title, nothing is filled in from ID3v1.
    QTest::newRow("ID3v2 title only")
        << "a.mp3" << tag(3, latin("TIT2", "Only Title")) + kAudio + v1
        << QStringList { "Title  Only Title", "Artist  ", "Album  ", "Year  ", "Comment  ",
               "Genre  " }
        << QStringList { "Only Title", "", "", "" };
    // Mixes UTF-8 (3), UTF-16 (1) and Latin-1 (0) in one tag. The date is cut to its year, and
    // "(8)Jazz" shows just the name. The explicit length keeps the comment's zero byte: "eng", the
    // zero ending an empty description, and "Note" make 3 + 1 + 4 = 8.
    QTest::newRow("ID3v2 all six")
        << "b.mp3"
        << tag(4,
               frame24("TIT2", text(3, "Т")) + frame24("TPE1", text(1, utf16le("Я")))
                   + frame24("TALB", text(0, "Al")) + frame24("TDRC", text(0, "2001-02-03"))
                   + frame24("COMM", text(0, QByteArray("eng\0Note", 8)))
                   + frame24("TCON", text(0, "(8)Jazz")))
            + kAudio
        << QStringList { "Title  Т", "Artist  Я", "Album  Al", "Year  2001", "Comment  Note",
               "Genre  Jazz" }
        << QStringList { "Т", "Я", "Al", "2001" };
    // A comment and a genre alone do not make ID3v2 win. All six labels come from ID3v1, so "Pop"
    // gives way to genre 17, "Rock".
    QTest::newRow("comment and genre only: ID3v1 shown")
        << "c.mp3"
        << tag(3, frame23("COMM", text(0, QByteArray("eng\0V2 note", 11))) + latin("TCON", "Pop"))
            + kAudio + v1
        << QStringList { "Title  V1 Title", "Artist  V1 Artist", "Album  V1 Album", "Year  1970",
               "Comment  v1  V1 note", "Genre  Rock" }
        << QStringList { "V1 Title", "V1 Artist", "V1 Album", "1970" };
    // The v1 mark in the comment label appears even when there is no ID3v1 block to read.
    QTest::newRow("no tags at all")
        << "d.mp3" << kAudio
        << QStringList { "Title  ", "Artist  ", "Album  ", "Year  ", "Comment  v1  ", "Genre  " }
        << QStringList { "", "", "", "" };
    QTest::newRow("blank ID3v2 texts: ID3v1 shown")
        << "e.mp3"
        << tag(3,
               latin("TIT2", "   ") + latin("TPE1", " \t ") + latin("TALB", " ")
                   + latin("TYER", "    "))
            + kAudio + v1
        << QStringList { "Title  V1 Title", "Artist  V1 Artist", "Album  V1 Album", "Year  1970",
               "Comment  v1  V1 note", "Genre  Rock" }
        << QStringList { "V1 Title", "V1 Artist", "V1 Album", "1970" };
    // Genre 148 gives an empty label. The title bytes are not valid UTF-8, so they are read as
    // Windows-1251.
    QTest::newRow("ID3v1 genre 148 and Windows-1251 text")
        << "f.mp3" << kAudio + v1Block("\xCF\xF0\xE8\xE2\xE5\xF2", "", "", "", "", 148)
        << QStringList { "Title  Привет", "Artist  ", "Album  ", "Year  ", "Comment  v1  ",
               "Genre  " }
        << QStringList { "Привет", "", "", "" };
    // Thirty bytes fill a text field with no ending zero, so reading must stop at the field's
    // width. Genre 0 is a real entry, Blues, and not a sign of none.
    QTest::newRow("ID3v1 fields of full width are not cut")
        << "g.mp3"
        << kAudio
            + v1Block(QByteArray(30, 't'), QByteArray(30, 'a'), QByteArray(30, 'l'), "1999",
                QByteArray(30, 'c'), 0)
        << QStringList { "Title  " + QString(30, 't'), "Artist  " + QString(30, 'a'),
               "Album  " + QString(30, 'l'), "Year  1999", "Comment  v1  " + QString(30, 'c'),
               "Genre  Blues" }
        << QStringList { QString(30, 't'), QString(30, 'a'), QString(30, 'l'), "1999" };
    QTest::newRow("ID3v1 UTF-8 text") << "h.mp3" << kAudio + v1Block("Ёлка", "", "", "", "", 255)
                                      << QStringList { "Title  Ёлка", "Artist  ", "Album  ",
                                             "Year  ", "Comment  v1  ", "Genre  " }
                                      << QStringList { "Ёлка", "", "", "" };
    QTest::newRow("markup shown as text")
        << "j.mp3"
        << tag(3, latin("TIT2", "<b>Bold</b>") + latin("TPE1", "<img src=\"x.png\">")) + kAudio
        << QStringList { "Title  <b>Bold</b>", "Artist  <img src=\"x.png\">", "Album  ", "Year  ",
               "Comment  ", "Genre  " }
        << QStringList { "<b>Bold</b>", "<img src=\"x.png\">", "", "" };
    QTest::newRow("wav without tags")
        << "i.wav" << QByteArray("RIFF") + kAudio
        << QStringList { "Title  ", "Artist  ", "Album  ", "Year  ", "Comment  v1  ", "Genre  " }
        << QStringList { "", "", "", "" };
}

void TestTagDisplay::showTags()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, file);
    const QString path = m_dir->filePath(name);
    QVERIFY(writeFile(path, file));
    selectOnly(path);
    // Makes the empty expectations count: a row without a title passes only if the call overwrites
    // this value.
    m_form->TagTitle = QStringLiteral("stale");
    m_form->LComment->setText(QStringLiteral("stale"));

    // Counted after the file is written and selected, so a difference means ShowTagsV2 left a file
    // open.
    const int filesBefore = openFileCount();
    m_form->ShowTagsV2();
    QCOMPARE(openFileCount(), filesBefore);
    QTEST(labels(*m_form), "labels");
    QTEST(remembered(*m_form), "remembered");
    // QLabel's default AutoText could render the markup row as rich text while text() still
    // returned the raw string, so the format needs its own check.
    for (const QLabel *label : { m_form->LTitle, m_form->LArtist, m_form->LAlbum, m_form->LYear,
             m_form->LComment, m_form->LGenre })
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// An empty list, no selection or a vanished file change nothing.
void TestTagDisplay::keepsLabelsWithoutFile()
{
    const QString path = m_dir->filePath(QStringLiteral("x.mp3"));
    QVERIFY(writeFile(path, tag(3, latin("TIT2", "Shown") + latin("TPE1", "Artist")) + kAudio));
    selectOnly(path);
    m_form->ShowTagsV2();
    const QStringList shown = labels(*m_form);
    const QStringList kept = remembered(*m_form);
    // Guards the comparisons below: had nothing been shown, they would match empty against empty.
    QCOMPARE(kept.first(), QStringLiteral("Shown"));

    m_form->setListIndex(-1);
    m_form->ShowTagsV2();
    m_form->LBFilesClick();
    QCOMPARE(labels(*m_form), shown);

    const QString fifo = m_dir->filePath(QStringLiteral("pipe.mp3"));
    // Opening a pipe for reading normally blocks until a writer appears, so an attempt to read
    // this one could hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_dir->filePath(QStringLiteral("folder.mp3"));
    QVERIFY(QDir().mkpath(folder));
    // All three names end in .mp3, so the extension alone does not make the click skip them. The
    // last one is never created.
    for (const QString &other : { fifo, folder, m_dir->filePath(QStringLiteral("gone.mp3")) }) {
        selectOnly(other);
        m_form->ShowTagsV2();
        m_form->LBFilesClick();
        QCOMPARE(labels(*m_form), shown);
        QCOMPARE(remembered(*m_form), kept);
    }

    m_form->LBFiles->clear();
    m_form->ShowTagsV2();
    m_form->LBFilesClick();
    QCOMPARE(labels(*m_form), shown);
    QCOMPARE(remembered(*m_form), kept);
}

void TestTagDisplay::clickByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shows");
    QTest::newRow(".mp3") << "a.mp3" << true;
    QTest::newRow(".MP3") << "b.MP3" << true;
    QTest::newRow(".Mp3") << "c.Mp3" << true;
    QTest::newRow(".wav") << "d.wav" << false;
    QTest::newRow(".mp3.bak") << "e.mp3.bak" << false;
    QTest::newRow("no extension") << "f" << false;
    QTest::newRow("dot only in the folder") << "g.mp3.d/track" << false;
}

void TestTagDisplay::clickByExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, shows);
    const QString path = m_dir->filePath(name);
    // Needed for the row with a subfolder. For the others the folder exists already, and mkpath
    // still returns true.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(writeFile(path, tag(3, latin("TIT2", "Clicked")) + kAudio));
    selectOnly(path);
    m_form->LTitle->setText(QStringLiteral("before"));
    m_form->LBFilesClick();
    QCOMPARE(m_form->LTitle->text(),
        shows ? QStringLiteral("Title  Clicked") : QStringLiteral("before"));
}

QTEST_MAIN(TestTagDisplay)
#include "tst_tagdisplay.moc"
