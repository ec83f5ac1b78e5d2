// The folder scan that fills the file list.
#include "Main.h"

void TFormAF::Button2Click() { }
void TFormAF::AddFiles(const QString &, const QString &, QStringList &) { }
void TFormAF::AddFilesInSubfolders(const QString &, const QString &, QStringList &) { }
