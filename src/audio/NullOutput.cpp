// The "no sound" device: keeps real time without any sound server, for machines
// without sound and for tests. Each stream has a clock thread that, while
// running, lets frames leave a 50 ms queue at the stream's rate and refills the
// queue from the source, exactly as a sound server would, minus the speaker.

#include "Output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(5);
constexpr double kQueueSeconds = 0.05;

class NullStream final : public OutputStream
{
public:
    NullStream(uint32_t rate, uint32_t channels, FrameSource &source)
        : m_rate(rate)
        , m_source(source)
        , m_queueFrames(std::max<uint64_t>(1, uint64_t(rate * kQueueSeconds)))
        , m_scratch(size_t(m_queueFrames) * channels)
    {
        m_thread = std::thread([this] { run(); });
    }

    ~NullStream() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void setRunning(bool running) override
    {
        {
            std::lock_guard lock(m_mutex);
            advance(Clock::now());
            m_running = running;
            m_last = Clock::now();
        }
        m_wake.notify_all();
    }

    void flush(uint64_t epoch) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (epoch <= m_epoch)
                return;
            startEpoch(epoch);
        }
        m_wake.notify_all();
    }

    uint64_t heardFrames(uint64_t epoch) override
    {
        std::lock_guard lock(m_mutex);
        if (epoch != m_epoch)
            return 0;
        advance(Clock::now());
        return m_played;
    }

    void framesAvailable() override { m_wake.notify_all(); }

    bool failed() override { return false; } // nothing outside us can fail

private:
    // Caller holds m_mutex.
    void startEpoch(uint64_t epoch)
    {
        m_epoch = epoch;
        m_written = 0;
        m_played = 0;
        m_carry = 0;
    }

    // Lets the frames due since the last call leave the queue. Caller holds m_mutex.
    void advance(Clock::time_point now)
    {
        if (m_running) {
            const double due
                = std::chrono::duration<double>(now - m_last).count() * m_rate + m_carry;
            const auto whole = uint64_t(due);
            m_carry = due - double(whole);
            m_played = std::min(m_written, m_played + whole);
            if (m_played == m_written)
                m_carry = 0; // an empty queue does not bank time
        }
        m_last = now;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            advance(Clock::now());
            // Refill the queue. The source is pulled with our lock held: it never
            // calls back, and the GUI only ever waits here for one short copy.
            while (m_written - m_played < m_queueFrames) {
                uint64_t epoch = 0;
                const size_t want = size_t(m_queueFrames - (m_written - m_played));
                const size_t got = m_source.pull(m_scratch.data(), want, &epoch);
                if (got == 0)
                    break;
                if (epoch != m_epoch)
                    startEpoch(epoch);
                m_written += got;
            }
            m_wake.wait_for(lock, kTick);
        }
    }

    const uint32_t m_rate;
    FrameSource &m_source;
    const uint64_t m_queueFrames;
    std::vector<float> m_scratch;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_running = false;
    uint64_t m_epoch = 0;
    uint64_t m_written = 0; // frames of m_epoch taken from the source
    uint64_t m_played = 0; // frames of m_epoch that have left the queue
    double m_carry = 0; // fraction of a frame due but not yet played
    Clock::time_point m_last = Clock::now();
    std::thread m_thread; // last: started once everything above exists
};

class NullDevice final : public OutputDevice
{
public:
    std::unique_ptr<OutputStream> openStream(
        uint32_t rate, uint32_t channels, const SpeakerLayout &, FrameSource &source) override
    {
        return std::make_unique<NullStream>(rate, channels, source);
    }
};

} // namespace

std::unique_ptr<OutputDevice> openNullDevice()
{
    return std::make_unique<NullDevice>();
}

} // namespace audio
