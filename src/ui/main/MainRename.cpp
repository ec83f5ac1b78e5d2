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
    const int i = selectedRow();
    if (i < 0 || !m_moveDialog)
        return;
    const QByteArray source = entryPath(i);
    const QByteArray extension = fsys::extension(source);
    const QByteArray oldName = fsys::fileName(source);
    const QByteArray oldStem = oldName.left(oldName.size() - extension.size());
    const QString oldStemText = fsys::displayText(oldStem);

    // 3. The tag strings of the selected file.
    ShowTagsV2();

    // 4. The dialog, reused with the check boxes and the folder as left.
    TOKRightDlg *dialog = m_moveDialog;
    dialog->Accepted = false;
    dialog->LON->setText(fsys::displayText(source));
    dialog->LT->setText(TagTitle);
    dialog->LA->setText(TagArtist);
    dialog->LAl->setText(TagAlbum);
    dialog->LY->setText(TagYear);
    dialog->ComposeName();
    dialog->RootDir = EDirTo->text();
    dialog->RootPath = folderPath(EDirTo);
    if (movename::trimmedBlanks(dialog->EN->text()).isEmpty())
        dialog->EN->setText(oldStemText);
    const QByteArray root = folderPath(EDirTo);
    if (fsys::folderExists(root))
        dialog->DLBox->setDirectory(root);

    // 5.-6. The file plays on while the dialog is open.
    dialog->exec();
    if (!dialog->Accepted)
        return;

    // 7.-9. The target: the chosen folder, with the entry's subfolders below
    // the scanned folder when CBDirSave is ticked. The old name, offered and
    // left as it was, keeps its bytes, so a name that is not UTF-8 arrives
    // unchanged; a name typed or composed from tags is UTF-8. The folder is
    // the one LabelND shows, as the path the folder list holds.
    const QString typed = dialog->EN->text();
    const QByteArray name = SanitizeFileName(
        typed == oldStemText ? oldStem : fsys::pathFromText(movename::trimmedBlanks(typed)));
    const QByteArray folder = dialog->DLBox->directory();
    QByteArray target;
    if (CBDirSave->isChecked())
        target = folder + fsys::subfolderPart(SourceRelativeTail(source)) + '/' + name + extension;
    else
        target = folder + '/' + name + extension;

    // 10. An existing file is never overwritten; playback goes on.
    if (fsys::fileExists(target)) {
        QMessageBox::information(this, QString(),
            QStringLiteral(" Ошибка ! файл ") + fsys::displayText(target)
                + QStringLiteral(" уже существует, пренос НЕ ВОЗМОЖЕН !"));
        return;
    }

    // 11.-13. A name with a zero in it (a tag text may hold one) is refused
    // by every file operation below and ends in the move error.
    StopPlayback();
    const QByteArray targetFolder = fsys::folderPart(target);
    if (!fsys::folderExists(targetFolder))
        fsys::createFolderChain(targetFolder);
    if (!fsys::folderExists(root))
        return;

    // 14.-15.
    if (!fsys::moveFile(source, target)) {
        ShowMoveError(source);
        return;
    }
    AfterMoveReselect(i);
    CompanionMove(source, target);
}

QString TFormAF::SanitizeFileName(const QString &s)
{
    return QString::fromUtf8(SanitizeFileName(s.toUtf8()));
}

// Every character the cleaning replaces or trims is ASCII, and no byte of a
// UTF-8 or Windows-1251 letter is, so cleaning the bytes of a name cleans its
// text in either encoding and leaves every other byte as it was.
QByteArray TFormAF::SanitizeFileName(const QByteArray &s)
{
    // In this order; every character not listed stays, "*" and "|" among them.
    static constexpr struct
    {
        char from;
        char to;
    } kReplacements[] = {
        { 27, ' ' },
        { 10, ' ' },
        { 13, ' ' },
        { 9, ' ' },
        { ':', ' ' },
        { ';', ' ' },
        { '\\', ' ' },
        { '/', ' ' },
        { '\'', ' ' },
        { '!', ' ' },
        { '?', ' ' },
        { '"', ' ' },
        { 7, ' ' },
        { '<', '-' },
        { '>', '-' },
    };
    QByteArray text = s;
    for (const auto &r : kReplacements)
        text.replace(r.from, r.to);
    while (text.contains("  "))
        text.replace("  ", " ");
    // Trimmed: codes 0 to 32 at both ends.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text.at(begin)) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text.at(end - 1)) <= 32)
        --end;
    return text.mid(begin, end - begin);
}
