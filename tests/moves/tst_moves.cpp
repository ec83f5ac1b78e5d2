// Del and Ins on real files in temporary folders: where each file lands, what
// stays, which message appears, and what the list shows afterwards.
#include "Main.h"
#include "MainWindowFixture.h"
#include "WavWriter.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

#include <cmath>

namespace {

// Ends with a space because the path of the file that stayed behind follows directly.
const QString kMoveFailed = QStringLiteral("Ошибка переноса файла!(Error) ");

// What a fixture file holds: its path below the source folder, so that a
// moved file shows where it came from.
QByteArray dataOf(const QString &rel)
{
    return "data:" + rel.toUtf8();
}

// Every file below root (hidden ones included): path below root -> bytes.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    // A map keyed by relative path makes two snapshots comparable whatever order the iterator
    // delivers. Folders do not appear, so an empty one that was created has to be checked
    // separately.
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // An unreadable file stays in the result under a marker text, so it shows up as a
        // difference and does not silently vanish from the comparison.
        if (!f.open(QIODevice::ReadOnly))
            out.insert(QDir(root).relativeFilePath(path), "<unreadable>");
        else
            out.insert(QDir(root).relativeFilePath(path), f.readAll());
    }
    return out;
}

// "lib/a.mp3=Rock/a.mp3": lib/a.mp3 holds the source file Rock/a.mp3.
QMap<QString, QByteArray> expectedFiles(const QStringList &lines)
{
    QMap<QString, QByteArray> out;
    for (const QString &line : lines) {
        const QStringList parts = line.split('=');
        // A line without "=" stands for a file that was there beforehand and holds "older", the
        // text the tests write into such files. Since the line is split at "=", paths must not
        // contain that character.
        out.insert(parts[0], parts.size() > 1 ? dataOf(parts[1]) : QByteArray("older"));
    }
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, so each row starts with a new window,
// empty folders and known settings. Most tests then follow one pattern: scan() creates files and
// lists them, an entry is selected, press() runs the command, and the folder is compared as a
// whole.
class TestMoves : public QObject, protected support::MainWindowFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void moves_data();
    void moves();
    void nothingToMove_data();
    void nothingToMove();
    void missingFolders_data();
    void missingFolders();
    void firstStart_data();
    void firstStart();
    void targetExists_data();
    void targetExists();
    void reselection_data();
    void reselection();
    void tailAfterEDirEdited_data();
    void tailAfterEDirEdited();
    void companionMoveFails();
    void stopsPlaybackFirst_data();
    void stopsPlaybackFirst();
    void libraryOnAnotherFileSystem();

private:
    // Makes the files below the source folder and scans it with subfolders.
    void scan(const QStringList &files);
    int indexOf(const QString &rel) const;
    // Without an argument the path ends in a slash, which is why init() chops one character before
    // using it as the folder text.
    QString src(const QString &rel = QString()) const { return m_tmp->filePath("src/" + rel); }
    void press(const QString &key);
};

void TestMoves::init()
{
    // The three folders exist before the fields below name them; tests about missing folders
    // remove them again.
    QVERIFY(setUpWindow({ "src", "del", "lib" }));
    m_window->EDir->setText(src().chopped(1));
    m_window->EDelDir->setText(m_tmp->filePath("del"));
    m_window->EDirTo->setText(m_tmp->filePath("lib"));
    // Both boxes are set explicitly, so no row depends on the state a new window starts with. The
    // second is changed by the tests that keep subfolders.
    m_window->CBSubDir->setChecked(true);
    m_window->CBDirSave->setChecked(false);
}

void TestMoves::cleanup()
{
    tearDownWindow();
}

