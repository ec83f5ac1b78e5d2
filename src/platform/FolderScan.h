#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The folder walk of the scan. A file is listed when it is a regular file
// (after following links), its name does not begin with '.', and the name
// ends in one of the extensions (".mp3") without regard to letter case.
// Entries are folder + the subfolders on the way, each followed by '/', + the
// name, all as the bytes the system gives (see Paths.h); nothing is
// normalised. Folders whose names begin with '.' are never entered, links to
// folders are followed, and a folder already on the current way down is not
// entered again, so a link to a parent cannot make the walk endless. Folders
// that cannot be read are passed over without a word. Every folder given
// must end with '/'.
namespace fsys {

// Appends the files of folder itself and, when subfolders is true, those of
// every folder below it at any depth, depth-first, in one walk.
void scanFolder(const QByteArray &folder, const QList<QByteArray> &extensions, bool subfolders,
    QList<QByteArray> &list);

// An entry of the file list: the path, and the text shown for it
// (displayText).
struct ListEntry
{
    QByteArray path;
    QString text;
};

// The paths with their texts in the file list's order: the system locale's
// case-insensitive collation of the texts; entries equal to it stay, in the
// order of their bytes.
QList<ListEntry> sortForFileList(const QList<QByteArray> &paths);

// The names of folder's subfolders (links to folders included), as the
// system gives them, in no particular order; names beginning with '.' are
// left out. Empty when folder cannot be read.
QList<QByteArray> subfolderNames(const QByteArray &folder);

} // namespace fsys
