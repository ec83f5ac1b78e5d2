#pragma once

#include <QByteArray>
#include <QString>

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

// Where the file lives: in appDir when that folder is writable, otherwise in the
// user's configuration folder ($XDG_CONFIG_HOME/zamvero, ~/.config/zamvero).
QString filePath(const QString &appDir);

// Writes bytes to path through a temporary file renamed into place. On failure
// returns false and sets error to the system's reason.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error);

} // namespace settings
