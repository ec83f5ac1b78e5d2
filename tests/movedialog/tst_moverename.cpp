// Shift+Ins end to end in temporary folders: the dialog driven as the user
// would, the file-name cleaning, and the refusals.
#include "DirectoryList.h"
#include "Main.h"
#include "ModalAnswerer.h"
#include "MoveRenFile.h"
#include "TagBytes.h"
#include "WavWriter.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// An ID3v1 trailer without comment or genre.
QByteArray id3v1(const QByteArray &title, const QByteArray &artist, const QByteArray &album,
    const QByteArray &year)
{
    return tagbytes::v1Block(title, artist, album, year, {}, 255);
}

// A file that cannot be opened yields the text "<missing>" instead of an empty array, so a
// comparison with expected bytes fails with a telling value and a lost file is not mistaken for an
// empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A source folder of unsorted files, a library with a Best folder, and the
// main window with the move dialog, scanned and ready.
struct Fixture
{
    // Members are destroyed in reverse order of declaration, so the folder is declared first and
    // outlives the window and the dialog that work in it.
    QTemporaryDir tmp;
    QString src;
    QString lib;
    // The bytes written by put(), kept so that a test can prove which file arrived at a target.
    // Looking up a path that was never put yields an empty array.
    QHash<QString, QByteArray> contents; // by path below src
    std::unique_ptr<TFormAF> form;
    // Built on the window and declared after it, so it is destroyed first. Swapping the two
    // members would reverse that.
    std::unique_ptr<TOKRightDlg> dialog;

    // The order matters: the files are written first, then the folder fields and the subfolder box
    // are set, and the scan comes last, because the list shows what the scan finds at that moment.
    Fixture()
    {
        src = tmp.path() + QStringLiteral("/src");
        lib = tmp.path() + QStringLiteral("/lib");
        QVERIFY(tmp.isValid());
        QVERIFY(QDir().mkpath(src + QStringLiteral("/Rock/Live")));
        QVERIFY(QDir().mkpath(lib + QStringLiteral("/Best")));
        // The four tag fields feed the proposed name in the order year, album, artist, title,
        // which gives "1999 Best Of The Band Song" here.
        put("a.mp3", "audio a" + id3v1("Song", "The Band", "Best Of", "1999"));
        put("a.mp3.seg", "segments of a");
        // The empty album leaves a gap between year and artist, which must not show up as a double
        // space in the proposed name.
        put("e.mp3", "audio e" + id3v1("Song", "The Band", "", "1999"));
        put("c.mp3", "audio c without a tag");
        // The dot inside the name shows that only the last extension is split off: "live.2004" is
        // proposed and ".mp3" is put back after it.
        put("live.2004.mp3", "audio live");
        put("Rock/Live/b.mp3", "audio b");
        put("w.wav", support::toneWav(1, 8000, 1, 8000.0 / 32768)); // a file the engine plays
        form = std::make_unique<TFormAF>(tmp.path());
        dialog = std::make_unique<TOKRightDlg>(form.get());
        // The window is told which dialog to use before any test calls MoveWithRename().
        form->setMoveDialog(dialog.get());
        form->EDir->setText(src);
        form->EDirTo->setText(lib);
        // Without the box the scan would not descend to Rock/Live/b.mp3, and the subfolder rows
        // could not select it.
        form->CBSubDir->setChecked(true);
        form->Button2Click();
    }

    // Writes one file below src and records its bytes. The folder must exist already, and the list
    // is not rescanned: a test that adds files after construction has to call Button2Click()
    // itself, as companionFollows() does.
    void put(const QString &rel, const QByteArray &data)
    {
        QFile f(src + u'/' + rel);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName()));
        QCOMPARE(f.write(data), data.size());
        contents.insert(rel, data);
    }

    // The list holds full paths, so the relative name is completed with src and matched as a
    // whole. A file that is not listed gives false and leaves the selection as it was; callers
    // wrap the call in QVERIFY.
    bool select(const QString &rel)
    {
        const auto found = form->LBFiles->findItems(src + u'/' + rel, Qt::MatchExactly);
        if (found.isEmpty())
            return false;
        form->setListIndex(form->LBFiles->row(found.first()));
        return true;
    }

    // Cuts src and the slash after it from each entry, hence size() + 1, so that lists can be
    // compared without the random folder name.
    QStringList entries() const
    {
        QStringList list;
        for (int i = 0; i < form->LBFiles->count(); ++i)
            list << form->LBFiles->item(i)->text().mid(src.size() + 1);
        return list;
    }

    // Every file below the temporary folder, by its path below it.
    QStringList files() const
    {
        QStringList list;
        // Hidden files count as well: a target such as ".mp3" starts with a dot and would
        // otherwise go unnoticed. Folders are not reported, so tests that care about created
        // folders check them separately.
        QDirIterator it(tmp.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Paths ending in "ops.txt" are left out, so such a file appearing or changing between
            // two snapshots does not look like a move.
            if (!path.endsWith(QLatin1String("ops.txt")))
                list << path.mid(tmp.path().size() + 1);
        }
        // The iterator promises no order, and the snapshots taken before and after a command are
        // compared element by element.
        list.sort();
        return list;
    }
};

