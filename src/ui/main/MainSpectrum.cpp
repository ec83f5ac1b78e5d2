// The spectrum strip and the information panel's height.
#include "Main.h"

void TFormAF::ClearSpectrum() { }
void TFormAF::DrawSpectrumColumn() { }
void TFormAF::FormResize() { }
void TFormAF::CBSpectrumClick() { }
void TFormAF::ISpectrumClick() { }
