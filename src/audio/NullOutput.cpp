// The "no sound" device: keeps real time without any sound server, for machines
// without sound and for tests. Each stream has a clock thread that, while
// running, lets frames leave a 50 ms queue at the stream's rate and refills the
// queue from the source, exactly as a sound server would, minus the speaker.
// As a server does, it asks again after a pull that came back short only once
// frames have left the queue or the source says it has new ones
// (framesAvailable): a source that forgets to say so is left silent here too,
// so that the suite, which runs on this device, hears such a fault.

#include "Output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(5);
constexpr double kQueueSeconds = 0.05;

// What a stream and its clock thread share. The thread holds it to the end,
// so that destroying the stream never waits for the thread: on a busy machine
// a thread woken to end may wait long for a core.
struct NullClock
{
    NullClock(uint32_t rate, uint32_t channels, std::shared_ptr<FrameSource> source)
        : rate(rate)
        , source(std::move(source))
        , queueFrames(std::max<uint64_t>(1, uint64_t(rate * kQueueSeconds)))
        , scratch(size_t(queueFrames) * channels)
    { }

    // Caller holds mutex.
    void startEpoch(uint64_t newEpoch)
    {
        // Dropping queued frames frees room, which a server asks to be filled.
        if (written > played)
            starved = false;
        epoch = newEpoch;
        written = 0;
        played = 0;
        carry = 0;
    }

    // Lets the frames due since the last call leave the queue. Caller holds mutex.
    void advance(Clock::time_point now)
    {
        if (running) {
            const double due = std::chrono::duration<double>(now - last).count() * rate + carry;
            const auto whole = uint64_t(due);
            carry = due - double(whole);
            const uint64_t before = played;
            played = std::min(written, played + whole);
            if (played > before)
                starved = false; // room freed: asked for again
            if (played == written)
                carry = 0; // an empty queue does not bank time
        }
        last = now;
    }

    // The clock thread.
    void run()
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            advance(Clock::now());
            // Refill the queue. The source is pulled with our lock held: it
            // never calls back, and the GUI only ever waits here for one short
            // copy. Once quit is set under the lock, nothing is pulled again.
            while (!starved && written - played < queueFrames) {
                uint64_t from = 0;
                const size_t want = size_t(queueFrames - (written - played));
                const size_t got = source->pull(scratch.data(), want, &from);
                if (got > 0 && from != epoch)
                    startEpoch(from);
                written += got;
                if (got < want)
                    starved = true;
            }
            wake.wait_for(lock, kTick);
        }
    }

    const uint32_t rate;
    const std::shared_ptr<FrameSource> source;
    const uint64_t queueFrames;
    std::vector<float> scratch;

    std::mutex mutex;
    std::condition_variable wake;
    bool quit = false;
    bool running = false;
    // The last pull came back short: no pull until frames leave the queue or
    // the source has new ones.
    bool starved = false;
    uint64_t epoch = 0;
    uint64_t written = 0; // frames of epoch taken from the source
    uint64_t played = 0; // frames of epoch that have left the queue
    double carry = 0; // fraction of a frame due but not yet played
    Clock::time_point last = Clock::now();
};

class NullStream final : public OutputStream
{
public:
    // Throws std::system_error when no thread can be had.
    NullStream(uint32_t rate, uint32_t channels, std::shared_ptr<FrameSource> source)
        : m_clock(std::make_shared<NullClock>(rate, channels, std::move(source)))
    {
        std::thread([clock = m_clock] { clock->run(); }).detach();
    }

    ~NullStream() override
    {
        {
            std::lock_guard lock(m_clock->mutex);
            m_clock->quit = true;
        }
        m_clock->wake.notify_all();
    }

    void setRunning(bool running) override
    {
        {
            std::lock_guard lock(m_clock->mutex);
            m_clock->advance(Clock::now());
            m_clock->running = running;
            m_clock->last = Clock::now();
        }
        m_clock->wake.notify_all();
    }

    void flush(uint64_t epoch) override
    {
        {
            std::lock_guard lock(m_clock->mutex);
            if (epoch <= m_clock->epoch)
                return;
            m_clock->startEpoch(epoch);
        }
        m_clock->wake.notify_all();
    }

    uint64_t heardFrames(uint64_t epoch) override
    {
        std::lock_guard lock(m_clock->mutex);
        if (epoch != m_clock->epoch)
            return 0;
        m_clock->advance(Clock::now());
        return m_clock->played;
    }

    void framesAvailable() override
    {
        {
            std::lock_guard lock(m_clock->mutex);
            m_clock->starved = false;
        }
        m_clock->wake.notify_all();
    }

    bool failed() override { return false; } // nothing outside us can fail

private:
    const std::shared_ptr<NullClock> m_clock;
};

class NullDevice final : public OutputDevice
{
public:
    std::unique_ptr<OutputStream> openStream(uint32_t rate, uint32_t channels,
        const SpeakerLayout &, std::shared_ptr<FrameSource> source) override
    {
        try {
            return std::make_unique<NullStream>(rate, channels, std::move(source));
        } catch (const std::system_error &) {
            return nullptr; // no thread to be had
        }
    }

    // A clock thread is cheap to start: nothing is kept for the next file.
    void release(std::unique_ptr<OutputStream> stream) override { stream.reset(); }
};

} // namespace

std::unique_ptr<OutputDevice> openNullDevice()
{
    return std::make_unique<NullDevice>();
}

} // namespace audio
