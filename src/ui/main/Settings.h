#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The settings file ops.txt: three lines "EDir.Text=", "EDelDir.Text=" and
// "EDirTo.Text=", each ended by CR LF, UTF-8 without a byte-order mark.
namespace settings {

struct Folders
{
    QString dir; // EDir
    QString delDir; // EDelDir
    QString dirTo; // EDirTo
};

// Reads the file's bytes: lines end at CR LF, CR or LF; a line is split at its
// first '='; names are compared without regard to case; the first matching line
// wins; a name with no line gives an empty value.
Folders parse(const QByteArray &bytes);

// The exact bytes written: the three lines in their fixed order.
QByteArray serialize(const Folders &folders);

// The value of one name, as parse() finds it.
QString value(const QByteArray &bytes, const QString &name);

// The system's own folders, each with everything below it: an installed
// program lives there, and its settings never do.
QStringList systemFolders();

// Where the file lives, given the executable's folder. Beside the executable
// only when the program runs from a folder of its own (a build, a portable
// copy): a writable folder that is neither one of systemRoots nor below one,
// symbolic links followed. Otherwise in the user's configuration folder
// ($XDG_CONFIG_HOME/zamvero, by default ~/.config/zamvero); root included,
// who could write into /usr/bin but must not.
QString filePath(const QString &appDir, const QStringList &systemRoots = systemFolders());

// Writes bytes to path through a temporary file renamed into place. On failure
// returns false and sets error to the system's reason.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

} // namespace settings
