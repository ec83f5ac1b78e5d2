#pragma once

#include <QString>

// File-system operations of the program. Paths are UTF-8 texts with '/' as the
// separator; symbolic links are followed.
namespace fsys {

// An existing regular file (after following links); a folder does not count.
bool fileExists(const QString &path);
// An existing folder.
bool folderExists(const QString &path);
// Creates the folder and every missing folder above it. Returns true when the
// folder exists afterwards.
bool createFolderChain(const QString &path);

// Moves the file at source to target. Never overwrites and never loses data:
// it fails when anything exists at target, when target's folder is missing,
// when source is gone or is not a regular file (a symbolic link is moved as
// the link itself). Within one file system the move is one atomic rename;
// across file systems the file is copied under a temporary name in the target
// folder, flushed to disk with its permission bits and modification time, put
// in place without replacing anything, and only then is the source removed.
// On failure the source is whole, no partial copy is left, and error (when
// given) receives the system's error number.
bool moveFile(const QString &source, const QString &target, int *error = nullptr);

} // namespace fsys
