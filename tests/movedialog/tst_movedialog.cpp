// The move dialog: name composing, the folder list, F1 to F8, and how the
// dialog closes.
#include "DirectoryList.h"
#include "DriveSelector.h"
#include "ModalAnswerer.h"
#include "MoveRenFile.h"
#include "NameRules.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A library root with Jazz, pop and Rock (Rock holding Hard and Soft), a
// hidden folder, a file and a pipe that must not be listed.
struct LibraryTree
{
    // Owns the tree on disk: everything below it is deleted when the struct goes out of scope, so
    // each test that declares a LibraryTree starts from fresh folders.
    QTemporaryDir dir;
    // The library root sits one level below the temporary folder, which gives it the fixed name
    // "Music" that functionKeys compares with and leaves room for a sibling such as "music".
    QString root;

    LibraryTree()
    {
        root = dir.path() + QStringLiteral("/Music");
        QVERIFY(dir.isValid());
        // mkpath creates missing parents, so "Rock/Hard" makes Rock as well. The names mix
        // capitals on purpose: the tests expect Jazz, pop, Rock, while a plain byte order would
        // put Rock before pop.
        for (const char *sub : { "Jazz", "pop", "Rock/Hard", "Rock/Soft", ".hidden" })
            QVERIFY(QDir().mkpath(root + u'/' + QLatin1String(sub)));
        // Besides being a file that must not be listed, notes.txt serves other tests as a path
        // that exists but is no folder.
        QFile file(root + QStringLiteral("/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("x"), 1);
        // A pipe is neither a regular file nor a folder. encodeName gives the byte form of the
        // path that the system call needs; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    }
    // An empty rel gives the root with no slash at its end, so the result can be compared directly
    // with the dialog's label; functionKeys writes the library root as "" for this reason.
    QString path(const QString &rel) const { return rel.isEmpty() ? root : root + u'/' + rel; }
};

// The texts of all rows from top to bottom, so both the folders leading to the current one and its
// subfolders are in the result.
QStringList itemTexts(const DirectoryList *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// SkipEmptyParts drops the empty piece before the leading slash: "/tmp/x/Music" gives tmp, x,
// Music. As row 0 of the folder list is "/", the number of names, here 3, is also the row of that
// folder in the list.
QStringList folderNames(const QString &path)
{
    return path.split(u'/', Qt::SkipEmptyParts);
}

// Shows the dialog without a nested loop and waits for its activation.
void showActive(TOKRightDlg &dlg)
{
    // show() returns at once, unlike exec(), so the test can go on sending keys itself. Set the
    // folder before calling this: the activation takes StartIndex from the row selected at that
    // moment.
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
}

// The widget that would get the keyboard input, or the dialog itself while no child has had the
// focus. Call it again for each event, as handling one event may move the focus.
QWidget *focused(TOKRightDlg &dlg)
{
    return dlg.focusWidget() ? dlg.focusWidget() : &dlg;
}

} // namespace

// QtTest runs the private slots in the order they are declared; a slot ending in _data is no test
// but fills the table whose rows the slot of the same name then runs through. Each test builds its
// own dialog, so no selection, focus or StartIndex carries over from one to the next.
class TestMoveDialog : public QObject
{
    Q_OBJECT

private slots:
    void composeName_data();
    void composeName();
    void cutToBytes_data();
    void cutToBytes();
    void checkBoxClickRecomposes();
    void controlsAndPlaces_data();
    void controlsAndPlaces();
    void folderListItems();
    void folderListSameOrEmptyChangesNothing();
    void folderListTellsLetterCaseApart();
    void folderListClickSelectsDoubleClickEnters();
    void driveSelectorEntersVolumeRoot();
    void functionKeys_data();
    void functionKeys();
    void functionKeysCountFromSelectionLeftOver();
    void activatedAgainAfterMessageBox();
    void functionKeyF1WithoutRoot();
    void functionKeyAtRoot();
    void autoRepeatReleaseIgnored();
    void closing_data();
    void closing();
    void releaseAfterCloseGoesToMainWindow();
};

void TestMoveDialog::composeName_data()
{
    // The four texts in the order in which they are composed: index 0 is the year, 1 the album, 2
    // the artist, 3 the title.
    QTest::addColumn<QStringList>("yearAlbumArtistTitle");
    QTest::addColumn<QString>("ticked"); // of Y, Al, A, T
    QTest::addColumn<QString>("expected");
    const QStringList best { "1999", "Best Of", "The Band", "Song" };
    QTest::newRow("all four") << QStringList { "2001", "A", "B", "C" } << "YAlAT"
                              << "2001 A B C";
    QTest::newRow("all four, long") << best << "YAlAT"
                                    << "1999 Best Of The Band Song";
    QTest::newRow("year off") << best << "AlAT"
                              << "Best Of The Band Song";
    QTest::newRow("title only") << best << "T"
                                << "Song";
    QTest::newRow("all off") << best << ""
                             << "";
    // An empty part in the middle still brings its separator: "1999", "", "The Band" and "Song"
    // joined by single blanks give two blanks after the year.
    QTest::newRow("empty album keeps two spaces")
        << QStringList { "1999", "", "The Band", "Song" } << "YAlAT"
        << "1999  The Band Song";
    // At the ends nothing is left of an empty part: the joined text would be " Best Of The Band ",
    // and the expected name has no blank at either side.
    QTest::newRow("empty year and title vanish")
        << QStringList { "", "Best Of", "The Band", "" } << "YAlAT"
        << "Best Of The Band";
    // Control characters such as \x01 and \x1f are trimmed from a part like blanks and tabs, while
    // the two blanks inside "Best  Of" stay. The escape \x01 ends before the T because T is no
    // hexadecimal digit; a text starting with a letter from A to F would be swallowed by it.
    QTest::newRow("parts trimmed, inner blanks stay")
        << QStringList { " 1999\t", "  Best  Of ", "\x01The Band\x1f", " Song " } << "YAlAT"
        << "1999 Best  Of The Band Song";
    QTest::newRow("all empty") << QStringList { "", "", "", "" } << "YAlAT"
                               << "";
}

void TestMoveDialog::composeName()
{
    // The names and types given to QFETCH must match the columns added in composeName_data, or the
    // test stops at run time.
    QFETCH(QStringList, yearAlbumArtistTitle);
    QFETCH(QString, ticked);
    QFETCH(QString, expected);
    TOKRightDlg dlg;
    dlg.LY->setText(yearAlbumArtistTitle[0]);
    dlg.LAl->setText(yearAlbumArtistTitle[1]);
    dlg.LA->setText(yearAlbumArtistTitle[2]);
    dlg.LT->setText(yearAlbumArtistTitle[3]);
    const QString parts = ticked;
    dlg.CBY->setChecked(parts.contains(u'Y'));
    dlg.CBAl->setChecked(parts.contains(QLatin1String("Al")));
    // "Al" holds an A too, so it is taken out of a copy before looking for the artist's A: "AlAT"
    // leaves "AT" and ticks the artist, while "Al" alone would leave nothing and not tick it.
    dlg.CBA->setChecked(QString(parts).remove(QLatin1String("Al")).contains(u'A'));
    dlg.CBT->setChecked(parts.contains(u'T'));
    // Text already in the field shows that ComposeName replaces it, also when the result is empty
    // as in the rows "all off" and "all empty".
    dlg.EN->setText(QStringLiteral("typed by the user"));
    dlg.ComposeName();
    QCOMPARE(dlg.EN->text(), expected);
}

// A name cut to a number of bytes keeps whole characters as the user sees
// them and no blank at its end.
void TestMoveDialog::cutToBytes_data()
{
    QTest::addColumn<QString>("text");
    // The limit counts bytes of UTF-8, not characters.
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");
    // The limit is inclusive: four bytes fit into four.
    QTest::newRow("fits") << "Song" << 4 << "Song";
    QTest::newRow("ASCII") << "abcdef" << 3 << "abc";
    // Each of these letters takes two bytes. Two letters make 4, a third would make 6, so with a
    // limit of 5 one byte stays unused rather than half a letter being kept.
    QTest::newRow("Cyrillic letters stay whole")
        << QStringLiteral("Ёлка") << 5 << QStringLiteral("Ёл");
    // Three bytes would be "ab " with the blank; it is dropped, and the result is shorter than the
    // limit.
    QTest::newRow("blank left at the end") << "ab cd" << 3 << "ab";
    // The letter e takes one byte and the combining accent two, so an accented letter takes 3.
    // Five bytes would have room for the second bare e, but it would lose its accent, so it goes
    // as a whole.
    QTest::newRow("accent stays with its letter")
        << QStringLiteral("e\u0301e\u0301") << 5 << QStringLiteral("e\u0301");
    // The a and the four-byte character make 5 bytes, one too many. In a QString that character is
    // a pair of two units, which must not be split either.
    QTest::newRow("four-byte character") << QStringLiteral("a\U0001F3B5b") << 4 << "a";
    // A first character larger than the limit leaves an empty name, not a broken one.
    QTest::newRow("nothing fits") << QStringLiteral("Ё") << 1 << "";
}

void TestMoveDialog::cutToBytes()
{
    QFETCH(QString, text);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);
    const QString cut = movename::cutToBytes(text, maxBytes);
    QCOMPARE(cut, expected);
    // Checked apart from the expected text, so that a new row with a mistaken expectation above
    // the limit still fails.
    QVERIFY(cut.toUtf8().size() <= maxBytes);

    // The dialog proposes the cut name when its limit is set.
    TOKRightDlg dlg;
    dlg.LT->setText(text);
    // With just the title ticked the composed name is the text of the row itself, so the same
    // expected value holds for the dialog.
    dlg.CBY->setChecked(false);
    dlg.CBAl->setChecked(false);
    dlg.CBA->setChecked(false);
    dlg.CBT->setChecked(true);
    // The limit is set before ComposeName, the call whose result is compared below.
    dlg.setComposedNameLimit(maxBytes);
    dlg.ComposeName();
    QCOMPARE(dlg.EN->text(), expected);
}

void TestMoveDialog::checkBoxClickRecomposes()
{
    TOKRightDlg dlg;
    // A new dialog has all four parts ticked. The names expected below rest on this: after the
    // year is taken off, album, artist and title remain.
    for (QCheckBox *box : { dlg.CBY, dlg.CBAl, dlg.CBA, dlg.CBT })
        QVERIFY(box->isChecked());
    dlg.LY->setText(QStringLiteral("1999"));
    dlg.LAl->setText(QStringLiteral("Best Of"));
    dlg.LA->setText(QStringLiteral("The Band"));
    dlg.LT->setText(QStringLiteral("Song"));
    dlg.EN->setText(QStringLiteral("typed"));
    // Shown so that the check box can take a simulated mouse click at a position inside it.
    dlg.show();
    // A click discards what was typed and composes from the ticked parts.
    QTest::mouseClick(dlg.CBY, Qt::LeftButton, {}, QPoint(5, dlg.CBY->height() / 2));
    QVERIFY(!dlg.CBY->isChecked());
    QCOMPARE(dlg.EN->text(), QStringLiteral("Best Of The Band Song"));
    dlg.EN->setText(QStringLiteral("typed again"));
    // The year is still off from the click above, so taking off the title too leaves album and
    // artist. This time the click comes from code, without mouse events, and must recompose just
    // the same.
    dlg.CBT->click();
    QCOMPARE(dlg.EN->text(), QStringLiteral("Best Of The Band"));
}

void TestMoveDialog::controlsAndPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // Position and size as geometry() gives them, counted from the corner of the parent widget and
    // not of the screen, with the dialog at 624 x 427.
    QTest::addColumn<QRect>("place");
    // Compared with place, this tells how a control follows the dialog's size. DLBox grows from
    // 515 x 200 to 615 x 250, so it stretches both ways; OKBtn moves from (540, 196) to (640, 246)
    // and keeps its size, so it sticks to the lower right corner.
    QTest::addColumn<QRect>("grown"); // after the dialog grew by 100 x 50
    QTest::newRow("LON") << "LON"
                         << "" << QRect(16, 16, 594, 33) << QRect(16, 16, 694, 33);
    QTest::newRow("EN") << "EN"
                        << "" << QRect(3, 55, 607, 21) << QRect(3, 55, 707, 21);
    QTest::newRow("CBY") << "CBY"
                         << "Год" << QRect(7, 92, 58, 17) << QRect(7, 92, 58, 17);
    QTest::newRow("LY") << "LY"
                        << "" << QRect(86, 96, 524, 13) << QRect(86, 96, 624, 13);
    QTest::newRow("CBT") << "CBT"
                         << "Название" << QRect(7, 115, 73, 17) << QRect(7, 115, 73, 17);
    QTest::newRow("LT") << "LT"
                        << "" << QRect(86, 115, 524, 13) << QRect(86, 115, 624, 13);
    QTest::newRow("CBA") << "CBA"
                         << "Артист" << QRect(7, 138, 58, 17) << QRect(7, 138, 58, 17);
    QTest::newRow("LA") << "LA"
                        << "" << QRect(86, 138, 524, 13) << QRect(86, 138, 624, 13);
    QTest::newRow("CBAl") << "CBAl"
                          << "Альбом" << QRect(7, 161, 58, 17) << QRect(7, 161, 58, 17);
    QTest::newRow("LAl") << "LAl"
                         << "" << QRect(86, 162, 524, 13) << QRect(86, 162, 624, 13);
    // The upper group keeps its height of 185, so all of the 50 new pixels go to the lower one: it
    // starts at 185 and grows from 242 to 292. Before that, 185 + 242 makes up the dialog's whole
    // height of 427.
    QTest::newRow("GBoxNewName") << "GBoxNewName"
                                 << "Переименование файла по содержимому тегов"
                                 << QRect(0, 0, 624, 185) << QRect(0, 0, 724, 185);
    // The blanks at both ends belong to the caption and are compared with it.
    QTest::newRow("GBoxNewFolder") << "GBoxNewFolder"
                                   << " Папка куда будет перенесен файл " << QRect(0, 185, 624, 242)
                                   << QRect(0, 185, 724, 292);
    QTest::newRow("DLBox") << "DLBox"
                           << "" << QRect(2, 40, 515, 200) << QRect(2, 40, 615, 250);
    // Keeps its width and moves with the right edge, while DLBox to its left takes up the new
    // width.
    QTest::newRow("DBox") << "DBox"
                          << "" << QRect(522, 40, 98, 19) << QRect(622, 40, 98, 19);
    QTest::newRow("CancelBtn") << "CancelBtn"
                               << "Cancel" << QRect(540, 165, 75, 25) << QRect(640, 215, 75, 25);
    QTest::newRow("OKBtn") << "OKBtn"
                           << "OK" << QRect(540, 196, 75, 25) << QRect(640, 246, 75, 25);
}

void TestMoveDialog::controlsAndPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    QFETCH(QRect, grown);
    TOKRightDlg dlg;
    QCOMPARE(
        dlg.windowTitle(), QStringLiteral("Перенос аудио-файлов ( выбери папку куда перенести)"));
    // Looks the control up by its object name, so the names in the table must be those the dialog
    // gives its controls.
    auto *widget = dlg.findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // Stays empty for a control that is neither a button nor a group box, which is why the rows of
    // labels, edits and lists expect an empty caption. A check box counts as a button here.
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(widget))
        text = group->title();
    QCOMPARE(text, caption);

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The rectangles in the table hold for this size alone, so it is checked before them.
    QCOMPARE(dlg.size(), QSize(624, 427));
    // Check boxes may grow up to the tag labels when the font is wide.
    const bool box = qobject_cast<QCheckBox *>(widget);
    // Other controls must match exactly; a check box must keep its position and height but may be
    // wider. right() is left + width - 1, so CBT at x = 7 with width 73 ends at 79 and may grow to
    // a width of 79, ending at 85, just before the tag labels at 86.
    auto same = [box](QRect actual, QRect expected) {
        if (!box)
            return actual == expected;
        return actual.topLeft() == expected.topLeft() && actual.height() == expected.height()
            && actual.width() >= expected.width() && actual.right() < 86;
    };
    QVERIFY2(same(widget->geometry(), place), qPrintable(QDebug::toString(widget->geometry())));
    // 100 wider and 50 higher than before. The geometry is read straight after the call with no
    // waiting, so the controls must be placed while the resize is handled.
    dlg.resize(724, 477);
    QVERIFY2(same(widget->geometry(), grown), qPrintable(QDebug::toString(widget->geometry())));
}

