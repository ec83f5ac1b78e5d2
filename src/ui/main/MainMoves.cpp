// Del and Ins: moving the selected file out of the source folder, never
// deleting and never overwriting anything. Every path here is the bytes the
// system gave the scan, so a name that is not UTF-8 arrives as it was.
#include "Main.h"

#include "FileSystem.h"
#include "Paths.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

void TFormAF::ShowMoveError(const QByteArray &path)
{
    QMessageBox::information(this, QString(),
        QStringLiteral("Ошибка переноса файла!(Error) ") + fsys::displayText(path),
        QMessageBox::Ok);
}

void TFormAF::MoveToDeleted()
{
    StopPlayback();
    const int i = selectedRow();
    if (i < 0)
        return;
    const QByteArray source = entryPath(i);
    const QByteArray deleted = fsys::namedFolder(folderPath(EDelDir));
    // The folder for deleted files is never created: a typing slip in it
    // must not scatter rejected files over new folders.
    if (!fsys::folderExists(deleted))
        return;
    const QByteArray target = fsys::joinPath(deleted, fsys::fileName(source));
    if (!fsys::moveFile(source, target)) {
        ShowMoveError(source);
        return;
    }
    AfterMoveReselect(i);
    // The companion .seg file stays where it is.
}

void TFormAF::MoveToLibrary()
{
    StopPlayback();
    const int i = selectedRow();
    if (i < 0)
        return;
    const QByteArray source = entryPath(i);
    const QByteArray root = fsys::namedFolder(folderPath(EDirTo));
    const QByteArray target = CBDirSave->isChecked() ? root + SourceRelativeTail(source)
                                                     : fsys::joinPath(root, fsys::fileName(source));
    // Creates the subfolders below the library root, and the root itself when
    // it is missing. A failure needs no word of its own: the root test below
    // or the move itself then stops the command. With no library named at all
    // (an empty or relative text) the target would lie below the file-system
    // root: nothing is created.
    const QByteArray folder = fsys::folderPart(target);
    if (!root.isEmpty() && !fsys::folderExists(folder))
        fsys::createFolderChain(folder);
    if (!fsys::folderExists(root))
        return;
    if (!fsys::moveFile(source, target)) {
        ShowMoveError(source);
        return;
    }
    AfterMoveReselect(i);
    CompanionMove(source, target);
}

void TFormAF::AfterMoveReselect(int index)
{
    {
        const ProgramSelects own(*this); // removing the row is no click on the list
        delete LBFiles->takeItem(index);
    }
    const int last = LBFiles->count() - 1;
    if (index > last)
        index = last;
    setListIndex(index);
    LBFiles->setFocus();
    ShowTagsV2();
}

bool TFormAF::CompanionMove(const QByteArray &source, const QByteArray &target)
{
    const QByteArray companionSource = source + ".seg";
    const QByteArray companionTarget = target + ".seg";
    if (!fsys::fileExists(companionSource))
        return true;
    if (fsys::moveFile(companionSource, companionTarget))
        return true;
    ShowMoveError(companionSource);
    return false;
}

QByteArray TFormAF::SourceRelativeTail(const QByteArray &entry) const
{
    // Cut with the folder the list was scanned from, not with the length of
    // EDir's current text: an edited EDir must not send a file to a folder
    // outside the library.
    return fsys::sourceRelativeTail(entry, m_scannedDir);
}