// Each file holds its own relative path as data, which is what expectedFiles() looks for after a
// move. No entry is selected after the scan, so a test that wants a file moved must call
// setListIndex().
void TestMoves::scan(const QStringList &files)
{
    for (const QString &rel : files) {
        QVERIFY(QDir().mkpath(QFileInfo(src(rel)).path()));
        QFile f(src(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(dataOf(rel));
    }
    // Runs after the loop, when each file has been closed and its bytes are on disk.
    m_window->Button2Click();
}

// Compares full paths. The result -1 also serves as proof that a moved entry has left the list.
int TestMoves::indexOf(const QString &rel) const
{
    for (int i = 0; i < m_window->LBFiles->count(); ++i) {
        if (m_window->LBFiles->item(i)->text() == src(rel))
            return i;
    }
    return -1;
}

// Any text other than "Del" runs the library move, so a misspelt key in a data row would quietly
// test Ins.
void TestMoves::press(const QString &key)
{
    if (key == "Del")
        m_window->MoveToDeleted();
    else
        m_window->MoveToLibrary();
}

void TestMoves::moves_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("keepSubfolders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("after"); // every file afterwards, see expectedFiles

    // The companion is the file whose name is the full audio name plus ".seg". Del takes the audio
    // file alone, and the companion stays in the source folder.
    QTest::newRow("Del leaves the companion")
        << "Del" << false << QStringList { "a.mp3", "a.mp3.seg", "b.mp3" } << "a.mp3"
        << QStringList { "del/a.mp3=a.mp3", "src/a.mp3.seg=a.mp3.seg", "src/b.mp3=b.mp3" };
    // The box is on, yet the file lands directly in the folder for deleted files: the setting
    // affects Ins only.
    QTest::newRow("Del ignores kept subfolders")
        << "Del" << true << QStringList { "Rock/a.mp3" } << "Rock/a.mp3"
        << QStringList { "del/a.mp3=Rock/a.mp3" };
    // With the box off the tail Rock/Live is dropped, for the companion as well as for the audio
    // file.
    QTest::newRow("Ins with the companion")
        << "Ins" << false << QStringList { "Rock/Live/a.mp3", "Rock/Live/a.mp3.seg" }
        << "Rock/Live/a.mp3"
        << QStringList { "lib/a.mp3=Rock/Live/a.mp3", "lib/a.mp3.seg=Rock/Live/a.mp3.seg" };
    // The tail is what remains of the path after the scanned folder: src/Rock/Live/a.mp3 leaves
    // Rock/Live, which is created below lib. The unselected b.ogg shows that neighbours stay.
    QTest::newRow("Ins keeping subfolders creates them")
        << "Ins" << true << QStringList { "Rock/Live/a.mp3", "Rock/Live/a.mp3.seg", "b.ogg" }
        << "Rock/Live/a.mp3"
        << QStringList { "lib/Rock/Live/a.mp3=Rock/Live/a.mp3",
               "lib/Rock/Live/a.mp3.seg=Rock/Live/a.mp3.seg", "src/b.ogg=b.ogg" };
    // An entry directly in the scanned folder has an empty tail, so it goes to the library root
    // even with the box on.
    QTest::newRow("Ins keeping subfolders, entry at the top")
        << "Ins" << true << QStringList { "a.wav", "a.wav.seg" } << "a.wav"
        << QStringList { "lib/a.wav=a.wav", "lib/a.wav.seg=a.wav.seg" };
}

void TestMoves::moves()
{
    QFETCH(QString, key);
    QFETCH(bool, keepSubfolders);
    QFETCH(QStringList, files);
    QFETCH(QString, selected);
    QFETCH(QStringList, after);

    m_window->CBDirSave->setChecked(keepSubfolders);
    scan(files);
    const int count = m_window->LBFiles->count();
    // Looked up by path instead of being assumed, so the rows do not depend on the order of the
    // list.
    const int i = indexOf(selected);
    QVERIFY(i >= 0);
    m_window->setListIndex(i);
    press(key);

    QCOMPARE(m_boxes->messages, QStringList());
    // The whole temporary folder is compared, so a stray copy, a leftover source or a file in the
    // wrong place fails the row as well.
    QCOMPARE(filesUnder(m_tmp->path()), expectedFiles(after));
    QCOMPARE(m_window->LBFiles->count(), count - 1);
    QCOMPARE(indexOf(selected), -1);
}

void TestMoves::nothingToMove_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("Del, empty list") << "Del" << QStringList();
    QTest::newRow("Ins, empty list") << "Ins" << QStringList();
    QTest::newRow("Del, nothing selected") << "Del" << QStringList { "a.mp3" };
    QTest::newRow("Ins, nothing selected") << "Ins" << QStringList { "a.mp3" };
}

void TestMoves::nothingToMove()
{
    QFETCH(QString, key);
    QFETCH(QStringList, files);
    // Deliberately not followed by setListIndex(): the rows with a file test a filled list without
    // a selection.
    scan(files);
    const QMap<QString, QByteArray> before = filesUnder(m_tmp->path());
    press(key);
    QCOMPARE(filesUnder(m_tmp->path()), before);
    QCOMPARE(m_window->LBFiles->count(), files.size());
    QCOMPARE(m_boxes->messages, QStringList());
}

void TestMoves::missingFolders_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("folder"); // EDelDir or EDirTo, below the temporary folder
    QTest::addColumn<QStringList>("after");

    QTest::newRow("Del, folder for deleted files missing")
        << "Del"
        << "gone" << QStringList { "src/zamvero-sub/a.mp3=zamvero-sub/a.mp3" };
    // With an empty folder text, plain joining of text, slash and name would point to the root of
    // the file system, so the command has to stop before it builds a path.
    QTest::newRow("Del, empty folder text")
        << "Del"
        << "" << QStringList { "src/zamvero-sub/a.mp3=zamvero-sub/a.mp3" };
    // Neither "new" nor "music" exists, so both levels must be created, and the kept subfolder
    // below them.
    QTest::newRow("Ins, library root missing is created")
        << "Ins"
        << "new/music" << QStringList { "new/music/zamvero-sub/a.mp3=zamvero-sub/a.mp3" };
    QTest::newRow("Ins, empty library text")
        << "Ins"
        << "" << QStringList { "src/zamvero-sub/a.mp3=zamvero-sub/a.mp3" };
    // "blocker" is an ordinary file, so no folder can be created below it and the source must stay
    // where it is.
    QTest::newRow("Ins, library root cannot be created")
        << "Ins"
        << "blocker/music" << QStringList { "src/zamvero-sub/a.mp3=zamvero-sub/a.mp3" };
}

