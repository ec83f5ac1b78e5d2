#pragma once

// Sound output, kept apart from decoding: an output device hands out output
// streams, and each output stream pulls interleaved float frames from a
// FrameSource on a thread of the output's own.
//
// Epochs: every seek starts a new epoch of the source. Frames carry the epoch
// they belong to; an output that sees a newer epoch drops what it has queued,
// and counts heard frames per epoch from zero. This lets a seek take effect at
// once without the GUI thread waiting for anything.

#include "SpeakerLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// Implemented by the engine's stream.
// Called only on the output's own thread (the sound server's main loop thread,
// or the no-sound clock thread), never blocks, never calls back into the output.
class FrameSource
{
public:
    virtual ~FrameSource() = default;
    // Copies up to maxFrames ready frames (gain applied) into dst; returns how
    // many and the epoch they belong to. May return 0 when the decoder is behind.
    virtual size_t pull(float *dst, size_t maxFrames, uint64_t *epoch) = 0;
    // True when the source has ended in `epoch` and every frame has been pulled.
    virtual bool drained(uint64_t epoch) = 0;
    // Pulls go on from frame `frame` of `epoch` (counted from the epoch's
    // start), one already pulled and still kept: the output lost what it had
    // queued (a sound server that restarted). false when `epoch` is over or
    // that frame is no longer kept.
    virtual bool rewind(uint64_t epoch, uint64_t frame) = 0;
};

// One stream of sound. Created and destroyed on the GUI thread; its methods are
// called from the GUI thread and the stream's decoding thread and never wait on
// the sound server (at most on a lock its own thread holds for a moment).
class OutputStream
{
public:
    // Returns without waiting for the output's thread; after it returns, the
    // source is never pulled again (the output may hold it a moment longer).
    virtual ~OutputStream() = default;
    // Starts or halts the flow of frames to the ear; queued frames stay queued.
    virtual void setRunning(bool running) = 0;
    // A seek began `epoch`: drop everything queued from older epochs now.
    virtual void flush(uint64_t epoch) = 0;
    // Frames of `epoch` handed over less those still queued: what has been heard.
    // 0 for any epoch other than the current one.
    virtual uint64_t heardFrames(uint64_t epoch) = 0;
    // The decoding thread made new frames after a pull came back short. Called on
    // the decoding thread.
    virtual void framesAvailable() = 0;
    // True once the stream can never play again: the sound server dropped the
    // stream, or went away and was not back within seconds, or has kept its
    // frames unplayed for seconds (no sink). Stays true; the stream is then
    // only good for destroying. A server that is back in time gets the stream
    // again, from the frame last heard; meanwhile the position stands.
    virtual bool failed() = 0;

protected:
    OutputStream() = default;
};

// Created and destroyed on the GUI thread. Owns its threads and its connection;
// every output stream must be destroyed before the device.
class OutputDevice
{
public:
    virtual ~OutputDevice() = default;
    // Opens a stream at the source's own rate and channel count, each channel on
    // its speaker; null on failure. The stream shares the source, so that it
    // need not wait for its thread to let go of it.
    // Does not wait for the server, except to connect again (at most about two
    // seconds) when the connection was lost since the last stream.
    virtual std::unique_ptr<OutputStream> openStream(uint32_t rate, uint32_t channels,
        const SpeakerLayout &speakers, std::shared_ptr<FrameSource> source)
        = 0;
    // Takes back a stream the engine is done with, in place of destroying it.
    // Returns without waiting for the server; after it returns the stream's
    // source is never pulled again, and nothing the stream had queued is heard.
    // The device may keep the server's side of the stream, silent and empty,
    // for the next openStream of the same format, which then starts without
    // the server's setup time.
    virtual void release(std::unique_ptr<OutputStream> stream) = 0;

protected:
    OutputDevice() = default;
};

// The sound server's default output through libpulse. Null when no server
// answers within about two seconds.
std::unique_ptr<OutputDevice> openPulseDevice();
// A PipeWire daemon's default output through libpipewire. Null when no
// daemon answers within about two seconds; `silent`, when given, is then
// set if a daemon took the connection and did not answer in that time.
std::unique_ptr<OutputDevice> openPipeWireDevice(bool *silent = nullptr);
// True when a PipeWire daemon's socket is where libpipewire would look for
// it (PIPEWIRE_REMOTE, or pipewire-0 in the runtime folder): a quick test,
// without connecting, of whether to try openPipeWireDevice().
bool pipeWireSocketPresent();
// The "no sound" device: consumes frames in real time and discards them.
std::unique_ptr<OutputDevice> openNullDevice();

} // namespace audio
