#include "Stream.h"

#include "CpuMeter.h"
#include "Spectrum.h"
#include "StreamCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

// Decoding stays about this far ahead of the output: it fills up to
// kAheadSeconds and starts again once less than kRefillSeconds is left.
constexpr double kAheadSeconds = 0.5;
constexpr double kRefillSeconds = 0.4;
// The ring also keeps this much already handed to the output, for the level and
// the spectrum of what the ear hears now (the server may still hold it).
constexpr double kHistorySeconds = 1.5;
constexpr double kLevelSeconds = 0.020;

uint64_t nextPowerOfTwo(uint64_t n)
{
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

} // namespace

std::unique_ptr<Stream> Stream::open(
    const std::string &path, bool prescan, OutputDevice &device, const std::atomic<float> &gain)
{
    std::unique_ptr<Decoder> decoder = openDecoder(path, prescan);
    if (!decoder)
        return nullptr;
    std::unique_ptr<Stream> stream(new Stream(std::move(decoder), gain));
    stream->m_output = device.openStream(stream->m_format.rate, stream->m_format.channels, *stream);
    if (!stream->m_output)
        return nullptr;
    stream->m_thread = std::thread([s = stream.get()] { s->decodeLoop(); });
    return stream;
}

Stream::Stream(std::unique_ptr<Decoder> decoder, const std::atomic<float> &gain)
    : m_decoder(std::move(decoder))
    , m_format(m_decoder->format())
    , m_length(m_decoder->lengthFrames())
    , m_gain(gain)
    , m_aheadFrames(uint64_t(m_format.rate * kAheadSeconds))
    , m_lowFrames(uint64_t(m_format.rate * kRefillSeconds))
    , m_chunkFrames(std::max<size_t>(256, m_format.rate / 20))
{
    m_ringFrames = nextPowerOfTwo(
        uint64_t(m_format.rate * (kAheadSeconds + kHistorySeconds)) + m_chunkFrames);
    m_ring.assign(size_t(m_ringFrames * m_format.channels), 0.0f);
}

Stream::~Stream()
{
    // The decoding thread goes first (it tells the output about new frames),
    // then the output, which stops pulling before its destructor returns.
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_output.reset();
}

// --- decoding thread ---

void Stream::decodeLoop()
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
            m_output->framesAvailable();
            lock.lock();
        }
    }
}

// --- output thread ---

size_t Stream::pull(float *dst, size_t maxFrames, uint64_t *epoch)
{
    std::lock_guard lock(m_mutex);
    *epoch = m_epoch;
    const size_t n = size_t(std::min<uint64_t>(maxFrames, m_head - m_read));
    copyOut(m_read, n, dst);
    m_read += n;
    // Master gain after the level and the spectrum have been taken (they read
    // the ring), and the clamp that float sources may need.
    const float gain = m_gain.load(std::memory_order_relaxed);
    for (size_t i = 0, e = n * m_format.channels; i < e; ++i)
        dst[i] = std::clamp(dst[i] * gain, -1.0f, 1.0f);
    if (n < maxFrames && !m_eof)
        m_starved = true;
    if (m_decoderIdle && !m_eof && m_head - m_read < m_lowFrames)
        m_wake.notify_one();
    return n;
}

bool Stream::drained(uint64_t epoch)
{
    std::lock_guard lock(m_mutex);
    return epoch == m_epoch && m_eof && m_read == m_head;
}

size_t Stream::copyOut(uint64_t from, size_t count, float *dst)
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

// --- GUI thread ---

bool Stream::play(bool restart)
{
    if (restart || endedAt(positionFrame()))
        seek(0);
    m_output->setRunning(true);
    m_run = Run::Playing;
    forgetPosition();
    return true;
}

bool Stream::pause()
{
    if (state() != bass::kPlaying)
        return false;
    m_output->setRunning(false);
    m_run = Run::Paused;
    forgetPosition();
    return true;
}

