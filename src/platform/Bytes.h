#pragma once

// The byte readers (zamvero_byteio) for the program's Qt code: a file opened
// by its path with the platform's path rules, and a QByteArray read as memory.

#include "ByteReader.h"
#include "FileReader.h"
#include "FileSystem.h"

#include <QByteArray>
#include <QString>

namespace fsys {

// Opens an existing regular file read-only into reader, never blocking. A
// path that is empty or holds a zero byte fails as unusablePath says; the
// rest as byteio::FileReader::open says (EISDIR for a folder, ENXIO for a
// pipe, socket or device, the system's error for a missing or unreadable file).
Result openBytes(byteio::FileReader &reader, const QByteArray &path);
// The same for a path in Qt's text, in the file name encoding.
Result openBytes(byteio::FileReader &reader, const QString &path);

// The bytes of an array, which the caller keeps alive and unchanged while the
// reader is in use.
inline byteio::MemoryReader memoryBytes(const QByteArray &bytes)
{
    return byteio::MemoryReader(bytes.constData(), bytes.size());
}
// A temporary would be gone before the first read.
byteio::MemoryReader memoryBytes(QByteArray &&) = delete;

} // namespace fsys
