// The path of the command line: a folder is scanned as the source folder, a
// file's folder is scanned with the file's entry selected, a missing path
// leaves the list empty; the path's bytes are kept, and ops.txt keeps the
// folder at exit.
#include "MainWindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// By the path's bytes: a name that is not UTF-8 would not survive a QString.
bool touch(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// Runs f in folder as the working folder, and goes back.
template<typename F>
bool inFolder(const QByteArray &folder, F f)
{
    const QByteArray before = QFile::encodeName(QDir::currentPath());
    if (::chdir(folder.constData()) != 0)
        return false;
    f();
    return ::chdir(before.constData()) == 0;
}

} // namespace

class TestOpenPath : public QObject, public support::MainWindowFixture
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(setUpWindow({ "in", "in/sub", "other" })); }
    void cleanup() { tearDownWindow(); }
    void opensFolderOrFile_data();
    void opensFolderOrFile();
    void folderIsKeptAtExit();
};

void TestOpenPath::opensFolderOrFile_data()
{
    // argument and the expected folder are below the work folder ("" for
    // the work folder itself); selected is the entry's name, "" for none.
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("relative"); // given from the work folder
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<int>("entries");
    const QByteArray cp1251 = "\xcf\xe5\xf1\xed\xff.mp3"; // "Песня.mp3" in Windows-1251
    QTest::newRow("folder") << QByteArray("in") << false << QByteArray("in") << QByteArray() << 3;
    QTest::newRow("folder with separators at the end")
        << QByteArray("in//") << false << QByteArray("in") << QByteArray() << 3;
    QTest::newRow("file") << QByteArray("in/b.mp3") << false << QByteArray("in")
                          << QByteArray("b.mp3") << 3;
    QTest::newRow("file named in Windows-1251")
        << QByteArray("in/" + cp1251) << false << QByteArray("in") << cp1251 << 3;
    QTest::newRow("relative file")
        << QByteArray("./in/c.wav") << true << QByteArray("in") << QByteArray("c.wav") << 3;
    QTest::newRow("file that is no audio file")
        << QByteArray("in/notes.txt") << false << QByteArray("in") << QByteArray() << 3;
    QTest::newRow("missing path") << QByteArray("in/gone") << false << QByteArray("in/gone")
                                  << QByteArray() << 0;
    QTest::newRow("empty folder") << QByteArray("other") << false << QByteArray("other")
                                  << QByteArray() << 0;
}

void TestOpenPath::opensFolderOrFile()
{
    QFETCH(QByteArray, argument);
    QFETCH(bool, relative);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, selected);
    QFETCH(int, entries);
    const QByteArray work = QFile::encodeName(m_tmp->path());
    for (const QByteArray &name :
        { QByteArray("b.mp3"), QByteArray("c.wav"), QByteArray("\xcf\xe5\xf1\xed\xff.mp3"),
            QByteArray("notes.txt"), QByteArray("sub/d.ogg") })
        QVERIFY(touch(work + "/in/" + name));
    // A file played before the folder is opened is of no matter; the list of
    // another folder is emptied.
    TFormAF &w = *m_window;
    w.CBSubDir->setChecked(false);
    w.LBFiles->addItem(QStringLiteral("/elsewhere/x.mp3"));

    if (relative)
        QVERIFY(inFolder(work, [&] { w.openPath(argument); }));
    else
        w.openPath(work + '/' + argument);

    const QByteArray expectedFolder = work + '/' + folder;
    QCOMPARE(TFormAF::folderPath(w.EDir), expectedFolder);
    QCOMPARE(w.LBFiles->count(), entries);
    for (int row = 0; row < w.LBFiles->count(); ++row)
        QVERIFY2(w.entryPath(row).startsWith(expectedFolder + '/'), w.entryPath(row).constData());
    if (selected.isEmpty())
        QCOMPARE(w.listIndex(), -1);
    else
        QCOMPARE(w.selectedPath(), expectedFolder + '/' + selected);
    QVERIFY(m_boxes->texts.isEmpty());
}

// Opening with subfolders ticked scans them too, and the folder is what the
// settings file keeps, byte for byte.
void TestOpenPath::folderIsKeptAtExit()
{
    const QByteArray folder = QFile::encodeName(m_tmp->path()) + "/in";
    QVERIFY(touch(folder + "/sub/d.ogg"));
    m_window->CBSubDir->setChecked(true);
    m_window->openPath(folder + "/sub/d.ogg");
    QCOMPARE(m_window->LBFiles->count(), 1);
    QCOMPARE(m_window->selectedPath(), folder + "/sub/d.ogg");
    m_window->openPath(folder);
    QCOMPARE(m_window->LBFiles->count(), 1);
    QCOMPARE(m_window->selectedPath(), QByteArray());
    const QString settings = m_window->settingsPath();
    m_window.reset();
    QFile f(settings);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll().startsWith("EDir.Text=" + folder + "\r\n"), qPrintable(settings));
}

QTEST_MAIN(TestOpenPath)
#include "tst_openpath.moc"