// The list shows the way down to the current folder and then its subfolders. For "/tmp/x/Music"
// the rows are "/" (0), tmp (1), x (2), Music (3), Jazz (4), pop (5) and Rock (6), and row 3 is
// selected.
void TestMoveDialog::folderListItems()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    const QStringList way = folderNames(tree.root);
    const QStringList expected = QStringList { "/" } + way + QStringList { "Jazz", "pop", "Rock" };
    QCOMPARE(itemTexts(dlg.DLBox), expected);
    // size() has a wider type than int, and QCOMPARE wants the same type on both sides.
    QCOMPARE(dlg.DLBox->itemIndex(), int(way.size()));
    QCOMPARE(dlg.LabelND->text(), tree.root);
    QCOMPARE(dlg.DLBox->itemPath(0), QByteArray("/"));
    // Jazz is one row after the current folder and pop two. The path comes as bytes, so it is
    // compared with the UTF-8 form.
    QCOMPARE(dlg.DLBox->itemPath(way.size() + 2), tree.path("pop").toUtf8());

    // The label keeps the full path however long it is.
    QString deep = tree.path("Jazz");
    // Eight nested names of 27 characters with their slashes add 224 characters to the path, far
    // more than the dialog's usual width can show.
    for (int i = 0; i < 8; ++i)
        deep += QStringLiteral("/a_rather_long_folder_name_%1").arg(i);
    QVERIFY(QDir().mkpath(deep));
    QVERIFY(dlg.DLBox->setDirectory(deep));
    QCOMPARE(dlg.LabelND->text(), deep);
    // The text alone would not show clipping, so the label must also be as wide as its text asks
    // for.
    QVERIFY(dlg.LabelND->width() >= dlg.LabelND->sizeHint().width());

    // At "/" the root is itself the current item.
    QVERIFY(dlg.DLBox->setDirectory(QStringLiteral("/")));
    // The same rule as for deeper folders: the path "/" has no names in it, so the current folder
    // is row 0.
    QCOMPARE(dlg.DLBox->itemIndex(), 0);
    QCOMPARE(dlg.LabelND->text(), QStringLiteral("/"));
    QCOMPARE(dlg.DLBox->item(0)->text(), QStringLiteral("/"));
}