// Accepts the dialog with the given name (a null text keeps the proposal)
// after entering folder.
std::function<void(TOKRightDlg *)> accept(
    const QString &folder, const QString &name = QString(), QString *proposed = nullptr)
{
    // The action runs later, inside the modal dialog, so folder and name are captured by value and
    // may come from temporaries. Only proposed is a pointer; the variable behind it must live
    // until the dialog has closed.
    return [=](TOKRightDlg *dlg) {
        // Read before setText() below replaces the proposal.
        if (proposed)
            *proposed = dlg->EN->text();
        dlg->DLBox->setDirectory(folder);
        // Tests for null, not for empty: an empty but non-null text would be typed into the field
        // like any other.
        if (!name.isNull())
            dlg->EN->setText(name);
        dlg->OKBtn->click();
    };
}

} // namespace

// The tests that need a window build a Fixture of their own for each data row, so no moved file,
// selection or check box state carries over from one row to the next.
class TestMoveRename : public QObject
{
    Q_OBJECT

private slots:
    void sanitizeFileName_data();
    void sanitizeFileName();
    void renamedTarget_data();
    void renamedTarget();
    void dialogPrepared();
    void cancelOrBlankMovesNothing_data();
    void cancelOrBlankMovesNothing();
    void existingTargetRefused();
    void libraryRootMissing_data();
    void libraryRootMissing();
    void libraryRootGoneWhileDialogOpen();
    void sourceGoneWhileDialogOpen();
    void emptyListShowsNoDialog();
    void companionFollows_data();
    void companionFollows();
};

// Each row gives a raw name and its cleaned form. In the first, the slash, the colon and the
// question mark become spaces, "AC DC  Live " results, then the double space shrinks to one and
// the end is trimmed: "AC DC Live".
void TestMoveRename::sanitizeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("AC/DC") << "AC/DC: Live?"
                           << "AC DC Live";
    // Angle brackets are the exception among the replaced characters: they turn into hyphens,
    // which are neither merged nor trimmed.
    QTest::newRow("angle brackets") << "<Intro>"
                                    << "-Intro-";
    QTest::newRow("run of spaces") << "a     b"
                                   << "a b";
    QTest::newRow("two spaces left by an empty part") << "1999  The Band Song"
                                                      << "1999 The Band Song";
    // Three question marks become three blanks and trimming removes them all, so the cleaned name
    // can be empty although the raw one was not.
    QTest::newRow("only replaced characters") << "???"
                                              << "";
    QTest::newRow("replaced characters and blanks") << " ?! :; "
                                                    << "";
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and the letter b is one. Thirteen characters between the letters a to n turn into single
    // spaces, and the brackets around o into hyphens.
    QTest::newRow("whole table") << QStringLiteral("a\x1b"
                                                   "b\nc\rd\te:f;g\\h/i'j!k?l\"m\x07n<o>p")
                                 << "a b c d e f g h i j k l m n-o-p";
    // Characters outside the table survive in the middle of a name, even the control character
    // \x01. The next row shows that such characters do go when they stand at either end.
    QTest::newRow("others stay") << QStringLiteral("x*y|z\x01w.é")
                                 << QStringLiteral("x*y|z\x01w.é");
    QTest::newRow("control characters trimmed") << QStringLiteral("\x02 Song \x1f") << "Song";
    // Runs must be merged after the replacement: "a ? b" first becomes "a", three spaces and "b".
    // Merging earlier would leave those three spaces in the result.
    QTest::newRow("replacement makes a run") << "a ? b"
                                             << "a b";
}

