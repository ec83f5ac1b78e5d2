// The twenty functions the program calls, on top of the engine's streams.
// They run on the GUI thread (see Bass.h); the registry below is still guarded,
// so a stray call from elsewhere cannot corrupt it.

#include "Bass.h"

#include "CpuMeter.h"
#include "Decoder.h"
#include "Output.h"
#include "Spectrum.h"
#include "Stream.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct Engine
{
    std::unique_ptr<audio::OutputDevice> device;
    std::map<uint32_t, std::unique_ptr<audio::Stream>> streams; // destroyed before device
    std::map<uint32_t, uint32_t> flags; // creation flags of each stream
    uint32_t nextHandle = 1;

    ~Engine() { streams.clear(); }
};

std::mutex g_mutex;
std::unique_ptr<Engine> g_engine;
std::atomic<float> g_gain { 1.0f };
std::atomic<uint32_t> g_volume { 100 };

audio::Stream *find(uint32_t handle)
{
    if (!g_engine || handle == 0)
        return nullptr;
    const auto it = g_engine->streams.find(handle);
    return it == g_engine->streams.end() ? nullptr : it->second.get();
}

uint64_t frameBytes(const audio::Stream &s)
{
    return uint64_t(s.format().channels) * 2;
}

// The default device: ZAMVERO_AUDIO=pulse|pipewire|none chooses by hand;
// otherwise a PipeWire daemon natively when one answers (its socket is looked
// for first, so a machine without one loses no time), the pulse server when
// not. Null when the chosen output, or both, do not answer: within about
// two seconds either way.
std::unique_ptr<audio::OutputDevice> openDefaultDevice()
{
    const char *value = std::getenv("ZAMVERO_AUDIO");
    const std::string wanted = value ? value : "";
    if (wanted == "none")
        return audio::openNullDevice();
    if (wanted == "pulse")
        return audio::openPulseDevice();
    if (wanted == "pipewire")
        return audio::openPipeWireDevice();
    if (audio::pipeWireSocketPresent()) {
        bool silent = false;
        if (auto device = audio::openPipeWireDevice(&silent))
            return device;
        // A daemon that took the connection and never answered has used up
        // the time BASS_Init may take; its pulse server would not answer
        // either.
        if (silent)
            return nullptr;
    }
    return audio::openPulseDevice();
}

} // namespace

uint32_t BASS_GetVersion()
{
    return bass::kInterfaceVersion << 16;
}

int BASS_Init(int device, uint32_t, uint32_t, void *, const void *)
{
    std::lock_guard lock(g_mutex);
    if (g_engine)
        return 0; // already started
    std::unique_ptr<audio::OutputDevice> output;
    if (device == 0)
        output = audio::openNullDevice();
    else if (device == bass::kDefaultDevice)
        output = openDefaultDevice();
    if (!output)
        return 0;
    g_engine = std::make_unique<Engine>();
    g_engine->device = std::move(output);
    return 1;
}

int BASS_Free()
{
    std::lock_guard lock(g_mutex);
    if (!g_engine)
        return 0;
    g_engine.reset();
    return 1;
}

float BASS_GetCPU()
{
    return audio::cpuMeter().percent();
}

int BASS_SetVolume(uint32_t volume)
{
    if (volume > 100)
        return 0;
    g_volume = volume;
    g_gain = float(volume) / 100.0f;
    return 1;
}

uint32_t BASS_GetVolume()
{
    return g_volume;
}

uint32_t BASS_StreamCreateFile(
    int mem, const void *file, uint64_t offset, uint64_t length, uint32_t flags)
{
    if (mem != 0 || !file || offset != 0 || length != 0)
        return 0;
    std::lock_guard lock(g_mutex);
    if (!g_engine)
        return 0;
    auto stream = audio::Stream::open(static_cast<const char *>(file),
        (flags & bass::kStreamPrescan) != 0, *g_engine->device, g_gain);
    if (!stream)
        return 0;
    uint32_t handle = g_engine->nextHandle++;
    if (handle == 0) // after four billion streams the count wraps; 0 is never a handle
        handle = g_engine->nextHandle++;
    g_engine->streams.emplace(handle, std::move(stream));
    g_engine->flags[handle] = flags;
    return handle;
}

int BASS_StreamFree(uint32_t handle)
{
    std::unique_ptr<audio::Stream> doomed;
    std::lock_guard lock(g_mutex);
    if (!find(handle))
        return 0;
    g_engine->flags.erase(handle);
    auto node = g_engine->streams.extract(handle);
    doomed = std::move(node.mapped());
    return 1;
}

int BASS_ChannelPlay(uint32_t handle, int restart)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s && s->play(restart != 0) ? 1 : 0;
}

int BASS_ChannelStop(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    if (!s)
        return 0;
    s->stop();
    return 1;
}

int BASS_ChannelPause(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s && s->pause() ? 1 : 0;
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s ? s->state() : bass::kStopped;
}

uint64_t BASS_ChannelGetLength(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s ? s->lengthFrames() * frameBytes(*s) : 0;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s ? s->positionFrame() * frameBytes(*s) : 0;
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t bytes)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    if (!s)
        return 0;
    return double(bytes) / double(frameBytes(*s)) / double(s->format().rate);
}

uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, float seconds)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    if (!s || !(seconds > 0))
        return 0;
    // Round down to a whole frame.
    const double frames = std::floor(double(seconds) * s->format().rate);
    if (frames >= 1.8e19)
        return 0;
    return uint64_t(frames) * frameBytes(*s);
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t bytes)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    return s && s->seek(bytes / frameBytes(*s)) ? 1 : 0;
}

uint32_t BASS_ChannelGetLevel(uint32_t handle)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    uint64_t position = 0;
    if (!s || s->state(&position) != bass::kPlaying)
        return 0;
    uint32_t left = 0;
    uint32_t right = 0;
    s->level(position, &left, &right);
    return left | (right << 16);
}

int BASS_ChannelGetInfo(uint32_t handle, ChannelInfo *info)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    if (!s || !info)
        return 0;
    const audio::SourceFormat &f = s->format();
    *info = ChannelInfo { f.rate, f.channels, g_engine->flags[handle], f.type, f.bits, 0 };
    return 1;
}

uint32_t BASS_ChannelGetData(uint32_t handle, void *buffer, uint32_t flags)
{
    std::lock_guard lock(g_mutex);
    audio::Stream *s = find(handle);
    uint64_t position = 0;
    if (!s || !buffer || flags != bass::kDataFft2048 || s->state(&position) != bass::kPlaying)
        return 0;
    if (!s->spectrum(position, static_cast<float *>(buffer)))
        return 0;
    // The bytes of the stream the transform was taken from.
    return uint32_t(audio::Spectrum::kSize * frameBytes(*s));
}
