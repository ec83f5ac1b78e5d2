#pragma once

// One playing file: a decoder, a decoding thread that keeps about half a second
// of frames ready in a ring, and an output stream that pulls from the ring.
//
// Threads and ownership:
// - The GUI thread creates, drives and destroys the stream. None of its calls
//   waits on decoding, on the disk or on the sound server: they take the ring's
//   lock only for short copies, and the output's lock only for its bookkeeping.
// - The decoding thread owns the decoder; it reads and decodes without holding
//   the ring's lock and then copies the frames into the ring. The ring, the
//   decoder and the thread's state live in a block the stream and the thread
//   share: destroying the stream only tells the thread to end, so a read that
//   hangs on a sleeping disk or a lost share never holds up the GUI. The thread
//   frees the block, decoder included, once that read returns.
// - The output's thread pulls from the ring (FrameSource).
// Lock order: the output's lock before the ring's lock, never the other way
// round; the GUI thread never calls into the output while it holds the ring's.

#include "Decoder.h"
#include "Output.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class Spectrum;
class Decoding;

class Stream final
{
public:
    // Opens and (with prescan) measures the file, opens the output stream and
    // starts decoding. Null when the file is not audio we can play or the output
    // refuses the stream. `gain` is the engine's master volume, read on every pull.
    static std::unique_ptr<Stream> open(const std::string &path, bool prescan, OutputDevice &device,
        const std::atomic<float> &gain);
    // Returns at once: the sound stops, and the decoding thread ends and frees
    // the decoder on its own once any read it is in returns.
    ~Stream();
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;

    const SourceFormat &format() const { return m_format; }
    uint64_t lengthFrames() const { return m_length; }

    // Starts a new or stopped stream, resumes a paused one, starts an ended one
    // again from the beginning; `restart` always starts from the beginning.
    // false when the output has failed.
    bool play(bool restart);
    bool pause();
    void stop();
    // kPlaying, kPaused or kStopped (also once the last frame has been heard,
    // and once the output has failed while playing). While playing, also gives
    // the position it was judged by, for level() and spectrum() to use, so
    // that one tick reads the position once.
    uint32_t state(uint64_t *position = nullptr);

    // The frame being heard now.
    uint64_t positionFrame();
    // Drops what is queued and plays on from `frame`; false beyond the end.
    bool seek(uint64_t frame);

    // Peak over the 20 ms heard up to `position` of the channels on each side, 0..32768:
    // left-side speakers on the left, right-side on the right, centre, LFE, mono
    // and unplaced channels on both.
    void level(uint64_t position, uint32_t *left, uint32_t *right);
    // 1024 magnitudes of the 2048 frames from `position` (the heard one); false
    // when there is nothing to analyse.
    bool spectrum(uint64_t position, float *magnitudes);

private:
    Stream(std::shared_ptr<Decoding> decoding, OutputDevice &device,
        std::unique_ptr<OutputStream> output);

    bool endedAt(uint64_t position);

    const std::shared_ptr<Decoding> m_decoding; // shared with the decoding thread
    const SourceFormat m_format;
    const uint64_t m_length;
    std::array<MeterSide, std::tuple_size_v<SpeakerLayout>> m_sides {}; // per channel

    // GUI thread only.
    enum class Run { Stopped, Playing, Paused };
    Run m_run = Run::Stopped;
    std::unique_ptr<Spectrum> m_spectrum;
    std::vector<float> m_scratch;

    OutputDevice &m_device; // outlives every stream; takes m_output back at the end
    std::unique_ptr<OutputStream> m_output;
};

// For tests and benchmarks only: every decoder a stream opens from now on is
// handed to `wrap`, which returns the decoder the stream is to use (a wrapper
// whose reads can be made to hang, say). An empty function ends it. Call it
// while no stream is being created.
using DecoderWrapper = std::function<std::unique_ptr<Decoder>(std::unique_ptr<Decoder>)>;
void setDecoderWrapper(DecoderWrapper wrap);

} // namespace audio
