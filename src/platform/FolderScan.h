#pragma once

#include <QStringList>

// The folder walk of the scan. A file is listed when it is a regular file
// (after following links), its name does not begin with '.', and the name
// ends in one of the extensions (".mp3") without regard to letter case.
// Entries are folder + the subfolders on the way, each followed by '/', + the
// name as the system gives it; nothing is normalised. Folders whose names
// begin with '.' are never entered, links to folders are followed, and a
// folder already on the current way down is not entered again, so a link to
// a parent cannot make the walk endless. Folders that cannot be read are
// passed over without a word. Every folder text given must end with '/'.
namespace fsys {

// The files of folder itself.
void addMatchingFiles(const QString &folder, const QStringList &extensions, QStringList &list);

// The files of every folder below folder, at any depth, depth-first; the
// files of folder itself are not included.
void addMatchingFilesInSubfolders(
    const QString &folder, const QStringList &extensions, QStringList &list);

// Both of the above in one walk: folder's files and, when subfolders is true,
// those of every folder below it.
void scanFolder(
    const QString &folder, const QStringList &extensions, bool subfolders, QStringList &list);

// Sorts the list into the file list's order: the system locale's
// case-insensitive collation; entries equal to it stay, in code-point order
// among themselves.
void sortForFileList(QStringList &list);

} // namespace fsys
