#pragma once

#include <QByteArray>

// Inner steps of the safe move, open to the tests so that both ways of
// placing the copy are exercised.
namespace fsys::detail {

// The move across file systems: copy, flush, link in, remove the source.
// unnamedTemp asks for an unnamed temporary file (O_TMPFILE), which leaves
// nothing behind even when the program dies half-way; without it, or where
// the file system has none, a hidden named temporary file is used. Returns 0
// or the system's error number.
int moveAcross(const QByteArray &src, const QByteArray &dst, bool unnamedTemp);

} // namespace fsys::detail