void TestMoves::missingFolders()
{
    QFETCH(QString, key);
    QFETCH(QString, folder);
    QFETCH(QStringList, after);

    // init() made both folders; they are removed so that the outcome depends on the folder text of
    // the row alone.
    QVERIFY(QDir(m_tmp->filePath("del")).removeRecursively());
    QVERIFY(QDir(m_tmp->filePath("lib")).removeRecursively());
    QFile blocker(m_tmp->filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("older");
    // Closed at once, so that the text is on disk when the folder is compared at the end.
    blocker.close();

    const QString text = folder.isEmpty() ? QString() : m_tmp->filePath(folder);
    (key == "Del" ? m_window->EDelDir : m_window->EDirTo)->setText(text);
    m_window->CBDirSave->setChecked(true);
    // Checked beforehand, so that a failure of the same check at the end can only mean that this
    // run created the folder. The unusual name keeps it apart from real folders.
    QVERIFY(!QFileInfo::exists("/zamvero-sub"));
    scan({ "zamvero-sub/a.mp3" });
    m_window->setListIndex(0);
    press(key);

    // A missing target folder ends the command silently; the failure message belongs to moves that
    // were attempted.
    QCOMPARE(m_boxes->messages, QStringList());
    QMap<QString, QByteArray> expected = expectedFiles(after);
    // The blocking file lies there in each row, also where it plays no part, and must be left as
    // it was.
    expected.insert("blocker", "older");
    QCOMPARE(filesUnder(m_tmp->path()), expected);
    // The folder for deleted files is never created.
    if (key == "Del" && !folder.isEmpty())
        QVERIFY(!QFileInfo::exists(text));
    QVERIFY(!QFileInfo::exists("/zamvero-sub"));
}

// A first start without a settings file leaves the design texts "EDelDir" and
// "EDirTo" in the target fields. A relative text names no folder: Del and Ins
// stop as for a missing folder and create nothing in the working folder, also
// when a folder of that name lies there.
void TestMoves::firstStart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("keepSubfolders");
    QTest::addColumn<bool>("folderInWorkingFolder");
    // Two passes over three commands give six rows: each command once with and once without a
    // folder of the design text's name in the working folder.
    for (const bool present : { false, true }) {
        const char *where = present ? ", a folder of that name in the working folder" : "";
        QTest::addRow("Del%s", where) << "Del" << false << present;
        QTest::addRow("Ins%s", where) << "Ins" << false << present;
        QTest::addRow("Ins keeping subfolders%s", where) << "Ins" << true << present;
    }
}

