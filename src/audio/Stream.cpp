#include "Stream.h"

#include "CpuMeter.h"
#include "Spectrum.h"
#include "StreamCodes.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace audio {

static_assert(std::tuple_size_v<SpeakerLayout> >= kMaxChannels);

namespace {

// Decoding stays about this far ahead of the output: it fills up to
// kAheadSeconds and starts again once less than kRefillSeconds is left.
constexpr double kAheadSeconds = 0.5;
constexpr double kRefillSeconds = 0.4;
// The ring also keeps this much already handed to the output, for the level and
// the spectrum of what the ear hears now (the server may still hold it).
constexpr double kHistorySeconds = 1.5;
constexpr double kLevelSeconds = 0.020;
// A change of the master gain is spread over this long, so that it does not
// click.
constexpr double kGainRampSeconds = 0.008;

uint64_t nextPowerOfTwo(uint64_t n)
{
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

std::mutex g_wrapperMutex;
DecoderWrapper g_wrapper;

} // namespace

// The decoding side of a stream: the decoder, the ring, and what the three
// threads tell each other. Shared by the stream and its decoding thread; the
// last of them to let go frees it.
class Decoding final : public FrameSource
{
public:
    Decoding(std::unique_ptr<Decoder> decoder, const std::atomic<float> &gain)
        : m_decoder(std::move(decoder))
        , m_format(m_decoder->format())
        , m_gain(gain)
        , m_aheadFrames(uint64_t(m_format.rate * kAheadSeconds))
        , m_lowFrames(uint64_t(m_format.rate * kRefillSeconds))
        , m_chunkFrames(std::max<size_t>(256, m_format.rate / 20))
        , m_rampFrames(std::max<uint32_t>(1, uint32_t(m_format.rate * kGainRampSeconds)))
        , m_appliedGain(gain.load(std::memory_order_relaxed))
        , m_rampTarget(m_appliedGain)
    {
        m_ringFrames = nextPowerOfTwo(
            uint64_t(m_format.rate * (kAheadSeconds + kHistorySeconds)) + m_chunkFrames);
        m_ring.assign(size_t(m_ringFrames * m_format.channels), 0.0f);
    }

    const Decoder &decoder() const { return *m_decoder; }

    // --- GUI thread ---

    // The output to tell about new frames; null before the output is destroyed.
    void setOutput(OutputStream *output)
    {
        std::lock_guard lock(m_outputMutex);
        m_output = output;
    }

    void quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
    }

    // Starts a new epoch at `frame`; returns it.
    uint64_t seek(uint64_t frame)
    {
        uint64_t epoch = 0;
        {
            std::lock_guard lock(m_mutex);
            epoch = ++m_epoch;
            m_base = m_head = m_read = frame;
            m_eof = false;
            m_seekPending = true;
            // The output is told once the new epoch's first frames are in: its
            // last pull may have found the old epoch's end, after which a
            // sound server asks for nothing more until frames come.
            m_starved = true;
        }
        m_wake.notify_one();
        return epoch;
    }

    // m_epoch and m_base change only on the GUI thread, so the GUI reads them
    // without the lock.
    uint64_t epoch() const { return m_epoch; }
    uint64_t base() const { return m_base; }

    // The decoder has stored the last frame of the current epoch.
    bool decodedToEnd()
    {
        std::lock_guard lock(m_mutex);
        return m_eof && !m_seekPending;
    }

    bool endedAt(uint64_t position)
    {
        std::lock_guard lock(m_mutex);
        return m_eof && !m_seekPending && position >= m_head;
    }

    // Copies frames [from, from + count) that are still in the ring; returns how many.
    size_t copy(uint64_t from, size_t count, float *dst)
    {
        std::lock_guard lock(m_mutex);
        return copyOut(from, count, dst);
    }

    // --- decoding thread ---

    void run();

    // --- output thread ---

