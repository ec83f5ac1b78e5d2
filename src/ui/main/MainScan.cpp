// The folder scan that fills the file list.
#include "Main.h"

#include "FolderScan.h"
#include "Paths.h"
#include "Rules.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>

namespace {

// The masks of the scan, in their order: "*.mp3", "*.wav", "*.ogg".
const QList<QByteArray> &audioExtensions()
{
    static const QList<QByteArray> extensions { ".mp3", ".wav", ".ogg" };
    return extensions;
}

} // namespace

// The list is built by one walk over the tree for all three masks and one
// sort at the end: the same entries in the same order as adding each mask's
// files one by one into a sorted list, at a fraction of the cost for large
// trees.
void TFormAF::Button2Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        const ProgramSelects own(*this); // emptying and filling is no click on the list
        LBFiles->clear();
        // The moves cut the source-relative tail with the folder scanned from.
        m_scannedDir = folderPath(EDir);
        QList<QByteArray> paths;
        fsys::scanFolder(m_scannedDir + '/', audioExtensions(), CBSubDir->isChecked(), paths);
        const QList<fsys::ListEntry> entries = fsys::sortForFileList(paths);
        QStringList texts;
        texts.reserve(entries.size());
        for (const fsys::ListEntry &e : entries)
            texts.append(e.text);
        LBFiles->addItems(texts);
        {
            // The paths ride along with the texts; the view shows nothing of
            // them, so it need not hear of each one. While a screen reader
            // listens, each entry also gets the text it is heard by (the list
            // gives it to an entry that becomes current otherwise).
            const QSignalBlocker quiet(LBFiles->model());
            const bool spoken = QAccessible::isActive();
            for (qsizetype i = 0; i < entries.size(); ++i) {
                QListWidgetItem *item = LBFiles->item(int(i));
                item->setData(kPathRole, entries.at(i).path);
                if (spoken)
                    item->setData(Qt::AccessibleTextRole, rules::spokenEntry(entries.at(i).path));
            }
        }
    }
    // Nothing selected; playback goes on.
    setListIndex(-1);
    QApplication::restoreOverrideCursor();
}
