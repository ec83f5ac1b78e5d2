#pragma once

#include "FileSystem.h"

#include <QByteArray>

// Reading and writing a small file of the user's (the settings file) so that
// nothing the user has is ever lost: a file is read only when it is a regular
// file, replaced only by a complete, flushed copy, and a backup never lands on
// or through anything that exists. Errors follow the layer's convention
// (FileSystem.h).
namespace fsys {

// The error a read gives for something at the path that is not a regular file
// (a pipe, a device, a socket); a folder gives EISDIR.
inline constexpr int kNotRegularFile = EINVAL;

// The whole content of the regular file at path (links followed), at most
// maxSize bytes; a larger file fails with EFBIG. The file is opened without
// blocking and checked on the open descriptor, so a pipe or a device standing
// under the name is refused rather than waited on.
Result readRegularFile(const QByteArray &path, qsizetype maxSize, QByteArray &bytes);

// What replaceFile does with a symbolic link standing at path.
enum class LinkRule {
    ReplaceLink, // the link itself is replaced; the file it reaches is untouched
    WriteThrough, // the file the link reaches is replaced, at its own path
};

// Replaces the file at path with bytes, or creates it: the bytes go into a
// new hidden file in the same folder, every write checked, flushed with fsync
// and closed with its result checked; only then is it renamed over the old
// name, and the folder flushed. The new file keeps the old one's permission
// bits (and, when the program may give it, its owner). A regular file whose
// permission bits allow the program no writing (a read-only file) is not
// replaced, also for root, who could rename over it: EACCES. Anything but a
// regular file or a link at path is refused (EISDIR, kNotRegularFile). On any
// failure the old file is as it was and the temporary file is gone.
Result replaceFile(const QByteArray &path, const QByteArray &bytes, LinkRule links);

// Writes bytes into a new file beside path under the first free name of
// path + ".bak", path + ".1.bak", path + ".2.bak", ... A name that exists in
// any form (a file, a folder, a link, a dangling link) is passed over: the
// file is created with O_CREAT | O_EXCL | O_NOFOLLOW, so it never replaces
// anything and never writes through a link. Flushed like replaceFile; gives
// the name used.
Result writeBackup(const QByteArray &path, const QByteArray &bytes, QByteArray &backup);

// Renames the entry at path (a link, most of all) to the first free backup
// name as writeBackup counts them, without replacing anything; gives the
// name used.
Result moveToBackup(const QByteArray &path, QByteArray &backup);

} // namespace fsys