    size_t pull(float *dst, size_t maxFrames, uint64_t *epoch) override;
    bool drained(uint64_t epoch) override
    {
        std::lock_guard lock(m_mutex);
        return epoch == m_epoch && m_eof && m_read == m_head;
    }
    bool rewind(uint64_t epoch, uint64_t frame) override
    {
        std::lock_guard lock(m_mutex);
        const uint64_t at = m_base + frame;
        // The ring keeps kHistorySeconds behind the decoder's head, well more
        // than any output holds unplayed.
        const uint64_t oldest = std::max(m_base, m_head > m_ringFrames ? m_head - m_ringFrames : 0);
        if (epoch != m_epoch || m_seekPending || at < oldest || at > m_read)
            return false;
        m_read = at;
        return true;
    }

private:
    // Caller holds m_mutex.
    size_t copyOut(uint64_t from, size_t count, float *dst);
    void applyGain(float *samples, size_t frames);

    std::unique_ptr<Decoder> m_decoder; // used by the decoding thread only, once it runs
    const SourceFormat m_format;
    const std::atomic<float> &m_gain;
    const uint64_t m_aheadFrames; // how far decoding runs ahead of the output
    const uint64_t m_lowFrames; // below this much ahead, decoding starts again
    const size_t m_chunkFrames; // frames decoded per step
    const uint32_t m_rampFrames;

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

    // The output thread's gain ramp.
    float m_appliedGain;
    float m_rampTarget;
    float m_rampStep = 0;
    uint32_t m_rampLeft = 0;

    // Guards m_output: the decoding thread tells the output about new frames
    // only while the stream has not started destroying it.
    std::mutex m_outputMutex;
    OutputStream *m_output = nullptr;
};

void Decoding::run()
{
    const size_t channels = m_format.channels;
    std::vector<float> chunk(m_chunkFrames * channels);
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_seekPending) {
            const uint64_t epoch = m_epoch;
            const uint64_t target = m_base;
            m_seekPending = false;
            lock.unlock();
            const bool ok = m_decoder->seek(target);
            lock.lock();
            if (!ok && epoch == m_epoch && !m_seekPending)
                m_eof = true; // nothing to play from there; the stream ends
            continue;
        }
        if (m_eof || m_head - m_read >= m_aheadFrames) {
            // Full: sleep until the output has taken a tenth of a second, then
            // decode that much in one go. Fewer, larger steps cost less than
            // topping up after every pull.
            m_decoderIdle = true;
            m_wake.wait(lock, [this] {
                return m_quit || m_seekPending || (!m_eof && m_head - m_read < m_lowFrames);
            });
            m_decoderIdle = false;
            continue;
        }

        const uint64_t epoch = m_epoch;
        lock.unlock();
        const double cpuBefore = threadCpuSeconds();
        const size_t got = m_decoder->read(chunk.data(), m_chunkFrames);
        cpuMeter().add(threadCpuSeconds() - cpuBefore, double(got) / m_format.rate);
        lock.lock();
        if (epoch != m_epoch || m_seekPending)
            continue; // decoded before a seek: not wanted any more

        if (got == 0) {
            m_eof = true;
        } else {
            const uint64_t at = m_head & (m_ringFrames - 1);
            const uint64_t first = std::min<uint64_t>(got, m_ringFrames - at);
            std::memcpy(&m_ring[at * channels], chunk.data(), first * channels * sizeof(float));
            std::memcpy(m_ring.data(), chunk.data() + first * channels,
                (got - first) * channels * sizeof(float));
            m_head += got;
        }
        if (m_starved) {
            m_starved = false;
            lock.unlock();
            {
                std::lock_guard outputLock(m_outputMutex);
                if (m_output)
                    m_output->framesAvailable();
            }
            lock.lock();
        }
    }
    // The decoder goes with the last owner of this block; that is usually this
    // thread, so a slow close happens here too.
}

