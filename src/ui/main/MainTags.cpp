// The tag display of the information panel.
#include "Main.h"

void TFormAF::ShowTagsV2() { }
void TFormAF::ShowTagsV1() { }
void TFormAF::LBFilesClick() { }