void TestMoves::firstStart()
{
    QFETCH(QString, key);
    QFETCH(bool, keepSubfolders);
    QFETCH(bool, folderInWorkingFolder);

    // A window of its own, started beside no settings file.
    m_window.reset(); // writes its settings file, which goes next
    // The window must be gone before this point, or its settings file would come back. The folder
    // itself is made again because the next window is given its path.
    QVERIFY(QDir(m_settings->path()).removeRecursively());
    QVERIFY(QDir().mkpath(m_settings->path()));
    m_window = std::make_unique<TFormAF>(m_settings->path());
    QCOMPARE(m_window->EDelDir->text(), QStringLiteral("EDelDir"));
    QCOMPARE(m_window->EDirTo->text(), QStringLiteral("EDirTo"));
    // The new window knows nothing of what init() entered, so the source folder and the boxes are
    // set again. The target fields keep their design texts on purpose.
    m_window->EDir->setText(src().chopped(1));
    m_window->CBSubDir->setChecked(true);
    m_window->CBDirSave->setChecked(keepSubfolders);

    const QString work = m_tmp->filePath("work");
    QVERIFY(QDir().mkpath(work));
    const QString designText = key == "Del" ? "EDelDir" : "EDirTo";
    if (folderInWorkingFolder)
        QVERIFY(QDir(work).mkdir(designText));
    // Returns to the previous working folder on every exit, also after a failed check, so that
    // later tests and cleanup() do not run inside the temporary folder.
    struct WorkingFolder
    {
        const QString before = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(before); }
    } restore;
    QVERIFY(QDir::setCurrent(work));
    scan({ "Rock/a.mp3" });
    m_window->setListIndex(0);
    press(key);

    QCOMPARE(m_boxes->messages, QStringList());
    QCOMPARE(filesUnder(m_tmp->path()), expectedFiles({ "src/Rock/a.mp3=Rock/a.mp3" }));
    // Lists folders too, which filesUnder() leaves out: a folder created from the relative text
    // would appear here.
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        folderInWorkingFolder ? QStringList { designText } : QStringList());
    QCOMPARE(m_window->LBFiles->count(), 1);
}

// Each row puts a file exactly where the command would take Rock/b.mp3: flat for Del and plain
// Ins, below the tail Rock when subfolders are kept.
void TestMoves::targetExists_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("keepSubfolders");
    QTest::addColumn<QString>("existing");
    QTest::newRow("Del") << "Del" << false << "del/b.mp3";
    QTest::newRow("Ins") << "Ins" << false << "lib/b.mp3";
    QTest::newRow("Ins keeping subfolders") << "Ins" << true << "lib/Rock/b.mp3";
}

void TestMoves::targetExists()
{
    QFETCH(QString, key);
    QFETCH(bool, keepSubfolders);
    QFETCH(QString, existing);

    // The third row needs lib/Rock, which init() does not create.
    QVERIFY(QDir().mkpath(QFileInfo(m_tmp->filePath(existing)).path()));
    QFile older(m_tmp->filePath(existing));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    m_window->CBDirSave->setChecked(keepSubfolders);
    scan({ "Rock/a.mp3", "Rock/b.mp3", "Rock/b.mp3.seg" });
    const QMap<QString, QByteArray> before = filesUnder(m_tmp->path());
    // The texts are copied in order, so the entry at the old index can be compared after the
    // command.
    const QStringList listBefore = [&] {
        QStringList l;
        for (int i = 0; i < m_window->LBFiles->count(); ++i)
            l << m_window->LBFiles->item(i)->text();
        return l;
    }();
    const int i = indexOf("Rock/b.mp3");
    m_window->setListIndex(i);
    press(key);

    // One message, for the audio file: once that move has failed, its companion is not tried.
    QCOMPARE(m_boxes->messages, QStringList { kMoveFailed + src("Rock/b.mp3") });
    QCOMPARE(m_boxes->messageButtons.first(), QMessageBox::Ok);
    QCOMPARE(filesUnder(m_tmp->path()), before); // nothing moved, nothing overwritten
    QCOMPARE(m_window->LBFiles->count(), listBefore.size());
    QCOMPARE(m_window->LBFiles->item(i)->text(), listBefore.at(i));
    // The entry stays selected after a failure, unlike after a successful move, where the
    // selection passes to a neighbour.
    QCOMPARE(m_window->listIndex(), i);
}