size_t Decoding::pull(float *dst, size_t maxFrames, uint64_t *epoch)
{
    std::lock_guard lock(m_mutex);
    *epoch = m_epoch;
    const size_t n = size_t(std::min<uint64_t>(maxFrames, m_head - m_read));
    copyOut(m_read, n, dst);
    m_read += n;
    // The gain after the level and the spectrum have been taken (they read the
    // ring).
    applyGain(dst, n);
    if (n < maxFrames && !m_eof)
        m_starved = true;
    if (m_decoderIdle && !m_eof && m_head - m_read < m_lowFrames)
        m_wake.notify_one();
    return n;
}

void Decoding::applyGain(float *samples, size_t frames)
{
    const size_t channels = m_format.channels;
    const float target = m_gain.load(std::memory_order_relaxed);
    if (target != m_rampTarget) {
        // A new volume: from wherever the gain is now, reach it in one ramp.
        m_rampTarget = target;
        m_rampLeft = m_rampFrames;
        m_rampStep = (target - m_appliedGain) / float(m_rampFrames);
    }
    // The clamp is for float sources, which may exceed full scale. Samples are
    // finite (the decoders see to it), and so is every gain on the ramp.
    const auto put
        = [](float &sample, float gain) { sample = std::clamp(sample * gain, -1.0f, 1.0f); };
    size_t i = 0;
    for (; i < frames && m_rampLeft > 0; ++i) {
        m_appliedGain = --m_rampLeft == 0 ? m_rampTarget : m_appliedGain + m_rampStep;
        for (size_t c = 0; c < channels; ++c)
            put(samples[i * channels + c], m_appliedGain);
    }
    const float gain = m_appliedGain;
    for (size_t k = i * channels, e = frames * channels; k < e; ++k)
        put(samples[k], gain);
}

size_t Decoding::copyOut(uint64_t from, size_t count, float *dst)
{
    const size_t channels = m_format.channels;
    const uint64_t oldest = std::max(m_base, m_head > m_ringFrames ? m_head - m_ringFrames : 0);
    if (from < oldest || from >= m_head)
        return 0;
    count = size_t(std::min<uint64_t>(count, m_head - from));
    const uint64_t at = from & (m_ringFrames - 1);
    const uint64_t first = std::min<uint64_t>(count, m_ringFrames - at);
    std::memcpy(dst, &m_ring[at * channels], first * channels * sizeof(float));
    std::memcpy(dst + first * channels, m_ring.data(), (count - first) * channels * sizeof(float));
    return count;
}

// --- the stream, on the GUI thread ---

void setDecoderWrapper(DecoderWrapper wrap)
{
    std::lock_guard lock(g_wrapperMutex);
    g_wrapper = std::move(wrap);
}

std::unique_ptr<Stream> Stream::open(
    const std::string &path, bool prescan, OutputDevice &device, const std::atomic<float> &gain)
{
    std::unique_ptr<Decoder> decoder = openDecoder(path, prescan);
    if (!decoder)
        return nullptr;
    {
        std::lock_guard lock(g_wrapperMutex);
        if (g_wrapper)
            decoder = g_wrapper(std::move(decoder));
    }
    if (!decoder)
        return nullptr;
    auto decoding = std::make_shared<Decoding>(std::move(decoder), gain);
    const SourceFormat &f = decoding->decoder().format();
    const SpeakerLayout speakers = resolveLayout(f.speakers, f.type, f.channels);
    std::unique_ptr<OutputStream> output
        = device.openStream(f.rate, f.channels, speakers, decoding);
    if (!output)
        return nullptr;
    std::unique_ptr<Stream> stream(new Stream(decoding, device, std::move(output)));
    for (uint32_t c = 0; c < f.channels; ++c)
        stream->m_sides[c] = meterSide(speakers[c]);
    try {
        // The thread keeps the block alive for as long as it runs; nobody waits
        // for it to end.
        std::thread([decoding] { decoding->run(); }).detach();
    } catch (const std::system_error &) {
        return nullptr; // no thread to be had
    }
    return stream;
}

Stream::Stream(
    std::shared_ptr<Decoding> decoding, OutputDevice &device, std::unique_ptr<OutputStream> output)
    : m_decoding(std::move(decoding))
    , m_format(m_decoding->decoder().format())
    , m_length(m_decoding->decoder().lengthFrames())
    , m_device(device)
    , m_output(std::move(output))
{
    m_decoding->setOutput(m_output.get());
}

