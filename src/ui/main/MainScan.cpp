// The folder scan that fills the file list.
#include "Main.h"

#include "FolderScan.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace {

// The masks of the scan, in their order: "*.mp3", "*.wav", "*.ogg".
const QStringList &audioExtensions()
{
    static const QStringList extensions { QStringLiteral(".mp3"), QStringLiteral(".wav"),
        QStringLiteral(".ogg") };
    return extensions;
}

// "*.mp3" -> ".mp3": the masks of the program are all of that form.
QStringList extensionOf(const QString &mask)
{
    return { mask.startsWith(u'*') ? mask.mid(1) : mask };
}

} // namespace

// The list is built by one walk over the tree for all three masks and one
// sort at the end: the same entries in the same order as adding each mask's
// files one by one into a sorted list, at a fraction of the cost for large
// trees.
void TFormAF::Button2Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_programSelects = true; // emptying and filling is no click on the list
    LBFiles->clear();
    // The moves cut the source-relative tail with the text scanned from.
    m_scannedDir = EDir->text();
    const QString root = m_scannedDir + u'/';
    QStringList entries;
    fsys::scanFolder(root, audioExtensions(), CBSubDir->isChecked(), entries);
    fsys::sortForFileList(entries);
    LBFiles->addItems(entries);
    m_programSelects = false;
    // Nothing selected; playback goes on.
    setListIndex(-1);
    QApplication::restoreOverrideCursor();
}

void TFormAF::AddFiles(const QString &folder, const QString &mask, QStringList &list)
{
    fsys::addMatchingFiles(folder, extensionOf(mask), list);
}

void TFormAF::AddFilesInSubfolders(const QString &folder, const QString &mask, QStringList &list)
{
    fsys::addMatchingFilesInSubfolders(folder, extensionOf(mask), list);
}
