#include "FolderScan.h"

namespace fsys {

void addMatchingFiles(const QString &, const QStringList &, QStringList &)
{
}

} // namespace fsys
