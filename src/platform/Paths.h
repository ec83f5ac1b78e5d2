#pragma once

#include <QByteArray>
#include <QString>

// Path terms of the program. A path is a byte string exactly as the system
// holds it: names copied from old disks are often not UTF-8 (Windows-1251
// Cyrillic, most of all), and a path must reach the system unchanged, so paths
// are never kept as QString. '/' is the only separator; a colon is an ordinary
// character. Folder texts are used as typed: a join puts one separator between
// a folder text and what follows without looking at the text before it ("/" +
// "a.mp3" gives "//a.mp3", which the system accepts).
namespace fsys {

inline constexpr char kSeparator = '/';

// folder + '/' + rest, without normalising anything.
QByteArray joinPath(const QByteArray &folder, const QByteArray &rest);

// Everything after the last '/'; the whole path when it has none.
QByteArray fileName(const QByteArray &path);

// Everything up to and including the last '/'; empty when the path has none.
QByteArray folderPart(const QByteArray &path);

// From the last '.' of the file name to the end, the dot included; empty when
// the file name holds no dot.
QByteArray extension(const QByteArray &path);

// The entry's path below the folder it was scanned from, beginning with '/'.
// scannedDir is the folder the scan started from (the entries begin with
// scannedDir + '/'). An entry that does not begin with that folder and a
// separator gets '/' + its file name, so a tail never climbs out of the folder
// it is appended to.
QByteArray sourceRelativeTail(const QByteArray &entry, const QByteArray &scannedDir);

// The tail's subfolders: the tail up to, not including, its last '/'; empty
// when the tail holds no '/' (or only the leading one).
QByteArray subfolderPart(const QByteArray &tail);

// The text of 8-bit bytes that come without a code page (a name, a tag
// text): read as UTF-8 when they are valid UTF-8, otherwise as Windows-1251,
// the code page the program's users copied their old files from. Bytes that
// are valid in neither show as U+FFFD; the bytes themselves keep them.
QString eightBitText(const QByteArray &bytes);

// The text shown for a path: each name between separators read by itself
// (eightBitText), since the folders of one path were often named on different
// systems: a Windows-1251 file copied into a UTF-8 folder shows both
// readably. The separators stay where they are. Control characters show as
// their Unicode pictures (a line feed as U+240A, a carriage return as U+240D,
// a tab as U+2409), so that every byte of a name is seen in one line.
QString displayText(const QByteArray &path);

// The path for a text the user typed or chose (the three folder fields): its
// UTF-8 bytes.
QByteArray pathFromText(const QString &text);

// The path behind a text that was shown for a known path: that path's own
// bytes while the text is still the one shown for it (so a path that is not
// UTF-8 goes back to the system unchanged), otherwise the text's UTF-8 bytes.
QByteArray pathForText(const QString &text, const QByteArray &known);

// The folder that a folder field's path names: the path when it is absolute,
// otherwise empty, which names no folder. A relative path (such as a field's
// design text "EDirTo") would otherwise mean a folder below wherever the
// program happened to be started, and a file moved there is lost to the user.
QByteArray namedFolder(const QByteArray &path);

} // namespace fsys
