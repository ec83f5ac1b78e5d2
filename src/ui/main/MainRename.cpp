// Shift+Ins: moving the selected file under a new name through the move dialog.
#include "Main.h"

#include "DirectoryList.h"
#include "FileSystem.h"
#include "MoveRenFile.h"
#include "NameRules.h"
#include "Paths.h"
#include "Trimmed.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

#include <algorithm>

TFormAF::RenameEnd TFormAF::MoveWithRename()
{
    // The entry; its index and path are the ones used after the dialog,
    // whatever the timer does to the selection meanwhile.
    const int i = selectedRow();
    if (i < 0 || !m_moveDialog)
        return { RenameEnd::Stopped };
    const QByteArray source = entryPath(i);
    const QByteArray extension = fsys::extension(source);
    const QByteArray oldName = fsys::fileName(source);
    const QByteArray oldStem = oldName.left(oldName.size() - extension.size());
    const QString oldStemText = fsys::displayText(oldStem);

    // The tag strings of the selected file, which the dialog offers.
    ShowTagsV2();

    // While the library root names no folder (on a first start EDirTo holds
    // its design text), a move would end without a word after the dialog,
    // whatever folder the dialog showed: so the dialog does not open, and
    // the command ends as such a move ends, with playback stopped and
    // nothing moved or shown.
    const QByteArray root = fsys::namedFolder(folderPath(EDirTo));
    if (!fsys::folderExists(root)) {
        StopPlayback();
        return { RenameEnd::Stopped };
    }

    // The dialog, reused with the check boxes and the folder as left.
    TOKRightDlg *dialog = m_moveDialog;
    dialog->Accepted = false;
    dialog->LON->setText(fsys::displayText(source));
    dialog->LT->setText(TagTitle);
    dialog->LA->setText(TagArtist);
    dialog->LAl->setText(TagAlbum);
    dialog->LY->setText(TagYear);
    // A name from the tags leaves room for the extension and for the
    // companion's suffix within the longest name a file system takes, so
    // that the file and its companion can both be named (a long Cyrillic
    // title takes two bytes a letter).
    dialog->setComposedNameLimit(std::max<qsizetype>(
        0, fsys::kNameMax - extension.size() - qsizetype(sizeof kCompanionSuffix - 1)));
    dialog->ComposeName();
    dialog->RootDir = EDirTo->text();
    dialog->RootPath = folderPath(EDirTo);
    if (fsys::trimmed(dialog->EN->text()).isEmpty())
        dialog->EN->setText(oldStemText);
    dialog->DLBox->setDirectory(root);

    // The file plays on while the dialog is open; only an accepted name
    // moves anything.
    dialog->exec();
    const int closingKey = dialog->closingKey();
    if (!dialog->Accepted)
        return { RenameEnd::Cancelled, closingKey };

    // The target: the chosen folder, with the entry's subfolders below
    // the scanned folder when CBDirSave is ticked. The old name, offered and
    // left as it was, keeps its bytes, so a name that is not UTF-8 arrives
    // unchanged; a name typed or composed from tags is UTF-8. The folder is
    // the one LabelND shows, as the path the folder list holds.
    const QString typed = dialog->EN->text();
    const QByteArray name = SanitizeFileName(
        typed == oldStemText ? oldStem : fsys::pathFromText(fsys::trimmed(typed)));
    const QByteArray folder = dialog->DLBox->directory();
    QByteArray target;
    if (CBDirSave->isChecked())
        target = folder + fsys::subfolderPart(SourceRelativeTail(source)) + '/' + name + extension;
    else
        target = folder + '/' + name + extension;

    // An existing file is never overwritten; playback goes on.
    if (fsys::fileExists(target)) {
        QMessageBox::information(this, QString(),
            QStringLiteral(" Ошибка ! файл ") + fsys::displayText(target)
                + QStringLiteral(" уже существует, пренос НЕ ВОЗМОЖЕН !"));
        return { RenameEnd::Refused, closingKey };
    }

    // Playback stops only now, right before the file system is changed. The
    // target's missing folders are made even when the move then fails; the
    // library root is asked for again after that, as for Ins (it may have
    // gone while the dialog was open). A name with a zero in
    // it (a tag text may hold one) is refused by every file operation below
    // and ends in the move error.
    StopPlayback();
    const QByteArray targetFolder = fsys::folderPart(target);
    if (!fsys::folderExists(targetFolder))
        fsys::createFolderChain(targetFolder);
    if (!fsys::folderExists(root))
        return { RenameEnd::Stopped, closingKey };

    // The move, refused as a whole when the companion could not follow; on
    // success the next entry is selected and the companion goes beside the
    // file under its new name (a.mp3.seg becomes Song.mp3.seg).
    if (!CompanionCanFollow(source, target) || !fsys::moveFile(source, target)) {
        ShowMoveError(source);
        return { RenameEnd::Refused, closingKey };
    }
    AfterMoveReselect(i);
    // A companion left behind is reported like a refused move.
    if (!CompanionMove(source, target))
        return { RenameEnd::Refused, closingKey };
    return { RenameEnd::Moved, closingKey };
}

QByteArray TFormAF::SanitizeFileName(const QByteArray &s)
{
    return movename::sanitizedFileName(s);
}

bool TFormAF::CompanionCanFollow(const QByteArray &source, const QByteArray &target) const
{
    // Asked right before the file moves, with the target's folder made: a
    // name too long for that file system, or one already taken, would leave
    // the companion behind. The companion move itself still reports any
    // later failure.
    return !fsys::fileExists(source + kCompanionSuffix)
        || fsys::canCreate(target + kCompanionSuffix);
}
