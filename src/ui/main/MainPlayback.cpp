// Playback control: the one stream of the program.
#include "Main.h"

void TFormAF::PlaySelected() { }
void TFormAF::StopPlayback() { }
void TFormAF::TogglePause() { }
void TFormAF::SeekForward() { }
void TFormAF::SeekBackward() { }
void TFormAF::AppendChannelTypeName(uint32_t, QString &) { }
void TFormAF::BPauseClick() { }
void TFormAF::LBFilesDblClick() { }
void TFormAF::TBVolumeChange() { }
