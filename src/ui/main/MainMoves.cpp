// Del and Ins: moving the selected file out of the source folder, never
// deleting and never overwriting anything.
#include "Main.h"

#include "FileSystem.h"
#include "Paths.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

namespace {

const QString kMoveFailed = QStringLiteral("Ошибка переноса файла!(Error) ");

void reportMoveFailure(QWidget *parent, const QString &path)
{
    QMessageBox::information(parent, QString(), kMoveFailed + path, QMessageBox::Ok);
}

} // namespace

void TFormAF::MoveToDeleted()
{
    StopPlayback();
    const int i = listIndex();
    if (LBFiles->count() == 0 || i < 0)
        return;
    const QString source = LBFiles->item(i)->text();
    // The folder for deleted files is never created: a typing slip in it
    // must not scatter rejected files over new folders.
    if (!fsys::folderExists(EDelDir->text()))
        return;
    const QString target = fsys::joinPath(EDelDir->text(), fsys::fileName(source));
    if (!fsys::moveFile(source, target)) {
        reportMoveFailure(this, source);
        return;
    }
    AfterMoveReselect(i);
    // The companion .seg file stays where it is.
}

void TFormAF::MoveToLibrary()
{
    StopPlayback();
    const int i = listIndex();
    if (LBFiles->count() == 0 || i < 0)
        return;
    const QString source = LBFiles->item(i)->text();
    const QString root = EDirTo->text();
    const QString target = CBDirSave->isChecked() ? root + SourceRelativeTail(source)
                                                  : fsys::joinPath(root, fsys::fileName(source));
    // Creates the subfolders below the library root, and the root itself when
    // it is missing. A failure needs no word of its own: the root test below
    // or the move itself then stops the command. With no library named at all
    // the target would lie below the file-system root: nothing is created.
    const QString folder = fsys::folderPart(target);
    if (!root.isEmpty() && !fsys::folderExists(folder))
        fsys::createFolderChain(folder);
    if (!fsys::folderExists(root))
        return;
    if (!fsys::moveFile(source, target)) {
        reportMoveFailure(this, source);
        return;
    }
    AfterMoveReselect(i);
    CompanionMove(source, target);
}

void TFormAF::AfterMoveReselect(int index)
{
    m_programSelects = true; // removing the row is no click on the list
    delete LBFiles->takeItem(index);
    m_programSelects = false;
    const int last = LBFiles->count() - 1;
    if (index > last)
        index = last;
    setListIndex(index);
    LBFiles->setFocus();
    ShowTagsV2();
}

void TFormAF::CompanionMove(const QString &source, const QString &target)
{
    const QString companionSource = source + QStringLiteral(".seg");
    const QString companionTarget = target + QStringLiteral(".seg");
    if (!fsys::fileExists(companionSource))
        return;
    if (!fsys::moveFile(companionSource, companionTarget))
        reportMoveFailure(this, companionSource);
}

QString TFormAF::SourceRelativeTail(const QString &entry) const
{
    // Cut with the folder text the list was scanned from, not with the length
    // of EDir's current text: an edited EDir must not send a file to a folder
    // outside the library.
    return fsys::sourceRelativeTail(entry, m_scannedDir);
}