void Stream::stop()
{
    m_output->setRunning(false);
    m_run = Run::Stopped;
    forgetPosition();
}

uint32_t Stream::state()
{
    switch (m_run) {
    case Run::Playing:
        return endedAt(positionFrame()) ? bass::kStopped : bass::kPlaying;
    case Run::Paused:
        return bass::kPaused;
    case Run::Stopped:
        break;
    }
    return bass::kStopped;
}

bool Stream::endedAt(uint64_t position)
{
    std::lock_guard lock(m_mutex);
    return m_eof && !m_seekPending && position >= m_head;
}

void Stream::forgetPosition()
{
    // The output starts or stops here: the next position is asked anew, so a
    // pause holds the place the output really stopped at.
    m_positionEpoch = ~uint64_t(0);
}

uint64_t Stream::positionFrame()
{
    // The monitor asks several times in one tick (state, level, position, the
    // spectrum): the output, which takes the sound server's lock, is asked at
    // most once a millisecond within one epoch. A seek starts a new epoch, so the
    // next answer already reports the new place.
    const auto now = std::chrono::steady_clock::now();
    if (m_positionEpoch == m_epoch && now - m_positionAt < std::chrono::milliseconds(1))
        return m_position;
    // m_epoch and m_base change only on this thread, so reading them here
    // without the lock is safe; the output is asked without holding m_mutex.
    m_position = m_base + m_output->heardFrames(m_epoch);
    m_positionEpoch = m_epoch;
    m_positionAt = now;
    return m_position;
}

bool Stream::seek(uint64_t frame)
{
    if (frame > m_length)
        return false;
    uint64_t epoch = 0;
    {
        std::lock_guard lock(m_mutex);
        epoch = ++m_epoch;
        m_base = m_head = m_read = frame;
        m_eof = false;
        m_seekPending = true;
        m_starved = false;
    }
    m_output->flush(epoch);
    m_wake.notify_one();
    return true;
}

void Stream::level(uint32_t *left, uint32_t *right)
{
    const uint64_t position = positionFrame();
    const size_t channels = m_format.channels;
    const auto window = std::max<uint64_t>(1, uint64_t(m_format.rate * kLevelSeconds));
    const uint64_t from = position > m_base + window ? position - window : m_base;
    m_scratch.resize(size_t(window) * channels);
    size_t got = 0;
    {
        std::lock_guard lock(m_mutex);
        got = copyOut(from, size_t(position - from), m_scratch.data());
    }
    float peak[2] = { 0, 0 };
    for (size_t i = 0; i < got; ++i)
        for (size_t c = 0; c < channels; ++c) {
            // Mono shows in both halves; further channels fold onto left (even)
            // and right (odd).
            const float v = std::fabs(m_scratch[i * channels + c]);
            if (channels == 1) {
                peak[0] = std::max(peak[0], v);
                peak[1] = std::max(peak[1], v);
            } else {
                peak[c & 1] = std::max(peak[c & 1], v);
            }
        }
    const auto scale = [](float v) { return uint32_t(std::lround(std::min(v, 1.0f) * 32768.0f)); };
    *left = scale(peak[0]);
    *right = scale(peak[1]);
}

bool Stream::spectrum(float *magnitudes)
{
    const uint64_t position = positionFrame();
    const size_t channels = m_format.channels;
    m_scratch.resize(size_t(Spectrum::kSize) * channels);
    size_t got = 0;
    {
        std::lock_guard lock(m_mutex);
        got = copyOut(position, Spectrum::kSize, m_scratch.data());
    }
    if (got == 0)
        return false;
    // Kept between calls: the monitor asks for a frame on every 5 ms tick.
    if (!m_spectrum)
        m_spectrum = std::make_unique<Spectrum>();
    m_spectrum->compute(m_scratch.data(), got, channels, magnitudes);
    return true;
}

} // namespace audio
