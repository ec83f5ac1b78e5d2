// The playback monitor: the 5 ms tick.
#include "Main.h"

void TFormAF::Timer1Timer() { }
