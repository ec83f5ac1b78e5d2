#pragma once

// Zamvero's audio engine, seen from the program: twenty plain functions on
// numeric stream handles.
//
// Calling rules:
// - Every function is called from one thread, the GUI thread. None of them waits
//   on decoding or on the sound server; creating a stream may read the file.
// - The engine never calls into the program: there are no callbacks.
// - Handles are uint32_t; 0 is never a valid handle. Functions taking a freed or
//   unknown handle fail (0, or a zero length/position) and do nothing else.
// - Byte counts are frames x channels x 2 at the file's own rate, whatever the
//   engine decodes to internally. They are 64-bit here; the program keeps their
//   low 32 bits.
// - Functions returning int return 0 for failure and non-zero for success.

#include "StreamCodes.h"

#include <cstdint>

// Stream information, six 32-bit words. The program reads rate, channels and
// type; the others are filled for completeness.
struct ChannelInfo
{
    uint32_t rate; // default playback rate in Hz (the file's own rate)
    uint32_t channels; // channel count
    uint32_t flags; // creation flags of the stream
    uint32_t type; // stream type code, see bass::kType*
    uint32_t bits; // sample resolution of the source, 0 when not fixed
    uint32_t reserved;
};

namespace bass {

// Version word: the interface level 2.3 in bits 16..31.
constexpr uint32_t kInterfaceVersion = 0x0203;

// Device number of the default output.
constexpr int kDefaultDevice = -1;

// BASS_StreamCreateFile: scan the whole file so that the length is exact.
constexpr uint32_t kStreamPrescan = 0x20000;

// BASS_ChannelGetData: 1024 FFT magnitudes (2048-frame transform) as floats.
constexpr uint32_t kDataFft2048 = 0x80000003;

// BASS_ChannelIsActive results (kStopped, kPlaying, kPaused) and the stream type
// codes of ChannelInfo::type (kType*) are in StreamCodes.h.

} // namespace bass

// Engine lifetime. device -1 is the sound server's default output: natively
// a PipeWire daemon's when one answers, through libpulse otherwise;
// ZAMVERO_AUDIO=pipewire or =pulse takes only that one, =none the "no sound"
// device. device 0 is
// always the "no sound" device. Returns 0 when no output could be opened (never
// hangs: gives up after about two seconds) or when the engine is already started.
// BASS_Free frees every stream and closes the output.
uint32_t BASS_GetVersion();
int BASS_Init(int device, uint32_t rate, uint32_t flags, void *window, const void *classId);
int BASS_Free();

// Time spent decoding and preparing audio, in percent of the duration of the
// audio produced, smoothed over about a second.
float BASS_GetCPU();

// Engine master gain 0..100 (linear amplitude); never the system's volume.
int BASS_SetVolume(uint32_t volume);
uint32_t BASS_GetVolume();

// Streams. mem must be 0 (a file); file points to a zero-terminated UTF-8 path.
// offset and length must be 0 (the whole file). Returns 0 on failure.
uint32_t BASS_StreamCreateFile(
    int mem, const void *file, uint64_t offset, uint64_t length, uint32_t flags);
int BASS_StreamFree(uint32_t handle);

int BASS_ChannelPlay(uint32_t handle, int restart);
int BASS_ChannelStop(uint32_t handle);
int BASS_ChannelPause(uint32_t handle);
uint32_t BASS_ChannelIsActive(uint32_t handle);
uint64_t BASS_ChannelGetLength(uint32_t handle);
uint64_t BASS_ChannelGetPosition(uint32_t handle);
double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t bytes);
uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, float seconds);
int BASS_ChannelSetPosition(uint32_t handle, uint64_t bytes);

// Peak of each channel over the last 20 ms heard, 0..32768: left in the low 16
// bits, right in the high 16 bits. Mono shows in both halves; with more than two
// channels the even ones fold onto left, the odd ones onto right. 0 unless playing.
uint32_t BASS_ChannelGetLevel(uint32_t handle);
int BASS_ChannelGetInfo(uint32_t handle, ChannelInfo *info);

// flags bass::kDataFft2048: writes 1024 floats to buffer (magnitudes of the 2048
// frames from the heard position, channels averaged, Hann window, |X[k]| x 2 /
// 2048); returns the bytes of the stream the transform used (2048 frames x
// channels x 2), 0 when the stream is not playing or has no data.
// Level and spectrum are taken before the master volume.
uint32_t BASS_ChannelGetData(uint32_t handle, void *buffer, uint32_t flags);