void TestMoves::reselection_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("selectedEntry");

    const QStringList three { "a.mp3", "b.mp3", "c.mp3" };
    // The index stays while an entry follows: moving 0 or 1 of three selects the entry that slides
    // into the gap. After moving 2, two entries remain and the selection falls back to 1. With
    // none left it is -1 and the selected path is empty.
    QTest::newRow("first entry") << three << 0 << 0 << "b.mp3";
    QTest::newRow("middle entry") << three << 1 << 1 << "c.mp3";
    QTest::newRow("last entry") << three << 2 << 1 << "b.mp3";
    QTest::newRow("only entry") << QStringList { "a.mp3" } << 0 << -1 << "";
}

void TestMoves::reselection()
{
    QFETCH(QStringList, files);
    QFETCH(int, moved);
    QFETCH(int, selected);
    QFETCH(QString, selectedEntry);

    m_window->show();
    // Keyboard focus is reported only for an active window, so the check at the end would mean
    // nothing before this wait succeeds.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    scan(files);
    // Puts the focus outside the list, so the last check proves that the command itself gives it
    // back, even when the list has become empty.
    m_window->EDir->setFocus();
    m_window->setListIndex(moved);
    m_window->MoveToDeleted();

    QCOMPARE(m_window->listIndex(), selected);
    QCOMPARE(m_window->selectedPath(),
        selectedEntry.isEmpty() ? QByteArray() : QFile::encodeName(src(selectedEntry)));
    QCOMPARE(m_window->LBFiles->count(), files.size() - 1);
    QCOMPARE(QApplication::focusWidget(), m_window->LBFiles);
}

// The tail is cut with the folder text the list was scanned from; whatever
// EDir says afterwards, the file lands below the library root.
void TestMoves::tailAfterEDirEdited_data()
{
    QTest::addColumn<QString>("edited");
    QTest::newRow("shorter") << "short";
    QTest::newRow("longer") << "long";
    QTest::newRow("emptied") << "";
    QTest::newRow("another folder") << "/elsewhere";
}

void TestMoves::tailAfterEDirEdited()
{
    QFETCH(QString, edited);
    m_window->CBDirSave->setChecked(true);
    // Scanned while EDir still names src; the edit below must have no influence on the move.
    scan({ "Rock/Live/a.mp3" });
    if (edited == "short")
        m_window->EDir->setText(m_tmp->path());
    else if (edited == "long")
        m_window->EDir->setText(src("Rock/Live/and/more"));
    else
        m_window->EDir->setText(edited);
    m_window->setListIndex(0);
    m_window->MoveToLibrary();

    QCOMPARE(m_boxes->messages, QStringList());
    // The expectation is the same for each row, because the tail depends on the scan alone.
    QCOMPARE(filesUnder(m_tmp->path()), expectedFiles({ "lib/Rock/Live/a.mp3=Rock/Live/a.mp3" }));
}

// The audio file stays moved when its companion cannot follow.
void TestMoves::companionMoveFails()
{
    // Takes the companion's target name only, so the audio file can still move to lib/a.mp3.
    QFile older(m_tmp->filePath("lib/a.mp3.seg"));
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    scan({ "a.mp3", "a.mp3.seg", "b.mp3" });
    m_window->setListIndex(0);
    m_window->MoveToLibrary();

    // The path in the message is that of the companion, as the audio file has already arrived. The
    // move with renaming differs here: it refuses the pair before either file is moved.
    QCOMPARE(m_boxes->messages, QStringList { kMoveFailed + src("a.mp3.seg") });
    QCOMPARE(filesUnder(m_tmp->path()),
        expectedFiles(
            { "lib/a.mp3=a.mp3", "lib/a.mp3.seg", "src/a.mp3.seg=a.mp3.seg", "src/b.mp3=b.mp3" }));
    // The entry of a.mp3 leaves the list although the companion failed, and b.mp3 takes over index
    // 0. The ".seg" file is not listed, so one entry remains.
    QCOMPARE(m_window->LBFiles->count(), 1);
    QCOMPARE(m_window->listIndex(), 0);
}

