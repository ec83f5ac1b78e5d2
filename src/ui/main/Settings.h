#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The settings file ops.txt: three lines "EDir.Text=", "EDelDir.Text=" and
// "EDirTo.Text=", each ended by CR LF, UTF-8 without a byte-order mark. The
// values are folder paths and are kept as bytes, like every path (Paths.h).
namespace settings {

struct Folders
{
    QByteArray dir; // EDir
    QByteArray delDir; // EDelDir
    QByteArray dirTo; // EDirTo
};

// Reads the file's bytes. Values stand exactly as they are, since a folder
// name may begin or end with a blank. People edit the file by hand, so
// reading forgives only what could never be a folder: a file that begins with
// a UTF-16 byte-order mark is read as UTF-16 of that order, a UTF-8 one is
// dropped; lines end at CR LF, CR or LF; a line is split at its first '=';
// the name is trimmed by the program's one rule (fsys::trimmed) and compared
// without regard to case; blanks and tabs between '=' and a value that then
// begins with '/' go. The first matching line wins; a name with no line gives
// an empty value. A value is a path's bytes, shown by the rule for names
// (fsys::displayText).
Folders parse(const QByteArray &bytes);

// The exact bytes written: the three lines in their fixed order.
QByteArray serialize(const Folders &folders);

// The value of one name, as parse() finds it.
QByteArray value(const QByteArray &bytes, const QByteArray &name);

// True when a line of the file carries one of the three names.
bool holdsAnyName(const QByteArray &bytes);

// The system's own folders, each with everything below it: an installed
// program lives there, and its settings never do.
QStringList systemFolders();

// Whether the program may write into folder: the system's own test for the
// user that runs it (a read-only file system refuses even root).
bool folderWritable(const QString &folder);

// Where the file is read from at start and written to at exit.
struct Location
{
    QString readPath;
    QString writePath;
};

// Where the file lives, given the executable's folder. Beside the executable
// when the program runs from a folder of its own (a build, a portable copy):
// a folder that is neither one of systemRoots nor below one, symbolic links
// followed, and that writable() allows. Otherwise in the user's configuration
// folder ($XDG_CONFIG_HOME/zamvero, by default ~/.config/zamvero); root
// included, who could write into /usr/bin but must not. A folder of its own
// that cannot be written (a portable copy on a read-only stick) still holds
// the user's settings: its file is read until the configuration folder holds
// one, and written there.
Location locate(const QString &appDir, const QStringList &systemRoots = systemFolders(),
    bool (*writable)(const QString &) = folderWritable);

// The largest settings file read: three paths take a few kilobytes, and a
// larger file is no settings file the program wrote (it is never written
// over either).
inline constexpr qsizetype kMaxFileSize = 1 << 20;

// The reason shown for the platform layer's error number e.
QString reason(int e);

enum class ReadOutcome {
    Absent, // nothing at path, or a link that leads nowhere: a first start
    Read,
    Failed, // error says why; such a file is never written over
};

// Reads the settings file at path, only when it is a regular file (or a link
// to one): a pipe under that name is refused at once, never waited on.
ReadOutcome read(const QString &path, QByteArray *bytes, QString *error);

// Replaces path with bytes through the platform's safe write
// (fsys::replaceFile), a link written through. On failure returns false and
// sets error to the system's reason; the old file is then as it was.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

// Writes the settings to path so that nothing the user had there is lost:
// - a file that cannot be read now (an I/O error, not a regular file) or is
//   read-only is not replaced, and error says why;
// - a non-empty file in which none of the three names is found is something
//   the program cannot read but the user may want: it is first kept under the
//   first free backup name (fsys::writeBackup), and when that fails nothing is
//   replaced;
// - a link is written through only to a file that holds the settings; a link
//   to anything else is moved to the first free backup name, the file it
//   reaches untouched, and the settings take its place.
bool save(const QString &path, const QByteArray &bytes, QString *error);

} // namespace settings
