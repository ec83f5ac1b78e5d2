#include "Paths.h"

namespace fsys {

QString joinPath(const QString &folder, const QString &rest)
{
    return folder + kSeparator + rest;
}

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QString folderPart(const QString &path)
{
    return path.left(path.lastIndexOf(kSeparator) + 1);
}

QString extension(const QString &path)
{
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot);
}

QString sourceRelativeTail(const QString &entry, const QString &scannedDir)
{
    const qsizetype n = scannedDir.size();
    if (entry.size() > n + 1 && entry.startsWith(scannedDir) && entry.at(n) == kSeparator)
        return entry.mid(n);
    return kSeparator + fileName(entry);
}

QString subfolderPart(const QString &tail)
{
    const qsizetype last = tail.lastIndexOf(kSeparator);
    return last < 0 ? QString() : tail.left(last);
}

} // namespace fsys