Stream::~Stream()
{
    // The decoding thread lets go of the output first (it may be telling it
    // about new frames just now), then the output, which the device takes
    // back: it stops pulling before that returns, and may keep the server's
    // stream for the next file. Whatever the decoding thread is doing, it
    // finds m_quit when it looks next.
    m_decoding->setOutput(nullptr);
    m_decoding->quit();
    m_device.release(std::move(m_output));
}

bool Stream::play(bool restart)
{
    if (m_output->failed()) {
        m_run = Run::Stopped;
        return false;
    }
    if (restart || endedAt(positionFrame()))
        seek(0);
    m_output->setRunning(true);
    m_run = Run::Playing;
    return true;
}

bool Stream::pause()
{
    if (state() != bass::kPlaying)
        return false;
    m_output->setRunning(false);
    m_run = Run::Paused;
    return true;
}

void Stream::stop()
{
    m_output->setRunning(false);
    m_run = Run::Stopped;
}

uint32_t Stream::state(uint64_t *position)
{
    switch (m_run) {
    case Run::Playing: {
        // Only a stream decoded to its end can have ended, so the output is
        // asked for the position only then, or when the caller wants it.
        const bool decodedToEnd = m_decoding->decodedToEnd();
        if (position || decodedToEnd) {
            const uint64_t at = positionFrame();
            if (position)
                *position = at;
            if (endedAt(at))
                return bass::kStopped;
        }
        if (m_output->failed()) {
            // The sound server is gone: as good as ended, for the program as
            // for the ear.
            m_run = Run::Stopped;
            return bass::kStopped;
        }
        return bass::kPlaying;
    }
    case Run::Paused:
        return bass::kPaused;
    case Run::Stopped:
        break;
    }
    return bass::kStopped;
}

bool Stream::endedAt(uint64_t position)
{
    return m_decoding->endedAt(position);
}

uint64_t Stream::positionFrame()
{
    return m_decoding->base() + m_output->heardFrames(m_decoding->epoch());
}

bool Stream::seek(uint64_t frame)
{
    if (frame > m_length)
        return false;
    m_output->flush(m_decoding->seek(frame));
    return true;
}

void Stream::level(uint64_t position, uint32_t *left, uint32_t *right)
{
    const size_t channels = m_format.channels;
    const uint64_t base = m_decoding->base();
    const auto window = std::max<uint64_t>(1, uint64_t(m_format.rate * kLevelSeconds));
    const uint64_t from = position > base + window ? position - window : base;
    m_scratch.resize(size_t(window) * channels);
    const size_t got = m_decoding->copy(from, size_t(position - from), m_scratch.data());
    float peak[2] = { 0, 0 };
    for (size_t c = 0; c < channels; ++c) {
        float p = 0;
        for (size_t i = 0; i < got; ++i)
            p = std::max(p, std::fabs(m_scratch[i * channels + c]));
        if (m_sides[c] != MeterSide::Right)
            peak[0] = std::max(peak[0], p);
        if (m_sides[c] != MeterSide::Left)
            peak[1] = std::max(peak[1], p);
    }
    const auto scale = [](float v) { return uint32_t(std::lround(std::min(v, 1.0f) * 32768.0f)); };
    *left = scale(peak[0]);
    *right = scale(peak[1]);
}

bool Stream::spectrum(uint64_t position, float *magnitudes)
{
    const size_t channels = m_format.channels;
    m_scratch.resize(size_t(Spectrum::kSize) * channels);
    const size_t got = m_decoding->copy(position, Spectrum::kSize, m_scratch.data());
    if (got == 0)
        return false;
    // Kept between calls: the monitor asks for a frame on every 5 ms tick.
    if (!m_spectrum)
        m_spectrum = std::make_unique<Spectrum>();
    m_spectrum->compute(m_scratch.data(), got, channels, magnitudes);
    return true;
}

} // namespace audio
