#pragma once

// One playing file: a decoder, a decoding thread that keeps about half a second
// of frames ready in a ring, and an output stream that pulls from the ring.
//
// Threads and ownership:
// - The GUI thread creates, drives and destroys the stream. None of its calls
//   waits on decoding or on the sound server: they take m_mutex only for short
//   copies, and the output's lock only for its bookkeeping.
// - The decoding thread owns the decoder; it decodes without holding m_mutex
//   and then copies the frames into the ring.
// - The output's thread pulls from the ring (FrameSource).
// Lock order: the output's lock before m_mutex, never the other way round; the
// GUI thread never calls into the output while it holds m_mutex.

#include "Decoder.h"
#include "Output.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class Spectrum;

class Stream final : private FrameSource
{
public:
    // Opens and (with prescan) measures the file, opens the output stream and
    // starts decoding. Null when the file is not audio we can play or the output
    // refuses the stream. `gain` is the engine's master volume, read on every pull.
    static std::unique_ptr<Stream> open(const std::string &path, bool prescan, OutputDevice &device,
        const std::atomic<float> &gain);
    ~Stream() override;

    const SourceFormat &format() const { return m_format; }
    uint64_t lengthFrames() const { return m_length; }

    // Starts a new or stopped stream, resumes a paused one, starts an ended one
    // again from the beginning; `restart` always starts from the beginning.
    bool play(bool restart);
    bool pause();
    void stop();
    // kPlaying, kPaused or kStopped (also once the last frame has been heard).
    uint32_t state();

    // The frame being heard now.
    uint64_t positionFrame();
    // Drops the position kept by positionFrame (see there).
    void forgetPosition();
    // Drops what is queued and plays on from `frame`; false beyond the end.
    bool seek(uint64_t frame);

    // Peak of left and right over the last 20 ms heard, 0..32768 each.
    void level(uint32_t *left, uint32_t *right);
    // 1024 magnitudes of the 2048 frames from the heard position; false when
    // there is nothing to analyse.
    bool spectrum(float *magnitudes);

private:
    Stream(std::unique_ptr<Decoder> decoder, const std::atomic<float> &gain);

    size_t pull(float *dst, size_t maxFrames, uint64_t *epoch) override;
    bool drained(uint64_t epoch) override;

    void decodeLoop();
    bool endedAt(uint64_t position); // GUI thread
    // Copies frames [from, from + count) that are still in the ring, from the
    // ring offset of `from`; returns how many. Caller holds m_mutex.
    size_t copyOut(uint64_t from, size_t count, float *dst);

    std::unique_ptr<Decoder> m_decoder; // the decoding thread's once it runs
    const SourceFormat m_format;
    const uint64_t m_length;
    const std::atomic<float> &m_gain;
    const uint64_t m_aheadFrames; // how far decoding runs ahead of the output
    const uint64_t m_lowFrames; // below this much ahead, decoding starts again
    const size_t m_chunkFrames; // frames decoded per step

    // Shared between the threads, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake; // wakes the decoding thread
    std::vector<float> m_ring; // m_ringFrames x channels, indexed by frame number
    uint64_t m_ringFrames = 0; // a power of two
    uint64_t m_epoch = 1; // raised by every seek
    uint64_t m_base = 0; // first frame of the current epoch
    uint64_t m_head = 0; // next frame the decoder will store
    uint64_t m_read = 0; // next frame the output will take
    bool m_eof = false; // the decoder has no more frames in this epoch
    bool m_seekPending = false;
    bool m_starved = false; // a pull came back short; tell the output when frames come
    bool m_decoderIdle = false;
    bool m_quit = false;

    // GUI thread only.
    enum class Run { Stopped, Playing, Paused };
    Run m_run = Run::Stopped;
    std::unique_ptr<Spectrum> m_spectrum;
    std::vector<float> m_scratch;
    // Last position asked of the output, its epoch and when (positionFrame).
    uint64_t m_position = 0;
    uint64_t m_positionEpoch = ~uint64_t(0);
    std::chrono::steady_clock::time_point m_positionAt;

    std::unique_ptr<OutputStream> m_output; // reset by the destructor, after the thread
    std::thread m_thread;
};

} // namespace audio
