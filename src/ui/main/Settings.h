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

// Reads the file's bytes forgivingly, since people edit the file by hand: a
// file that begins with a UTF-16 byte-order mark is read as UTF-16 of that
// order, a UTF-8 one is dropped; lines end at CR LF, CR or LF; a line is split
// at its first '='; name and value are trimmed of characters 0 to 32 at both
// ends; names are compared without regard to case; the first matching line
// wins; a name with no line gives an empty value. A value is a path's bytes,
// shown by the rule for names (fsys::displayText).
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

// Writes bytes to path through a temporary file renamed into place. On failure
// returns false and sets error to the system's reason.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

// Writes the settings to path (writeFile). A non-empty file already there in
// which none of the three names is found is something the program cannot read
// but the user may want: it is kept as path + ".bak" first, and when that
// fails nothing is replaced.
bool save(const QString &path, const QByteArray &bytes, QString *error);

} // namespace settings
