// The path given on the command line: what a file manager's "Open with" hands
// over, a folder or one of its audio files.
#include "Main.h"

#include "FileSystem.h"
#include "Paths.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

// The path as a folder field holds it: absolute (a relative one is taken from
// the working folder, as a shell user means it), without "." names and
// without separators at the end, which would double in every entry. Names are
// bytes and stay as they are: a name in any encoding reaches the system
// unchanged.
QByteArray absoluteTidied(const QByteArray &given)
{
    QByteArray path = given;
    if (!path.startsWith(fsys::kSeparator))
        path = fsys::joinPath(fsys::workingFolder(), path);
    QList<QByteArray> names;
    for (const QByteArray &name : path.split(fsys::kSeparator))
        if (!name.isEmpty() && name != ".")
            names.append(name);
    QByteArray tidied;
    for (const QByteArray &name : names)
        tidied += fsys::kSeparator + name;
    return tidied.isEmpty() ? QByteArray(1, fsys::kSeparator) : tidied;
}

} // namespace

void TFormAF::openPath(const QByteArray &given)
{
    const QByteArray path = absoluteTidied(given);
    // A file opens its folder; anything else, a missing path too, is the
    // folder itself, and the scan of a folder that is not there leaves the
    // list empty without a message.
    const bool file = fsys::fileExists(path);
    QByteArray folder = path;
    if (file) {
        folder = fsys::folderPart(path);
        if (folder.size() > 1)
            folder.chop(1);
    }
    // As choosing the folder and then scanning it would: playback stops, the
    // list empties, the field gets the folder, and the scan fills the list
    // with "С подкаталогами" as it stands.
    LBFiles->clear();
    StopPlayback();
    setFolderPath(EDir, folder);
    Button2Click();
    // The keys work at once: the list has the focus, as after a click in it.
    LBFiles->setFocus();
    if (!file)
        return;
    // The file's entry is the folder's path joined with its name, as the scan
    // built it (a file at the root gives "//name", like every root entry).
    const QByteArray entry = fsys::joinPath(folder, fsys::fileName(path));
    for (int row = 0; row < LBFiles->count(); ++row) {
        if (entryPath(row) == entry) {
            setListIndex(row);
            LBFiles->scrollToItem(LBFiles->item(row));
            // Selected as by the user's click, so the panel shows its tag.
            LBFilesClick();
            break;
        }
    }
}
