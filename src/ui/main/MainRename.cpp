// Shift+Ins: moving the selected file under a new name through the move dialog.
#include "Main.h"

void TFormAF::MoveWithRename() { }
QString TFormAF::SanitizeFileName(const QString &s) { return s; }
