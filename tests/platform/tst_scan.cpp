// The folder scan as the main window runs it: which files the list gets, in
// what order, and what the list looks like afterwards.
#include "FolderScan.h"
#include "Main.h"
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a tree below root from lines: "a/b.mp3" a file, "a/" a folder,
// "pipe:x.mp3" a named pipe, "link:name=target" a symbolic link.
void makeTree(const QString &root, const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.startsWith("pipe:")) {
            const QString path = root + '/' + line.mid(5);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (line.startsWith("link:")) {
            const QStringList parts = line.mid(5).split('=');
            const QString path = root + '/' + parts[0];
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QCOMPARE(::symlink(QFile::encodeName(parts[1]).constData(),
                         QFile::encodeName(path).constData()),
                0);
        } else if (line.endsWith('/')) {
            QVERIFY(QDir().mkpath(root + '/' + line));
        } else {
            const QString path = root + '/' + line;
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
}

QStringList entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList prefixed(const QString &prefix, const QStringList &names)
{
    QStringList out;
    for (const QString &n : names)
        out << prefix + n;
    return out;
}

} // namespace

class TestScan : public QObject, protected support::MainWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scan_data();
    void scan();
    void rescanAfterSelection();
    void missingFolder();
    void folderTextNotNormalised();
    void onePerMask();
};

// The sort table runs once in the C locale and once in a Russian one; each run
// is told which it is meant to be, so that a locale missing on the machine
// fails instead of silently repeating the C run.
void TestScan::initTestCase()
{
    const QString wanted = qEnvironmentVariable("ZAMVERO_TEST_LOCALE");
    if (!wanted.isEmpty())
        QCOMPARE(QLocale::system().name(), wanted);
}

void TestScan::init()
{
    QVERIFY(setUpWindow({}));
}

void TestScan::cleanup()
{
    tearDownWindow();
}

void TestScan::scan_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QStringList>("expected"); // in list order, below the root

    QTest::newRow("masks without regard to case") << QStringList { "a.MP3", "b.wav", "c.Ogg",
        "d.flac", "e.wma", "f.mp3.bak", "g.mp3x", "h.Mp3", "mp3",
        "readme.txt" } << false << QStringList { "a.MP3", "b.wav", "c.Ogg", "h.Mp3" };
    QTest::newRow("hidden files") << QStringList { ".x.mp3", ".mp3", "y.mp3" } << false
                                  << QStringList { "y.mp3" };
    QTest::newRow("subfolders off")
        << QStringList { "a.mp3", "sub/b.mp3" } << false << QStringList { "a.mp3" };
    QTest::newRow("subfolders at any depth")
        << QStringList { "a.mp3", "sub/b.wav", "sub/deep/er/c.ogg", "sub/deep/x.txt" } << true
        << QStringList { "a.mp3", "sub/b.wav", "sub/deep/er/c.ogg" };
    QTest::newRow("dot folders are not entered")
        << QStringList { ".hidden/a.mp3", "sub/.cache/b.mp3", "sub/..odd/c.mp3", "sub/d.mp3" }
        << true << QStringList { "sub/d.mp3" };
    QTest::newRow("a folder named like a file") << QStringList { "album.mp3/", "album.mp3/in.mp3" }
                                                << true << QStringList { "album.mp3/in.mp3" };
    QTest::newRow("neither file nor folder") << QStringList { "pipe:pipe.mp3", "real.mp3",
        "link:linked.mp3=real.mp3", "link:dead.mp3=nowhere.mp3" }
                                             << false << QStringList { "linked.mp3", "real.mp3" };
    // The list's order, not the order on disk; letter case does not count,
    // entries equal but for it are all kept.
    QTest::newRow("collation order")
        << QStringList { "b.mp3", "C.mp3", "a.mp3", "A.mp3", "Zulu/x.mp3", "sub/Y.mp3" } << true
        << QStringList { "A.mp3", "a.mp3", "b.mp3", "C.mp3", "sub/Y.mp3", "Zulu/x.mp3" };
    QTest::newRow("collation order, Cyrillic") << QStringList { "Я.mp3", "в.mp3", "Б.mp3", "а.mp3",
        "б.ogg" } << false << QStringList { "а.mp3", "Б.mp3", "б.ogg", "в.mp3", "Я.mp3" };
    // Where the C rule (case-folded code points) and the Russian collation
    // part: by code point é follows z and ё follows я; in Russian é goes with
    // e, ё with е, and Cyrillic comes before Latin.
    const QLocale::Language language = QLocale::system().language();
    const QStringList mixed { "ж.mp3", "ё.mp3", "е.mp3", "я.mp3", "f.mp3", "éa.mp3", "z.mp3" };
    if (language == QLocale::C)
        QTest::newRow("collation order, C rule")
            << mixed << false
            << QStringList { "f.mp3", "z.mp3", "éa.mp3", "е.mp3", "ж.mp3", "я.mp3", "ё.mp3" };
    if (language == QLocale::Russian)
        QTest::newRow("collation order, Russian collator")
            << mixed << false
            << QStringList { "е.mp3", "ё.mp3", "ж.mp3", "я.mp3", "éa.mp3", "f.mp3", "z.mp3" };
    // A link back to a folder on the way down is not entered again; a link
    // to a folder elsewhere is followed.
    QTest::newRow("link to its own parent")
        << QStringList { "a.mp3", "sub/b.mp3", "link:sub/loop=..", "link:sub/self=.", "other/c.mp3",
               "link:sub/toOther=../other" }
        << true << QStringList { "a.mp3", "other/c.mp3", "sub/b.mp3", "sub/toOther/c.mp3" };
    // Their web of links would keep the walk going practically forever.
    QTest::newRow("links into the kernel's views are not entered") << QStringList { "a.mp3",
        "link:sys=/sys", "link:proc=/proc" } << true << QStringList { "a.mp3" };
}

