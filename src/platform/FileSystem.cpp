#include "FileSystem.h"

#include <QDir>
#include <QFileInfo>

namespace fsys {

bool fileExists(const QString &path)
{
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool folderExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool createFolderChain(const QString &path)
{
    return QDir().mkpath(path);
}

bool moveFile(const QString &, const QString &)
{
    return false; // placeholder until the safe move lands
}

} // namespace fsys
