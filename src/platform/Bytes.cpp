/*
 * Checks a path, then opens it into the caller's reader.
 */
#include "Bytes.h"

#include <QFile>

namespace fsys {

Result openBytes(byteio::FileReader &reader, const QByteArray &path)
{
    if (const int unusable = unusablePath(path)) {
        // reader.open() would drop the previously open file; this early return skips it, so close
        // here.
        reader.close();
        return Result::failure(unusable);
    }
    return Result::failure(reader.open(path.constData()));
}

Result openBytes(byteio::FileReader &reader, const QString &path)
{
    return openBytes(reader, QFile::encodeName(path));
}

} // namespace fsys