void TestMoveDialog::folderListSameOrEmptyChangesNothing()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    // The selection on pop is the witness here: setDirectory puts the selection on the current
    // folder when it fills the list, so a needless refill would move it away.
    const int pop = dlg.DLBox->itemIndex() + 2;
    dlg.DLBox->setItemIndex(pop);
    QVERIFY(!dlg.DLBox->setDirectory(tree.root + QStringLiteral("/./"))); // same folder
    QVERIFY(!dlg.DLBox->setDirectory(QString()));
    // A path that does not exist and a path that names a file are refused alike: the return value
    // is false, and list and label stay as they were.
    QVERIFY(!dlg.DLBox->setDirectory(tree.path("no such folder")));
    QVERIFY(!dlg.DLBox->setDirectory(tree.path("notes.txt")));
    QCOMPARE(dlg.DLBox->itemIndex(), pop);
    QCOMPARE(dlg.LabelND->text(), tree.root);
}

// Linux's file systems tell letter case apart: Music and music are two
// folders, and F1 from one to the other must go there.
void TestMoveDialog::folderListTellsLetterCaseApart()
{
    LibraryTree tree;
    // Lies beside Music in the same temporary folder, so the two paths differ in one letter's
    // case.
    const QString lower = tree.dir.path() + QStringLiteral("/music");
    QVERIFY(QDir().mkpath(lower + QStringLiteral("/Blues")));
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(lower));
    // F1 goes to the folder named here. The main code sets it from outside, so a test has to do so
    // before it sends F1.
    dlg.RootDir = tree.root;
    dlg.FormKeyUp(112); // F1
    QCOMPARE(dlg.LabelND->text(), tree.root);
    // The path behind the selected row must have the capital letter too, not just the label.
    QCOMPARE(dlg.DLBox->itemPath(dlg.DLBox->itemIndex()), tree.root.toUtf8());
    QVERIFY(itemTexts(dlg.DLBox).contains(QStringLiteral("Jazz")));
    // Must return true: a comparison that ignored case would take this for the folder already
    // shown and change nothing.
    QVERIFY(dlg.DLBox->setDirectory(lower));
    QCOMPARE(dlg.LabelND->text(), lower);
    // Blues is the one subfolder, and subfolders come last, so it must be the last row.
    QVERIFY(itemTexts(dlg.DLBox).endsWith(QStringLiteral("Blues")));
}