void TestMoveRename::sanitizeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The cleaning works on UTF-8 bytes, so a letter such as é passes through it as two bytes, and
    // both must come out unchanged.
    QCOMPARE(TFormAF::SanitizeFileName(name.toUtf8()), expected.toUtf8());
}

// Each row names a listed file, the state of the subfolder box, the typed name and the place where
// the file must arrive. The chosen folder is lib/Best throughout, so targets start with "Best/".
void TestMoveRename::renamedTarget_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("dirSave");
    QTest::addColumn<QString>("name"); // null: the proposed name
    QTest::addColumn<QString>("target"); // below the library
    QTest::newRow("name from the tag")
        << "a.mp3" << false << QString() << "Best/1999 Best Of The Band Song.mp3";
    // Year, empty album, artist and title joined by spaces give "1999  The Band Song"; the
    // cleaning reduces the gap to one space.
    QTest::newRow("empty album, one space")
        << "e.mp3" << false << QString() << "Best/1999 The Band Song.mp3";
    QTest::newRow("no tag, old name without extension")
        << "live.2004.mp3" << false << QString() << "Best/live.2004.mp3";
    // With the box off the tail "Rock/Live" is dropped and the file lands directly in the chosen
    // folder. The next row turns the box on, and the same tail is rebuilt below Best, not below
    // the library root.
    QTest::newRow("subfolder, box off") << "Rock/Live/b.mp3" << false << "Song"
                                        << "Best/Song.mp3";
    QTest::newRow("subfolder, box on") << "Rock/Live/b.mp3" << true << "Song"
                                       << "Best/Rock/Live/Song.mp3";
    // An entry directly in the source folder has no tail, so the box makes no difference to it.
    QTest::newRow("direct entry, box on") << "c.mp3" << true << "Song"
                                          << "Best/Song.mp3";
    QTest::newRow("cleaned name") << "c.mp3" << false << "AC/DC: Live?"
                                  << "Best/AC DC Live.mp3";
    QTest::newRow("angle brackets") << "c.mp3" << false << "<Intro>"
                                    << "Best/-Intro-.mp3";
    // The typed text is not blank, so it counts as a name, unlike the blank case in
    // cancelOrBlankMovesNothing(). Cleaning then leaves nothing of it, and the target consists of
    // the extension alone.
    QTest::newRow("only replaced characters") << "c.mp3" << false << "???"
                                              << "Best/.mp3";
    QTest::newRow("name trimmed") << "c.mp3" << false << "  Song \t"
                                  << "Best/Song.mp3";
}

void TestMoveRename::renamedTarget()
{
    QFETCH(QString, entry);
    QFETCH(bool, dirSave);
    QFETCH(QString, name);
    QFETCH(QString, target);
    Fixture fx;
    fx.form->CBDirSave->setChecked(dirSave);
    QVERIFY(fx.select(entry));
    // Taken before the move, because the command changes both the list and the selection.
    const int index = fx.form->listIndex();
    const QStringList before = fx.entries();

    // MoveWithRename() does not return while the dialog is open, so the object that answers it has
    // to exist before the call.
    ModalAnswerer driver(
        ModalAnswerer::only<TOKRightDlg>(accept(fx.lib + QStringLiteral("/Best"), name)));
    fx.form->MoveWithRename();

    QCOMPARE(driver.dialogShowings, 1);
    QCOMPARE(driver.messages, QStringList());
    // Comparing the bytes, not just the existence, proves that the selected file arrived and not a
    // neighbour.
    QCOMPARE(readAll(fx.lib + u'/' + target), fx.contents.value(entry));
    QVERIFY(!QFile::exists(fx.src + u'/' + entry));
    QStringList after = before;
    after.removeAt(index);
    QCOMPARE(fx.entries(), after);
    // The entry that slides into the gap is selected, or the new last one if the end of the list
    // was moved. Of six entries, moving index 2 leaves 2 selected, and moving index 5 leaves 4.
    QCOMPARE(fx.form->listIndex(), qMin(index, int(after.size()) - 1));
    // Only a.mp3 has a companion, and it follows under the new name.
    if (entry == QLatin1String("a.mp3")) {
        QCOMPARE(
            readAll(fx.lib + u'/' + target + QStringLiteral(".seg")), QByteArray("segments of a"));
        QVERIFY(!QFile::exists(fx.src + QStringLiteral("/a.mp3.seg")));
    } else {
        QCOMPARE(readAll(fx.src + QStringLiteral("/a.mp3.seg")), QByteArray("segments of a"));
    }
}

