#pragma once

#include <QString>

// Path terms of the program. Paths are texts with '/' as the only separator; a
// colon is an ordinary character. Folder texts are used as typed: a join puts
// one separator between a folder text and what follows without looking at the
// text before it ("/" + "a.mp3" gives "//a.mp3", which the system accepts).
namespace fsys {

inline constexpr QChar kSeparator = u'/';

// folder + '/' + rest, without normalising anything.
QString joinPath(const QString &folder, const QString &rest);

// Everything after the last '/'; the whole path when it has none.
QString fileName(const QString &path);

// Everything up to and including the last '/'; empty when the path has none.
QString folderPart(const QString &path);

// From the last '.' of the file name to the end, the dot included; empty when
// the file name holds no dot.
QString extension(const QString &path);

// The entry's path below the folder it was scanned from, beginning with '/'.
// scannedDir is the folder text the scan started from (the entries begin with
// scannedDir + '/'). An entry that does not begin with that text and a
// separator gets '/' + its file name, so a tail never climbs out of the folder
// it is appended to.
QString sourceRelativeTail(const QString &entry, const QString &scannedDir);

// The tail's subfolders: the tail up to, not including, its last '/'; empty
// when the tail holds no '/' (or only the leading one).
QString subfolderPart(const QString &tail);

} // namespace fsys