void TestMoveDialog::folderListClickSelectsDoubleClickEnters()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Jazz, pop and Rock follow the current folder in this order, so Rock is three rows further
    // down.
    const int rock = dlg.DLBox->itemIndex() + 3;
    QListWidgetItem *item = dlg.DLBox->item(rock);
    // The temporary path may put many rows above Rock, so it is scrolled into view first. The
    // position must be taken afterwards, since visualItemRect counts from the visible part of the
    // list.
    dlg.DLBox->scrollToItem(item);
    const QPoint at = dlg.DLBox->visualItemRect(item).center();
    // An item view receives its mouse events on the viewport, not on the list widget itself.
    QTest::mouseClick(dlg.DLBox->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(dlg.DLBox->itemIndex(), rock);
    // One click moves the selection but leaves the current folder alone; the label shows the
    // current folder.
    QCOMPARE(dlg.LabelND->text(), tree.root);
    // The position still fits because the click before did not change the rows. Do not use item
    // after this line, as entering Rock fills the list anew.
    QTest::mouseDClick(dlg.DLBox->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(dlg.LabelND->text(), tree.path("Rock"));
    QCOMPARE(dlg.DLBox->item(dlg.DLBox->itemIndex())->text(), QStringLiteral("Rock"));
    QCOMPARE(
        itemTexts(dlg.DLBox).mid(dlg.DLBox->itemIndex() + 1), (QStringList { "Hard", "Soft" }));
}

void TestMoveDialog::driveSelectorEntersVolumeRoot()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    QVERIFY(dlg.DBox->count() > 0);
    // The selector shows the volume the current folder lies on.
    const QString volume = QStorageInfo(tree.root).rootPath();
    // The volume root depends on the machine: "/" or, say, "/tmp" where that is a file system of
    // its own. So the expected value is asked from the system.
    QCOMPARE(dlg.DBox->rootAt(dlg.DBox->currentIndex()), volume);
    // Choosing "/" makes the root the current folder.
    const int rootIndex = dlg.DBox->findData(QStringLiteral("/"));
    QVERIFY(rootIndex >= 0);
    // A combo box sends activated() when the user makes a choice, not when code sets the index, so
    // the test raises the signal itself.
    emit dlg.DBox->activated(rootIndex);
    QCOMPARE(dlg.LabelND->text(), QStringLiteral("/"));
    QCOMPARE(dlg.DLBox->itemIndex(), 0);
}

