// The folder scan as the main window runs it: which files the list gets, in
// what order, and what the list looks like afterwards.
#include "FolderScan.h"
#include "Main.h"
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <fcntl.h>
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
    void mixedEncodings_data();
    void mixedEncodings();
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

// Folders and files named on different systems: each name of a path is shown
// by its own code page, and the list sorts by what it shows, so a file sits
// among its neighbours whatever its folders' code pages. Every entry keeps
// its path's bytes. The rows name files below a UTF-8 Cyrillic source folder.
void TestScan::mixedEncodings_data()
{
    QTest::addColumn<QList<QByteArray>>("tree"); // files below the source folder
    QTest::addColumn<QStringList>("shown"); // the entries' texts in list order
    QTest::addColumn<QList<QByteArray>>("paths"); // the same entries' files

    const auto u = [](const char *text) { return QByteArray(text); }; // the source is UTF-8
    // Windows-1251: "б", "е", "Рок", "Живой".
    const QByteArray b1251("\xe1");
    const QByteArray e1251("\xe5");
    const QByteArray rock1251("\xd0\xee\xea");
    const QByteArray live1251("\xc6\xe8\xe2\xee\xe9");

    const QList<QByteArray> names { u("а.mp3"), b1251 + ".mp3", u("в.mp3") };
    QTest::newRow("Windows-1251 name among UTF-8 names")
        << names << QStringList { "а.mp3", "б.mp3", "в.mp3" } << names;
    const QByteArray rockE = rock1251 + '/' + e1251 + ".mp3";
    const QByteArray rockZh = rock1251 + '/' + u("ж.mp3");
    const QByteArray rockZ = u("Рок/з.mp3");
    QTest::newRow("UTF-8 name under a Windows-1251 folder")
        << QList<QByteArray> { rockZ, rockZh, rockE }
        << QStringList { "Рок/е.mp3", "Рок/ж.mp3", "Рок/з.mp3" }
        << QList<QByteArray> { rockE, rockZh, rockZ };
    const QByteArray deepA = u("Архив/") + rock1251 + u("/Джаз/") + live1251 + u("/а.mp3");
    const QByteArray deepB = u("Архив/Рок/Джаз/Живой/") + b1251 + ".mp3";
    const QByteArray deepV = u("Архив/") + rock1251 + u("/Джаз/Живой/в.mp3");
    QTest::newRow("nested deeper, alternating")
        << QList<QByteArray> { deepV, deepB, deepA }
        << QStringList { "Архив/Рок/Джаз/Живой/а.mp3", "Архив/Рок/Джаз/Живой/б.mp3",
               "Архив/Рок/Джаз/Живой/в.mp3" }
        << QList<QByteArray> { deepA, deepB, deepV };
}

void TestScan::mixedEncodings()
{
    QFETCH(QList<QByteArray>, tree);
    QFETCH(QStringList, shown);
    QFETCH(QList<QByteArray>, paths);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath("Входящие");
    const QByteArray rootBytes = QFile::encodeName(root);
    // Made by their bytes: through QString a name that is not UTF-8 is lost.
    for (const QByteArray &rel : tree) {
        const QByteArray path = rootBytes + '/' + rel;
        for (qsizetype i = rootBytes.size(); i < path.size(); ++i) {
            if (path.at(i) == '/')
                ::mkdir(path.left(i).constData(), 0755);
        }
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY2(fd >= 0, path.constData());
        ::close(fd);
    }

    m_window->EDir->setText(root);
    m_window->CBSubDir->setChecked(true);
    m_window->Button2Click();
    QCOMPARE(entries(m_window->LBFiles), prefixed(root + '/', shown));
    QList<QByteArray> listed;
    for (int i = 0; i < m_window->LBFiles->count(); ++i)
        listed << m_window->entryPath(i);
    QList<QByteArray> expected;
    for (const QByteArray &rel : paths)
        expected << rootBytes + '/' + rel;
    QCOMPARE(listed, expected);

    // QTemporaryDir goes by text and cannot remove names that are not UTF-8.
    QVERIFY(support::removeTree(QFile::encodeName(tmp.path())));
}

QTEST_MAIN(TestScan)
#include "tst_scan.moc"
