// The readers' entry points for a file by its path. The platform layer
// opens the file (regular files only, read-only, never blocking) and closes
// it when the read returns, on every path; the readers themselves only parse
// bytes.
#include "Bytes.h"
#include "ID3v1.h"
#include "ID3v2.h"

#include <QFile>

bool TID3v1::ReadTagFrom(const QString &path)
{
    return ReadTagFrom(QFile::encodeName(path));
}

bool TID3v1::ReadTagFrom(const QByteArray &path)
{
    byteio::FileReader file;
    if (!fsys::openBytes(file, path)) {
        ClearFields();
        return false;
    }
    return ReadTagFrom(file);
}

bool TID3v2::ReadTagFrom(const QString &path)
{
    return ReadTagFrom(QFile::encodeName(path));
}

bool TID3v2::ReadTagFrom(const QByteArray &path)
{
    byteio::FileReader file;
    if (!fsys::openBytes(file, path)) {
        ClearFields();
        return false;
    }
    return ReadTagFrom(file);
}