void TestMoveDialog::functionKeys_data()
{
    // Key names parted by single blanks and pressed in turn; the prefix "S-" holds Shift, Ctrl and
    // Alt together.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("current"); // below the library root
    QTest::addColumn<QString>("selected"); // text of the selected item
    // F2 to F8 pick the row StartIndex + 1 to StartIndex + 7. With Music at StartIndex, F2 is
    // Jazz, F3 pop and F4 Rock.
    QTest::newRow("F2 enters Jazz") << "F2"
                                    << "Jazz"
                                    << "Jazz";
    QTest::newRow("F3 enters pop") << "F3"
                                   << "pop"
                                   << "pop";
    QTest::newRow("F4 enters Rock") << "F4"
                                    << "Rock"
                                    << "Rock";
    // F5 means StartIndex + 4, one row after Rock, so nothing happens and Music stays selected.
    QTest::newRow("F5 beyond the end") << "F5"
                                       << ""
                                       << "Music";
    QTest::newRow("F8 beyond the end") << "F8"
                                       << ""
                                       << "Music";
    // StartIndex does not move when a folder is entered. Inside Jazz the list ends at StartIndex +
    // 1, which is Jazz itself, so F3 finds no row.
    QTest::newRow("F2 then F3 in a folder without subfolders") << "F2 F3"
                                                               << "Jazz"
                                                               << "Jazz";
    // Inside Rock the rows are Music at StartIndex, then Rock, Hard and Soft, so the first
    // subfolder is on F3 and not on F2.
    QTest::newRow("F4 then F3 enters the first subfolder") << "F4 F3"
                                                           << "Rock/Hard"
                                                           << "Hard";
    QTest::newRow("F4 then F4 enters the second subfolder") << "F4 F4"
                                                            << "Rock/Soft"
                                                            << "Soft";
    // F2 picks StartIndex + 1, which is now Rock, the folder already entered.
    QTest::newRow("F4 then F2 only selects") << "F4 F2"
                                             << "Rock"
                                             << "Rock";
    QTest::newRow("F1 returns to the root") << "F4 F3 F1"
                                            << ""
                                            << "Music";
    // After F1 the keys count from the library root again: F3 is two rows below Music, so pop.
    QTest::newRow("after F1 as after activation") << "F4 F1 F3"
                                                  << "pop"
                                                  << "pop";
    QTest::newRow("Shift, Ctrl and Alt ignored") << "S-F2"
                                                 << "Jazz"
                                                 << "Jazz";
    QTest::newRow("other keys nothing") << "F9 F12 A"
                                        << ""
                                        << "Music";
}