void TestScan::scan()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, subfolders);
    QFETCH(QStringList, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath("in");
    QVERIFY(QDir().mkpath(root));
    makeTree(root, tree);

    m_window->EDir->setText(root);
    m_window->CBSubDir->setChecked(subfolders);
    m_window->Button2Click();

    QCOMPARE(entries(m_window->LBFiles), prefixed(root + '/', expected));
    QCOMPARE(m_window->listIndex(), -1);
    QCOMPARE(m_window->scannedDir(), root.toUtf8());
    QVERIFY(m_boxes->messages.isEmpty());
    QVERIFY(!QApplication::overrideCursor());
}

// A second scan empties the list first, clears the selection and leaves
// playback alone.
void TestScan::rescanAfterSelection()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    makeTree(tmp.path(), { "a.mp3", "b.mp3", "c.mp3" });
    m_window->EDir->setText(tmp.path());
    m_window->Button2Click();
    const QStringList first = entries(m_window->LBFiles);
    QCOMPARE(first.size(), 3);

    m_window->setListIndex(1);
    QCOMPARE(m_window->listIndex(), 1);
    m_window->IsPlaying = true;
    m_window->Button2Click();
    QCOMPARE(entries(m_window->LBFiles), first);
    QCOMPARE(m_window->listIndex(), -1);
    QVERIFY(m_window->IsPlaying);
    m_window->IsPlaying = false;
}

void TestScan::missingFolder()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    makeTree(tmp.path(), { "a.mp3" });
    m_window->EDir->setText(tmp.path());
    m_window->Button2Click();
    QCOMPARE(m_window->LBFiles->count(), 1);

    m_window->EDir->setText(tmp.filePath("missing"));
    m_window->CBSubDir->setChecked(true);
    m_window->Button2Click();
    QCOMPARE(m_window->LBFiles->count(), 0);
    QVERIFY(m_boxes->messages.isEmpty());
}

// The folder text is used as typed: a trailing separator doubles.
void TestScan::folderTextNotNormalised()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    makeTree(tmp.path(), { "a.mp3", "s/b.mp3" });
    m_window->EDir->setText(tmp.path() + '/');
    m_window->CBSubDir->setChecked(true);
    m_window->Button2Click();
    QCOMPARE(entries(m_window->LBFiles), prefixed(tmp.path() + "//", { "a.mp3", "s/b.mp3" }));
}

// The walk the scan runs, with one mask at a time: the folder's own files
// alone, or with those of every folder below it; the list grows at its end.
void TestScan::onePerMask()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    makeTree(tmp.path(), { "a.mp3", "b.WAV", "s/c.mp3", "s/d.wav", "s/t/e.MP3", ".h/f.mp3" });
    const QByteArray root = QFile::encodeName(tmp.path()) + '/';
    QList<QByteArray> list { "kept" };
    fsys::scanFolder(root, { ".wav" }, false, list);
    QCOMPARE(list, QList<QByteArray>({ "kept", root + "b.WAV" }));
    list.clear();
    fsys::scanFolder(root, { ".mp3" }, true, list);
    std::sort(list.begin(), list.end());
    QCOMPARE(list, QList<QByteArray>({ root + "a.mp3", root + "s/c.mp3", root + "s/t/e.MP3" }));
}

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