// Records what the dialog shows at the moment it opens, and cancels both times so that the same
// file is still there for the second showing.
void TestMoveRename::dialogPrepared()
{
    Fixture fx;
    QVERIFY(fx.select("a.mp3"));
    QString root, label, source, tags, proposed;
    // Starts as true, so the check below also fails if the action never ran.
    bool acceptedAtShow = true;
    // The action runs once for each showing and overwrites the recorded values, so after the
    // second call they describe the second showing.
    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        acceptedAtShow = dlg->Accepted;
        root = dlg->RootDir;
        label = dlg->LabelND->text();
        source = dlg->LON->text();
        tags = QStringList { dlg->LY->text(), dlg->LAl->text(), dlg->LA->text(), dlg->LT->text() }
                   .join(u'|');
        proposed = dlg->EN->text();
        dlg->CBY->click(); // left unticked for the next use
        // Leaves the folder list somewhere other than the library root, so that the second showing
        // proves it is set back.
        dlg->DLBox->setDirectory(fx.lib + QStringLiteral("/Best"));
        dlg->CancelBtn->click();
    }));
    // Plants the result of an earlier accepted use. The command must clear it before the dialog
    // appears, or a later Cancel could be taken for OK.
    fx.dialog->Accepted = true;
    fx.form->MoveWithRename();
    QVERIFY(!acceptedAtShow);
    QCOMPARE(root, fx.lib);
    QCOMPARE(label, fx.lib);
    QCOMPARE(source, fx.src + QStringLiteral("/a.mp3"));
    QCOMPARE(tags, QStringLiteral("1999|Best Of|The Band|Song"));
    QCOMPARE(proposed, QStringLiteral("1999 Best Of The Band Song"));

    // The next use keeps the check box as left; the folder list goes back to
    // the library root because it exists.
    fx.form->MoveWithRename();
    QCOMPARE(driver.dialogShowings, 2);
    // The year is missing because the first showing ended with CBY unticked, and the proposal was
    // composed with that state.
    QCOMPARE(proposed, QStringLiteral("Best Of The Band Song"));
    QCOMPARE(label, fx.lib);
}

void TestMoveRename::cancelOrBlankMovesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("OK with a blank name") << "blank";
    QTest::newRow("close box") << "close";
}

void TestMoveRename::cancelOrBlankMovesNothing()
{
    QFETCH(QString, how);
    Fixture fx;
    QVERIFY(fx.select("w.wav"));
    fx.form->PlaySelected();
    QVERIFY(fx.form->IsPlaying);
    const QStringList files = fx.files();
    const QStringList entries = fx.entries();
    const int index = fx.form->listIndex();

    // Starts as false, so the check after the call also proves that the action ran while the
    // dialog was open.
    bool playingMeanwhile = false;
    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        playingMeanwhile = fx.form->IsPlaying;
        dlg->DLBox->setDirectory(fx.lib + QStringLiteral("/Best"));
        if (how == QLatin1String("cancel")) {
            // A usable name and folder are entered before cancelling, so a command that ignored
            // the way the dialog was closed would move the file and be caught. The close box
            // branch does the same.
            dlg->EN->setText(QStringLiteral("Song"));
            dlg->CancelBtn->click();
        } else if (how == QLatin1String("blank")) {
            // The folder is valid and OK is pressed; the blank name alone makes the command end
            // like Cancel, without a message.
            dlg->EN->setText(QStringLiteral(" \t "));
            dlg->OKBtn->click();
        } else {
            dlg->EN->setText(QStringLiteral("Song"));
            dlg->close();
        }
    }));
    fx.form->MoveWithRename();
    QCOMPARE(driver.dialogShowings, 1);
    QVERIFY(playingMeanwhile);
    // The selected file is the one being played. Leaving the dialog without a move must not
    // interrupt it.
    QVERIFY(fx.form->IsPlaying);
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(fx.files(), files);
    QCOMPARE(fx.entries(), entries);
    QCOMPARE(fx.form->listIndex(), index);
}