void TestMoveDialog::functionKeys()
{
    QFETCH(QString, keys);
    QFETCH(QString, current);
    QFETCH(QString, selected);
    LibraryTree tree;
    TOKRightDlg dlg;
    dlg.RootDir = tree.root;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    showActive(dlg);
    // Activation has taken over the selected row, which is the current folder's, and that row
    // equals the number of names in the path.
    QCOMPARE(dlg.StartIndex, int(folderNames(tree.root).size()));
    QCOMPARE(QApplication::focusWidget(), dlg.EN);

    for (const QString &key : keys.split(u' ')) {
        const bool shift = key.startsWith(QLatin1String("S-"));
        const QString name = shift ? key.mid(2) : key;
        Qt::Key code = Qt::Key_A;
        // "F3" becomes Key_F1 + 3 - 1, as the codes of the function keys follow one another. A
        // name that does not start with F stays Key_A.
        if (name.startsWith(u'F'))
            code = Qt::Key(Qt::Key_F1 + name.mid(1).toInt() - 1);
        const Qt::KeyboardModifiers mods
            = shift ? Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier : Qt::NoModifier;
        QTest::keyPress(focused(dlg), code, mods);
        // The folder keys act on the release, as autoRepeatReleaseIgnored shows by sending
        // releases alone; the press is sent to make the sequence like real typing.
        QTest::keyRelease(focused(dlg), code, mods);
    }
    QCOMPARE(dlg.LabelND->text(), tree.path(current));
    QCOMPARE(dlg.DLBox->item(dlg.DLBox->itemIndex())->text(), selected);
    // The focus stays in the name field, so the user can change folders while typing a name.
    QCOMPARE(QApplication::focusWidget(), dlg.EN);
    QVERIFY(dlg.isVisible());
}

void TestMoveDialog::functionKeysCountFromSelectionLeftOver()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    dlg.RootDir = tree.root;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    const int pop = dlg.DLBox->itemIndex() + 2;
    showActive(dlg);
    // Done after the activation, so StartIndex still holds the row of Music and not this one.
    dlg.DLBox->setItemIndex(pop); // selected, not entered
    dlg.hide();
    // Between two uses the main window is the active one.
    QWidget mainWindow;
    mainWindow.show();
    mainWindow.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

    // The next use sets the same folder: the selection stays, and F2 counts
    // from it.
    QVERIFY(!dlg.DLBox->setDirectory(tree.root));
    showActive(dlg);
    // The new activation has taken the selection left on pop as its start, so F2 means the row
    // after it, Rock, and not Jazz.
    QCOMPARE(dlg.StartIndex, pop);
    QTest::keyClick(focused(dlg), Qt::Key_F2);
    QCOMPARE(dlg.LabelND->text(), tree.path("Rock"));
}

// FormActivate runs whenever the dialog becomes the program's active window
// again, as after a message box over it (the main window's timer shows one in
// loop mode); coming back from another program is no such activation.
void TestMoveDialog::activatedAgainAfterMessageBox()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    dlg.RootDir = tree.root;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    showActive(dlg);
    // Kept to tell later whether an activation has been handled: that would change StartIndex from
    // this row to pop.
    const int atRoot = dlg.StartIndex;
    const int pop = atRoot + 2;
    dlg.DLBox->setItemIndex(pop); // selected, not entered
    // The second sign: handling an activation moves the focus to the name field, so the list is
    // given the focus to make such a move visible.
    dlg.DLBox->setFocus();

    // Another program takes the keyboard, then gives it back.
    QApplication::setActiveWindow(nullptr);
    QVERIFY(!dlg.isActiveWindow());
    QApplication::setActiveWindow(&dlg);
    QVERIFY(dlg.isActiveWindow());
    // Neither sign has changed, so coming back did not start the count anew or take the focus from
    // the list.
    QCOMPARE(dlg.StartIndex, atRoot);
    QCOMPARE(QApplication::focusWidget(), dlg.DLBox);

    // Must exist before the message box opens, because information() does not return until the box
    // is closed.
    ModalAnswerer boxes(ModalAnswerer::Scope::MessageBoxes);
    QMessageBox::information(&dlg, QString(), QStringLiteral("over the dialog"));
    QCOMPARE(boxes.messages, QStringList { QStringLiteral("over the dialog") });
    // The window system hands the activation back to the dialog.
    dlg.activateWindow();
    // The activation arrives through the event loop, so it is waited for instead of checked at
    // once.
    QTRY_VERIFY(dlg.isActiveWindow());
    QCOMPARE(dlg.StartIndex, pop);
    QCOMPARE(QApplication::focusWidget(), dlg.EN);
    QTest::keyClick(focused(dlg), Qt::Key_F2);
    QCOMPARE(dlg.LabelND->text(), tree.path("Rock"));
}

