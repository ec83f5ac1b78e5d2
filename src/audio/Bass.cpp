// Placeholder until the engine lands: every call fails.
#include "Bass.h"

uint32_t BASS_GetVersion() { return 0; }
int BASS_Init(int, uint32_t, uint32_t, void *, const void *) { return 0; }
int BASS_Free() { return 0; }
float BASS_GetCPU() { return 0; }
int BASS_SetVolume(uint32_t) { return 0; }
uint32_t BASS_GetVolume() { return 0; }
uint32_t BASS_StreamCreateFile(int, const void *, uint64_t, uint64_t, uint32_t) { return 0; }
int BASS_StreamFree(uint32_t) { return 0; }
int BASS_ChannelPlay(uint32_t, int) { return 0; }
int BASS_ChannelStop(uint32_t) { return 0; }
int BASS_ChannelPause(uint32_t) { return 0; }
uint32_t BASS_ChannelIsActive(uint32_t) { return 0; }
uint64_t BASS_ChannelGetLength(uint32_t) { return 0; }
uint64_t BASS_ChannelGetPosition(uint32_t) { return 0; }
double BASS_ChannelBytes2Seconds(uint32_t, uint64_t) { return 0; }
uint64_t BASS_ChannelSeconds2Bytes(uint32_t, float) { return 0; }
int BASS_ChannelSetPosition(uint32_t, uint64_t) { return 0; }
uint32_t BASS_ChannelGetLevel(uint32_t) { return 0; }
int BASS_ChannelGetInfo(uint32_t, ChannelInfo *) { return 0; }
uint32_t BASS_ChannelGetData(uint32_t, void *, uint32_t) { return 0; }
