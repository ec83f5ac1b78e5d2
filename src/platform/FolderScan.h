#pragma once

#include <QStringList>

namespace fsys {

// Appends to list folder + name for every regular, non-hidden file of folder
// whose name ends in one of the masks' extensions (without regard to case).
// folder must end with a separator.
void addMatchingFiles(const QString &folder, const QStringList &extensions, QStringList &list);

} // namespace fsys
