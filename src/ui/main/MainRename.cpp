// Shift+Ins: moving the selected file under a new name through the move dialog.
#include "Main.h"

#include "DirectoryList.h"
#include "FileSystem.h"
#include "MoveRenFile.h"
#include "NameRules.h"
#include "Paths.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>

void TFormAF::MoveWithRename()
{
    // 1.-2. The entry; its index and path are the ones used after the dialog,
    // whatever the timer does to the selection meanwhile.
    const int i = listIndex();
    if (LBFiles->count() == 0 || i < 0 || !m_moveDialog)
        return;
    const QString source = LBFiles->item(i)->text();

    // 3. The tag strings of the selected file.
    ShowTagsV2();

    // 4. The dialog, reused with the check boxes and the folder as left.
    TOKRightDlg *dialog = m_moveDialog;
    dialog->Accepted = false;
    dialog->LON->setText(source);
    dialog->LT->setText(TagTitle);
    dialog->LA->setText(TagArtist);
    dialog->LAl->setText(TagAlbum);
    dialog->LY->setText(TagYear);
    dialog->ComposeName();
    dialog->RootDir = EDirTo->text();
    const QString extension = fsys::extension(source);
    if (movename::trimmedBlanks(dialog->EN->text()).isEmpty()) {
        const QString fileName = fsys::fileName(source);
        dialog->EN->setText(fileName.left(fileName.size() - extension.size()));
    }
    if (fsys::folderExists(EDirTo->text()))
        dialog->DLBox->setDirectory(EDirTo->text());

    // 5.-6. The file plays on while the dialog is open.
    dialog->exec();
    if (!dialog->Accepted)
        return;

    // 7.-9. The target: the chosen folder, with the entry's subfolders below
    // the scanned folder when CBDirSave is ticked.
    const QString name = SanitizeFileName(movename::trimmedBlanks(dialog->EN->text()));
    const QString folder = dialog->LabelND->text();
    QString target;
    if (CBDirSave->isChecked())
        target = folder + fsys::subfolderPart(SourceRelativeTail(source)) + u'/' + name + extension;
    else
        target = folder + u'/' + name + extension;

    // 10. An existing file is never overwritten; playback goes on.
    if (fsys::fileExists(target)) {
        QMessageBox::information(this, QString(),
            QStringLiteral(" Ошибка ! файл ") + target
                + QStringLiteral(" уже существует, пренос НЕ ВОЗМОЖЕН !"));
        return;
    }

    // 11.-13.
    StopPlayback();
    const QString targetFolder = fsys::folderPart(target);
    if (!fsys::folderExists(targetFolder))
        fsys::createFolderChain(targetFolder);
    if (!fsys::folderExists(EDirTo->text()))
        return;

    // 14.-15.
    if (!fsys::moveFile(source, target)) {
        QMessageBox::information(
            this, QString(), QStringLiteral("Ошибка переноса файла!(Error) ") + source);
        return;
    }
    AfterMoveReselect(i);
    CompanionMove(source, target);
}

QString TFormAF::SanitizeFileName(const QString &s)
{
    // In this order; every character not listed stays, "*" and "|" among them.
    static constexpr struct
    {
        char16_t from;
        char16_t to;
    } kReplacements[] = {
        { 27, u' ' },
        { 10, u' ' },
        { 13, u' ' },
        { 9, u' ' },
        { u':', u' ' },
        { u';', u' ' },
        { u'\\', u' ' },
        { u'/', u' ' },
        { u'\'', u' ' },
        { u'!', u' ' },
        { u'?', u' ' },
        { u'"', u' ' },
        { 7, u' ' },
        { u'<', u'-' },
        { u'>', u'-' },
    };
    QString text = s;
    for (const auto &r : kReplacements)
        text.replace(QChar(r.from), QChar(r.to));
    const QString pair = QStringLiteral("  ");
    while (text.contains(pair))
        text.replace(pair, QStringLiteral(" "));
    return movename::trimmedBlanks(text);
}
