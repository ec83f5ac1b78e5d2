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
// Moves a file; never overwrites and never loses data (see FileSystem.cpp).
bool moveFile(const QString &source, const QString &target);

} // namespace fsys