void TestMoveRename::existingTargetRefused()
{
    Fixture fx;
    const QString target = fx.lib + QStringLiteral("/Best/Song.mp3");
    {
        // The inner block closes the file, which writes its bytes to disk before the snapshot and
        // the move.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("already in the library");
    }
    QVERIFY(fx.select("w.wav"));
    // Playback is started on w.wav and the selection then goes to another file, so playing and
    // moving concern different entries.
    fx.form->PlaySelected();
    QVERIFY(fx.form->IsPlaying);
    // a.mp3 carries a companion, which must stay too.
    QVERIFY(fx.select("a.mp3"));
    const QStringList files = fx.files();
    const QStringList entries = fx.entries();

    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>(
        accept(fx.lib + QStringLiteral("/Best"), QStringLiteral("Song"))));
    fx.form->MoveWithRename();
    QCOMPARE(driver.messages.size(), 1);
    // The text is compared letter for letter, with its leading space and the full target path
    // including the extension.
    QCOMPARE(driver.messages.first(),
        QStringLiteral(" Ошибка ! файл ") + target
            + QStringLiteral(" уже существует, пренос НЕ ВОЗМОЖЕН !"));
    // The refusal comes before playback is stopped, in contrast to a missing library root, where
    // the command does stop it.
    QVERIFY(fx.form->IsPlaying);
    QCOMPARE(fx.files(), files);
    QCOMPARE(readAll(target), QByteArray("already in the library"));
    QCOMPARE(readAll(fx.src + QStringLiteral("/a.mp3")), fx.contents.value("a.mp3"));
    QCOMPARE(fx.entries(), entries);
}

// While the library root names no folder (missing, empty, or the design
// text "EDirTo", relative, even with a folder of that name in the working
// folder) the dialog does not open: no folder is offered that the move would
// not use. The command ends at once as a move ends that finds no library root:
// playback stopped, nothing moved, nothing shown, no folder made.
void TestMoveRename::libraryRootMissing_data()
{
    QTest::addColumn<QString>("root");
    // The leading slash marks a path that the test completes with the temporary folder. The other
    // texts go into the field exactly as given.
    QTest::newRow("missing") << "/no library";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << "  ";
    QTest::newRow("design text, relative") << "EDirTo";
}

void TestMoveRename::libraryRootMissing()
{
    QFETCH(QString, root);
    Fixture fx;
    const QString work = fx.tmp.path() + QStringLiteral("/work");
    // Gives the relative text "EDirTo" a real folder to resolve to, so the last row fails if the
    // working folder is ever consulted.
    QVERIFY(QDir().mkpath(work + QStringLiteral("/EDirTo/Best")));
    // The destructor goes back to the old working folder on every way out, including the early
    // return of a failed check. Declared after the fixture, it runs before the temporary folder is
    // removed.
    struct WorkingFolder
    {
        // Read when the object is created, so the object has to stand before the setCurrent()
        // call.
        const QString before = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(before); }
    } restore;
    QVERIFY(QDir::setCurrent(work));
    fx.form->CBDirSave->setChecked(true);
    fx.form->EDirTo->setText(root.startsWith(u'/') ? fx.tmp.path() + root : root);
    QVERIFY(fx.select("w.wav"));
    fx.form->PlaySelected();
    QVERIFY(fx.form->IsPlaying);
    // An entry from a subfolder, with the box on, would leave a Rock folder behind if the command
    // went on to prepare the target.
    QVERIFY(fx.select("Rock/Live/b.mp3"));
    const QStringList files = fx.files();
    const QStringList entries = fx.entries();

    {
        // The block ends this answerer before the second one is created further down, so the later
        // dialog meets just one of them.
        ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>(
            accept(fx.lib + QStringLiteral("/Best"), QStringLiteral("Song"))));
        const TFormAF::RenameEnd end = fx.form->MoveWithRename();
        QCOMPARE(driver.dialogShowings, 0);
        QCOMPARE(end.how, TFormAF::RenameEnd::Stopped);
        QCOMPARE(end.closingKey, 0);
        QCOMPARE(driver.messages, QStringList());
    }
    QVERIFY(!fx.form->IsPlaying);
    QCOMPARE(fx.files(), files);
    QCOMPARE(fx.entries(), entries);
    // Snapshots list files only, so folders created by mistake have to be looked for by name.
    QVERIFY(!QFileInfo::exists(fx.lib + QStringLiteral("/Best/Rock")));
    QVERIFY(!QFileInfo::exists(fx.tmp.path() + QStringLiteral("/no library")));

    // Once the root names a folder, the dialog opens there.
    fx.form->EDirTo->setText(fx.lib);
    QByteArray shown;
    ModalAnswerer next(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        shown = dlg->DLBox->directory();
        dlg->CancelBtn->click();
    }));
    // The end is reported as Cancelled here and as Stopped above: a caller can tell a dialog that
    // was dismissed from one that never opened.
    QCOMPARE(fx.form->MoveWithRename().how, TFormAF::RenameEnd::Cancelled);
    QCOMPARE(next.dialogShowings, 1);
    QCOMPARE(shown, QFile::encodeName(fx.lib));
}

