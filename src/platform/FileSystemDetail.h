#pragma once

#include "FileSystem.h"

#include <QByteArray>

#include <functional>

// Inner steps of the safe move, open to the tests so that both ways of
// placing the copy, and a source that changes during the copy, are exercised.
namespace fsys::detail {

// The move of a regular file across file systems: copy, flush, link in,
// check the source, remove it. unnamedTemp asks for an unnamed temporary
// file (O_TMPFILE), which leaves nothing behind even when the program dies
// half-way; without it, where the file system has none, or where such a file
// cannot be linked in (no /proc and no privilege to link by descriptor), a
// hidden named temporary file is used.
Result moveAcross(const QByteArray &src, const QByteArray &dst, bool unnamedTemp);

// The name of a hidden named temporary file of a move run by the process pid
// on this machine, this boot and in this process's process-id namespace;
// without /proc or a machine id, a name that carries no owner. A move that
// needs a named temporary file first removes such files of owners that are
// certainly gone from the target folder; tests make ones of other owners
// with this.
QByteArray tempNameFor(qint64 pid);

// Renames old to new (each relative to its folder descriptor, or AT_FDCWD)
// without ever replacing anything at new, also where the file system has no
// rename flags. 0 or an error number (EEXIST when new is taken).
int renameNoReplace(int oldDir, const char *oldName, int newDir, const char *newName);

// Runs after each complete copy of the data and before the source is checked
// and removed; an empty function (the default) runs nothing. Tests use it to
// change the source while it is being moved. GUI thread only.
void setAfterCopyHook(std::function<void()> hook);

} // namespace fsys::detail