void TestMoveDialog::functionKeyF1WithoutRoot()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    // Starts in pop, which none of the roots tried below names, so a wrongly accepted root would
    // show in the label.
    QVERIFY(dlg.DLBox->setDirectory(tree.path("pop")));
    showActive(dlg);
    // "Music" is a folder below the working folder, but a relative text names
    // no folder (the field's design text "EDirTo" is one).
    const QString before = QDir::currentPath();
    // From here "Music" would resolve to the library root if relative paths were accepted. The
    // working folder belongs to the whole process, so it is put back at the end.
    QVERIFY(QDir::setCurrent(tree.dir.path()));
    for (const QString &root :
        { QString(), tree.path("gone"), tree.path("notes.txt"), QStringLiteral("Music") }) {
        dlg.RootDir = root;
        QTest::keyClick(focused(dlg), Qt::Key_F1);
        QCOMPARE(dlg.LabelND->text(), tree.path("pop"));
    }
    QVERIFY(QDir::setCurrent(before));
}

void TestMoveDialog::functionKeyAtRoot()
{
    // At "/" the label ends in the separator and the join adds another one:
    // "//name" names the root's subfolder.
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(QStringLiteral("/")));
    showActive(dlg);
    // F2 needs at least one folder below "/" to enter.
    QVERIFY(dlg.DLBox->count() > 1);
    const QString first = dlg.DLBox->item(1)->text();
    QTest::keyClick(focused(dlg), Qt::Key_F2);
    // The doubled slash must not reach the label: for a first folder named bin it reads "/bin".
    QCOMPARE(dlg.LabelND->text(), QStringLiteral("/") + first);
    QCOMPARE(dlg.DLBox->itemIndex(), 1);
}

void TestMoveDialog::autoRepeatReleaseIgnored()
{
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    showActive(dlg);
    // The last argument marks the event as auto-repeat, as sent while a key is held down. If such
    // releases counted, one long press would act several times.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(focused(dlg), &repeat);
    QCOMPARE(dlg.LabelND->text(), tree.root);
    // The same event without the mark, the key really being let go, does enter the folder; the
    // flag alone makes the difference.
    QKeyEvent last(QEvent::KeyRelease, Qt::Key_F2, Qt::NoModifier, QString(), false);
    QApplication::sendEvent(focused(dlg), &last);
    QCOMPARE(dlg.LabelND->text(), tree.path("Jazz"));
}

void TestMoveDialog::closing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("focus"); // control that has the focus
    // "click " with a button's name, "close", or a key name with an optional prefix: S- for Shift,
    // C- for Ctrl, A- for Alt.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closedOnPress"); // for key actions
    // The expected value of dlg.Accepted, by which the caller learns whether to go on with the
    // move.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("OK click") << "Song"
                              << "EN"
                              << "click OKBtn" << true << true;
    // OK with a blank name still closes the dialog, but counts as a refusal.
    QTest::newRow("OK click, blank name") << " \t "
                                          << "EN"
                                          << "click OKBtn" << true << false;
    QTest::newRow("OK click, empty name") << ""
                                          << "EN"
                                          << "click OKBtn" << true << false;
    QTest::newRow("Cancel click") << "Song"
                                  << "EN"
                                  << "click CancelBtn" << true << false;
    QTest::newRow("Enter") << "Song"
                           << "EN"
                           << "Return" << true << true;
    QTest::newRow("keypad Enter") << "Song"
                                  << "DLBox"
                                  << "Enter" << true << true;
    QTest::newRow("Enter, blank name") << "   "
                                       << "EN"
                                       << "Return" << true << false;
    // With the focus on Cancel, plain Enter presses that button instead of accepting.
    QTest::newRow("Enter on the Cancel button") << "Song"
                                                << "CancelBtn"
                                                << "Return" << true << false;
    QTest::newRow("Escape") << "Song"
                            << "EN"
                            << "Escape" << true << false;
    QTest::newRow("Escape in the folder list") << "Song"
                                               << "DLBox"
                                               << "Escape" << true << false;
    // QDialog leaves Enter with a modifier alone on the press, so the dialog stays open until its
    // own handling of the release closes it.
    QTest::newRow("Shift+Enter acts on release") << "Song"
                                                 << "EN"
                                                 << "S-Return" << false << true;
    // On the release the key decides and not the focused button: the result is accepted although
    // the focus is on Cancel.
    QTest::newRow("Ctrl+Enter on the Cancel button") << "Song"
                                                     << "CancelBtn"
                                                     << "C-Return" << false << true;
    QTest::newRow("Alt+Escape acts on release") << "Song"
                                                << "EN"
                                                << "A-Escape" << false << false;
    QTest::newRow("close box") << "Song"
                               << "EN"
                               << "close" << true << false;
}