// The library root removed while the dialog is open: the move stops without a
// word once the target's folders are made, with playback stopped.
void TestMoveRename::libraryRootGoneWhileDialogOpen()
{
    Fixture fx;
    // The root is a folder apart from lib, so removing it leaves lib/Best, the folder chosen in
    // the dialog, in place.
    const QString root = fx.tmp.path() + QStringLiteral("/root");
    QVERIFY(QDir().mkpath(root));
    fx.form->CBDirSave->setChecked(true);
    fx.form->EDirTo->setText(root);
    QVERIFY(fx.select("w.wav"));
    fx.form->PlaySelected();
    QVERIFY(fx.select("Rock/Live/b.mp3"));
    const QStringList files = fx.files();

    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        // Removed inside the dialog action: the root passes the check made before the dialog opens
        // and is gone by the time OK is handled.
        QVERIFY(QDir(root).removeRecursively());
        // accept() returns an action, which is called here at once on the open dialog.
        accept(fx.lib + QStringLiteral("/Best"), QStringLiteral("Song"))(dlg);
    }));
    QCOMPARE(fx.form->MoveWithRename().how, TFormAF::RenameEnd::Stopped);
    QCOMPARE(driver.dialogShowings, 1);
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(fx.files(), files);
    QVERIFY(!fx.form->IsPlaying);
    // The tail Rock/Live was built below the chosen folder before the command stopped. The file
    // snapshot above cannot show this, as it holds no folders.
    QVERIFY(QFileInfo(fx.lib + QStringLiteral("/Best/Rock/Live")).isDir());
}

void TestMoveRename::sourceGoneWhileDialogOpen()
{
    Fixture fx;
    QVERIFY(fx.select("c.mp3"));
    const QString source = fx.src + QStringLiteral("/c.mp3");
    const QStringList entries = fx.entries();
    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>([&](TOKRightDlg *dlg) {
        // The entry was listed and selected while the file existed; it disappears just before OK,
        // so the failure comes from the move itself.
        QFile::remove(source);
        accept(fx.lib + QStringLiteral("/Best"), QStringLiteral("Song"))(dlg);
    }));
    fx.form->MoveWithRename();
    QCOMPARE(
        driver.messages, QStringList { QStringLiteral("Ошибка переноса файла!(Error) ") + source });
    // A failed move leaves the list alone, even though the entry now points to a file that is
    // gone.
    QCOMPARE(fx.entries(), entries);
    QVERIFY(!QFileInfo::exists(fx.lib + QStringLiteral("/Best/Song.mp3")));
}

void TestMoveRename::emptyListShowsNoDialog()
{
    Fixture fx;
    // Two situations are covered: a filled list with no selection here, and an emptied list after
    // clear().
    fx.form->setListIndex(-1);
    ModalAnswerer driver;
    fx.form->MoveWithRename();
    fx.form->LBFiles->clear();
    fx.form->MoveWithRename();
    // Lets the event loop run for a moment, so a dialog opened with a delay would still be
    // counted.
    QTest::qWait(20);
    QCOMPARE(driver.dialogShowings, 0);
}

// A file and its companion arrive together or neither moves: the name
// proposed from long Cyrillic tags (two bytes a letter) leaves room for
// ".seg", and a move whose companion's new name cannot be made is refused
// with the move message before anything moves.
void TestMoveRename::companionFollows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("name"); // null: the proposed name
    QTest::addColumn<QString>("taken"); // below the library, made beforehand
    QTest::addColumn<bool>("moves");

    const QString tooLong(250, u'x'); // 254 bytes with ".mp3", 258 with ".seg"
    // The proposal is cut so that the companion fits a file name limit of 255 bytes. Uncut, 249
    // bytes plus ".mp3.seg" make 257; without the last two-byte letter, 247 plus 8 make exactly
    // 255.
    QTest::newRow("253-byte name from Cyrillic tags: both arrive")
        << "long.mp3" << QString() << QString() << true;
    QTest::newRow("typed name too long for the companion")
        << "a.mp3" << tooLong << QString() << false;
    // Shows that the companion is what makes the name too long: 254 bytes fit when no ".seg" has
    // to follow.
    QTest::newRow("the same name without a companion") << "c.mp3" << tooLong << QString() << true;
    // The audio target Song.mp3 is free, yet the whole move is refused because its companion could
    // not arrive.
    QTest::newRow("companion's new name taken") << "a.mp3"
                                                << "Song"
                                                << "Best/Song.mp3.seg" << false;
}

