// Del and Ins: moving the selected file out of the source folder.
#include "Main.h"

void TFormAF::MoveToDeleted() { }
void TFormAF::MoveToLibrary() { }
void TFormAF::AfterMoveReselect(int) { }
void TFormAF::CompanionMove(const QString &, const QString &) { }
QString TFormAF::SourceRelativeTail(const QString &) const { return {}; }