void TestMoveDialog::closing()
{
    QFETCH(QString, name);
    QFETCH(QString, focus);
    QFETCH(QString, action);
    QFETCH(bool, closedOnPress);
    QFETCH(bool, accepted);
    LibraryTree tree;
    TOKRightDlg dlg;
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    // The value callers leave between uses, so a true at the end comes from this run.
    dlg.Accepted = false;

    // Shows at the end that the steps in the timer ran and that exec() did not return before them.
    bool acted = false;
    // Both flags start as true, so a row whose steps are cut short fails: one that closes on the
    // press at the first comparison, the others at the check of visibleAfterRelease.
    bool visibleAfterPress = true;
    bool visibleAfterRelease = true;
    // exec() blocks, so the user's part is queued first and runs inside the dialog's own event
    // loop.
    QTimer::singleShot(0, &dlg, [&] {
        acted = true;
        if (!QTest::qWaitForWindowActive(&dlg))
            return dlg.done(0);
        dlg.EN->setText(name);
        // Set after the window is active, because the activation itself puts the focus on the name
        // field.
        dlg.findChild<QWidget *>(focus)->setFocus();
        if (action.startsWith(QLatin1String("click "))) {
            // Six characters, "click ", come before the button's name.
            dlg.findChild<QPushButton *>(action.mid(6))->click();
            visibleAfterPress = dlg.isVisible();
            return;
        }
        if (action == QLatin1String("close")) {
            dlg.close();
            visibleAfterPress = dlg.isVisible();
            return;
        }
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        QString keyName = action;
        // "S-Return" has the dash as its second character and splits into Shift and "Return";
        // "Return" has none there and keeps NoModifier.
        if (action.size() > 2 && action.at(1) == u'-') {
            mods = action.at(0) == u'S' ? Qt::ShiftModifier
                : action.at(0) == u'C'  ? Qt::ControlModifier
                                        : Qt::AltModifier;
            keyName = action.mid(2);
        }
        const Qt::Key key = keyName == QLatin1String("Return") ? Qt::Key_Return
            : keyName == QLatin1String("Enter")                ? Qt::Key_Enter
                                                               : Qt::Key_Escape;
        // Qt reports the Enter key of the keypad together with this modifier, and the dialog must
        // not take it for a modifier like Shift.
        if (key == Qt::Key_Enter)
            mods |= Qt::KeypadModifier;
        QWidget *target = focused(dlg);
        QTest::keyPress(target, key, mods);
        visibleAfterPress = dlg.isVisible();
        // A release after a close on the press is no longer the dialog's.
        if (visibleAfterPress)
            QTest::keyRelease(focused(dlg), key, mods);
        // Noted before the forced end below, which would otherwise hide that the dialog had stayed
        // open.
        visibleAfterRelease = dlg.isVisible();
        // Without this, exec() would never return when neither press nor release closed the
        // dialog.
        if (visibleAfterRelease)
            dlg.done(0);
    });
    dlg.exec();
    QVERIFY(acted);
    QCOMPARE(!visibleAfterPress, closedOnPress);
    QVERIFY(!dlg.isVisible());
    // A row that closes on the press sends no release, so the second flag says nothing there and
    // is left out.
    if (!closedOnPress)
        QVERIFY(!visibleAfterRelease);
    QCOMPARE(dlg.Accepted, accepted);
}

namespace {

// Notes the key releases delivered inside one window, the way the main
// window's key preview sees them.
class ReleaseRecorder : public QObject
{
public:
    explicit ReleaseRecorder(QWidget *window)
        : m_window(window)
    {
        // Installed on the application, the filter sees events for all its widgets before they are
        // delivered. Qt drops the filter by itself when the recorder is destroyed.
        qApp->installEventFilter(this);
    }
    QList<int> keys;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Key events also pass through objects that are no widgets, such as the native window; the
        // type check keeps these out and makes the cast valid. window() gives the top-level window
        // the widget belongs to.
        if (event->type() == QEvent::KeyRelease && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window)
            keys << static_cast<QKeyEvent *>(event)->key();
        // The event is noted and passed on, so watching does not change who handles it.
        return false;
    }

private:
    // Not owned and used for comparison alone.
    QWidget *m_window;
};

} // namespace

void TestMoveDialog::releaseAfterCloseGoesToMainWindow()
{
    // Enter closes the dialog on the press; its release, even when it still
    // arrives at the dialog's window, is the main window's.
    LibraryTree tree;
    QWidget mainWindow;
    // The main window is the dialog's parent, which is how the two belong together for handing
    // over the release.
    TOKRightDlg dlg(&mainWindow);
    QVERIFY(dlg.DLBox->setDirectory(tree.root));
    mainWindow.show();
    ReleaseRecorder recorder(&mainWindow);
    // Kept past the end of exec(): the dialog is then hidden but not destroyed, so its field can
    // still be sent an event.
    QWidget *lastFocus = nullptr;
    QTimer::singleShot(0, &dlg, [&] {
        if (!QTest::qWaitForWindowActive(&dlg))
            return dlg.done(0);
        dlg.EN->setText(QStringLiteral("Song"));
        lastFocus = focused(dlg);
        // The press alone, which closes the dialog; the release is held back until exec() has
        // returned.
        QTest::keyPress(lastFocus, Qt::Key_Return);
    });
    dlg.exec();
    QVERIFY(dlg.Accepted);
    QVERIFY(lastFocus);
    dlg.Accepted = false; // as the caller leaves it between uses
    // Sent to a field of the hidden dialog on purpose, as happens when the window system still
    // delivers there.
    QTest::keyRelease(lastFocus, Qt::Key_Return);
    // Exactly one entry: the release reached the main window and was not delivered to it twice.
    QCOMPARE(recorder.keys, QList<int> { Qt::Key_Return });
    QVERIFY(!dlg.Accepted); // the hidden dialog did not act on it
    QVERIFY(!dlg.isVisible());
}

QTEST_MAIN(TestMoveDialog)
#include "tst_movedialog.moc"