void TestMoveRename::companionFollows()
{
    QFETCH(QString, entry);
    QFETCH(QString, name);
    QFETCH(QString, taken);
    QFETCH(bool, moves);

    Fixture fx;
    // 4 + 1 + 23 + 1 + 8 + 1 + 211 = 249 bytes, 253 with ".mp3": the title
    // has 104 letters.
    const QString album = QStringLiteral("Группа крови");
    const QString artist = QStringLiteral("Кино");
    // Four words of 26 letters and three spaces make 104 * 2 + 3 = 211 bytes, the title's share of
    // the sum above.
    const QString word = QString(26, QChar(u'ж'));
    const QString title = QStringList { word, word, word, word }.join(u' ');
    const QString composed = QStringLiteral("1988 ") + album + u' ' + artist + u' ' + title;
    // Guards the arithmetic: if one of the texts is edited, this fails before the length checks
    // lose their meaning.
    QCOMPARE(composed.toUtf8().size(), 249);
    // The texts need an ID3v2 tag at the front of the file, because an ID3v1 field holds no more
    // than 30 bytes.
    fx.put("long.mp3",
        tagbytes::tag(3,
            tagbytes::frame23("TYER", tagbytes::text(0, "1988"))
                + tagbytes::frame23("TALB", tagbytes::text(1, tagbytes::utf16le(album)))
                + tagbytes::frame23("TPE1", tagbytes::text(1, tagbytes::utf16le(artist)))
                + tagbytes::frame23("TIT2", tagbytes::text(1, tagbytes::utf16le(title))))
            + "audio long");
    fx.put("long.mp3.seg", "segments of long");
    // The fixture scanned before these files existed, so the list has to be built again.
    fx.form->Button2Click();
    if (!taken.isEmpty()) {
        QFile blocker(fx.lib + u'/' + taken);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("already there");
    }
    QVERIFY(fx.select(entry));
    const QStringList files = fx.files();
    const QStringList entries = fx.entries();

    QString proposed;
    ModalAnswerer driver(ModalAnswerer::only<TOKRightDlg>(
        accept(fx.lib + QStringLiteral("/Best"), name, &proposed)));
    fx.form->MoveWithRename();

    const QString source = fx.src + u'/' + entry;
    if (!moves) {
        // The message names the audio file even when the companion is the obstacle, and it appears
        // once.
        QCOMPARE(driver.messages,
            QStringList { QStringLiteral("Ошибка переноса файла!(Error) ") + source });
        QCOMPARE(fx.files(), files);
        QCOMPARE(fx.entries(), entries);
        QCOMPARE(readAll(source), fx.contents.value(entry));
        QCOMPARE(readAll(source + QStringLiteral(".seg")), fx.contents.value(entry + ".seg"));
        if (!taken.isEmpty())
            QCOMPARE(readAll(fx.lib + u'/' + taken), QByteArray("already there"));
        return;
    }
    QCOMPARE(driver.messages, QStringList());
    if (name.isNull()) {
        // The last letter goes: 247 bytes leave room for ".mp3.seg".
        QCOMPARE(proposed, composed.chopped(1));
        // The proposal, now checked, stands in for the null name so that the target path below is
        // built the same way for typed and proposed names.
        name = proposed;
    }
    const QString target = fx.lib + QStringLiteral("/Best/") + name + QStringLiteral(".mp3");
    QCOMPARE(readAll(target), fx.contents.value(entry));
    QVERIFY(!QFileInfo::exists(source));
    if (fx.contents.contains(entry + ".seg")) {
        QCOMPARE(readAll(target + QStringLiteral(".seg")), fx.contents.value(entry + ".seg"));
        QVERIFY(!QFileInfo::exists(source + QStringLiteral(".seg")));
    }
}

QTEST_MAIN(TestMoveRename)
#include "tst_moverename.moc"