void TestMoves::libraryOnAnotherFileSystem()
{
    // On Linux /dev/shm is normally a file system in memory. A plain rename cannot cross from one
    // file system to another, so the bytes must be copied and the source removed. The trailing
    // XXXXXX is replaced by random characters.
    QTemporaryDir shm(QStringLiteral("/dev/shm/zamvero-moves-XXXXXX"));
    QVERIFY(shm.isValid());
    m_window->EDirTo->setText(shm.path());
    m_window->CBDirSave->setChecked(true);
    scan({ "Rock/a.mp3", "Rock/a.mp3.seg" });
    m_window->setListIndex(0);
    m_window->MoveToLibrary();

    QCOMPARE(m_boxes->messages, QStringList());
    QCOMPARE(filesUnder(shm.path()),
        expectedFiles({ "Rock/a.mp3=Rock/a.mp3", "Rock/a.mp3.seg=Rock/a.mp3.seg" }));
    // The source is gone as well, so the crossing ends as a move and not as a copy.
    QCOMPARE(filesUnder(m_tmp->path()), expectedFiles({}));
}

// Both commands stop playback first, whether or not they then find a file to
// move.
void TestMoves::stopsPlaybackFirst_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("movedTo");
    QTest::newRow("Del of the playing file") << "Del"
                                             << "playing"
                                             << "del/tone.wav";
    QTest::newRow("Ins of the playing file") << "Ins"
                                             << "playing"
                                             << "lib/tone.wav";
    QTest::newRow("Del, empty list") << "Del"
                                     << "empty"
                                     << "";
    QTest::newRow("Ins, nothing selected") << "Ins"
                                           << "unselected"
                                           << "";
}

void TestMoves::stopsPlaybackFirst()
{
    QFETCH(QString, key);
    QFETCH(QString, situation);
    QFETCH(QString, movedTo);

    // A real, playable WAV file: one second of a 440 Hz tone.
    QVERIFY(support::writeFile(src("tone.wav"), support::toneWav(1, 44100, 1, 8000.0 / 32768)));
    // Lists the tone file, the single entry, so index 0 is the file to play.
    m_window->Button2Click();
    m_window->setListIndex(0);
    m_window->PlaySelected();
    QVERIFY(m_window->IsPlaying);
    QCOMPARE(m_boxes->messages, QStringList());
    if (situation == "empty") {
        // Emptying the list by scanning another folder keeps the first file playing, which gives
        // the case of a running playback with nothing to move.
        QVERIFY(QDir().mkpath(m_tmp->filePath("empty")));
        m_window->EDir->setText(m_tmp->filePath("empty"));
        m_window->Button2Click();
        QCOMPARE(m_window->LBFiles->count(), 0);
    } else if (situation == "unselected") {
        // Scanning the same folder again drops the selection while the entry itself stays listed.
        m_window->Button2Click();
        QCOMPARE(m_window->listIndex(), -1);
    }
    QVERIFY(m_window->IsPlaying); // a scan leaves playback alone

    press(key);
    QVERIFY(!m_window->IsPlaying);
    if (movedTo.isEmpty()) {
        QVERIFY(QFileInfo::exists(src("tone.wav")));
    } else {
        QVERIFY(!QFileInfo::exists(src("tone.wav")));
        // One second at 44100 samples of two bytes is 88200 bytes, and the WAV header comes on
        // top, so a larger size shows that the sound data arrived in full.
        QVERIFY(QFileInfo(m_tmp->filePath(movedTo)).size() > 88200);
    }
    QCOMPARE(m_boxes->messages, QStringList());
}

QTEST_MAIN(TestMoves)
#include "tst_moves.moc"
