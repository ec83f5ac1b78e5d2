// Output to the system's sound server through libpulse's threaded main loop.
//
// Threads: the main loop thread runs every callback below, with the main loop
// lock held. The GUI and decoding threads take that lock only for local
// bookkeeping (cork, flush, reading the timing info, writing ready frames):
// none of it waits for a reply from the server.
//
// A server that drops a stream fails the stream for good: the engine then
// reports it stopped. A server that dies (restarts) is connected to again
// by the main loop itself, a few times a second; when it is back within
// kServerBackLimit, every stream it had plays on from the frame last heard,
// without the user doing anything. Past that the streams fail as above, and
// the next stream connects again by itself.

#include "Output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr pa_usec_t kTargetLatency = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kConnectTimeout = 2 * PA_USEC_PER_SEC;
// A running stream that the server has not asked for frames this long, and
// that is not waiting for frames of ours, plays nowhere (a sink suspended for
// good): it counts as failed. Long enough for a sink waking from suspend,
// Bluetooth included.
constexpr auto kStallLimit = std::chrono::seconds(3);
// How long the streams of a server that went away wait for it to be back.
constexpr auto kServerBackLimit = std::chrono::seconds(10);
// How often the main loop tries to connect meanwhile, and how long one try
// may take before the next (a server starting up may take a connection and
// not answer it yet; on a busy machine its answer may take a second or more).
constexpr pa_usec_t kReconnectEvery = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kReconnectTry = kConnectTimeout;

struct MainloopFree
{
    void operator()(pa_threaded_mainloop *m) const { pa_threaded_mainloop_free(m); }
};
struct ContextUnref
{
    void operator()(pa_context *c) const { pa_context_unref(c); }
};
struct StreamUnref
{
    void operator()(pa_stream *s) const { pa_stream_unref(s); }
};

// Holds the main loop lock for a scope.
class MainloopLock
{
public:
    explicit MainloopLock(pa_threaded_mainloop *m)
        : m_m(m)
    {
        pa_threaded_mainloop_lock(m_m);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_m); }
    MainloopLock(const MainloopLock &) = delete;
    MainloopLock &operator=(const MainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_m;
};

// The sound server's name for each speaker. Channels without a place (which
// resolveLayout leaves none of up to 8 channels) become the server's
// auxiliary channels, numbered in order.
bool toChannelMap(const SpeakerLayout &speakers, uint32_t channels, pa_channel_map *map)
{
    if (channels == 0 || channels > speakers.size() || channels > PA_CHANNELS_MAX)
        return false;
    pa_channel_map_init(map);
    map->channels = uint8_t(channels);
    int aux = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        pa_channel_position_t p = PA_CHANNEL_POSITION_INVALID;
        switch (speakers[c]) {
        case Speaker::Mono:
            p = PA_CHANNEL_POSITION_MONO;
            break;
        case Speaker::FrontLeft:
            p = PA_CHANNEL_POSITION_FRONT_LEFT;
            break;
        case Speaker::FrontRight:
            p = PA_CHANNEL_POSITION_FRONT_RIGHT;
            break;
        case Speaker::FrontCenter:
            p = PA_CHANNEL_POSITION_FRONT_CENTER;
            break;
        case Speaker::Lfe:
            p = PA_CHANNEL_POSITION_LFE;
            break;
        case Speaker::BackLeft:
            p = PA_CHANNEL_POSITION_REAR_LEFT;
            break;
        case Speaker::BackRight:
            p = PA_CHANNEL_POSITION_REAR_RIGHT;
            break;
        case Speaker::BackCenter:
            p = PA_CHANNEL_POSITION_REAR_CENTER;
            break;
        case Speaker::FrontLeftOfCenter:
            p = PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
            break;
        case Speaker::FrontRightOfCenter:
            p = PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
            break;
        case Speaker::SideLeft:
            p = PA_CHANNEL_POSITION_SIDE_LEFT;
            break;
        case Speaker::SideRight:
            p = PA_CHANNEL_POSITION_SIDE_RIGHT;
            break;
        case Speaker::TopCenter:
            p = PA_CHANNEL_POSITION_TOP_CENTER;
            break;
        case Speaker::TopFrontLeft:
            p = PA_CHANNEL_POSITION_TOP_FRONT_LEFT;
            break;
        case Speaker::TopFrontCenter:
            p = PA_CHANNEL_POSITION_TOP_FRONT_CENTER;
            break;
        case Speaker::TopFrontRight:
            p = PA_CHANNEL_POSITION_TOP_FRONT_RIGHT;
            break;
        case Speaker::TopBackLeft:
            p = PA_CHANNEL_POSITION_TOP_REAR_LEFT;
            break;
        case Speaker::TopBackCenter:
            p = PA_CHANNEL_POSITION_TOP_REAR_CENTER;
            break;
        case Speaker::TopBackRight:
            p = PA_CHANNEL_POSITION_TOP_REAR_RIGHT;
            break;
        case Speaker::Unknown:
        case Speaker::Aux:
            p = pa_channel_position_t(PA_CHANNEL_POSITION_AUX0 + aux++);
            break;
        }
        map->map[c] = p;
    }
    return pa_channel_map_valid(map) != 0;
}

// The standard WAV order: what is left when a layout cannot be used. Never
// auxiliary channels alone, which a stereo sink of PulseAudio does not play.
void fallbackChannelMap(uint32_t channels, pa_channel_map *map)
{
    if (!toChannelMap(waveLayout(channels), channels, map))
        pa_channel_map_init_extend(map, unsigned(channels), PA_CHANNEL_MAP_WAVEEX);
}

// Operations are fire-and-forget: nobody waits for their completion.
void dropOperation(pa_operation *op)
{
    if (op)
        pa_operation_unref(op);
}

// A new playback stream of the server, connected and corked; null on failure.
// Main loop lock held.
pa_stream *openServerStream(
    pa_context *context, const pa_sample_spec &sampleFormat, const pa_channel_map &map)
{
    pa_stream *stream = pa_stream_new(context, "Zamvero", &sampleFormat, &map);
    if (!stream)
        return nullptr;
    // The server buffers about 100 ms in all; everything else waits in
    // the engine's ring, where a seek can drop it at once. A start is not
    // delayed by it (the stream fills while corked), a pause or seek acts
    // on the server at once, and only a volume change waits for what the
    // server holds. Half of that wakes this thread and the server 20 times
    // a second; at 50 ms it was 40.
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &sampleFormat));
    attr.prebuf = uint32_t(-1);
    // Asking for frames in pieces of half the buffer halves the traffic
    // with the server compared to its default of a quarter.
    attr.minreq = attr.tlength / 2;
    attr.fragsize = uint32_t(-1);
    // The position is the server's last report carried forward on our clock
    // (PulseStream::updateHeard), never libpulse's interpolation: its
    // smoother, on a busy machine, now and then puts a stream years ahead,
    // and its time, which never goes back for the stream's whole life, then
    // holds there across every later seek and file of the kept stream, each
    // heard at once as all that was handed over. Our own figure never goes
    // back within one epoch, which is all the position needs.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_NOT_MONOTONIC
        | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) != 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

class PulseStream;

// Hands out the idle server stream the device keeps (see
// PulseDevice::release), and knows the device's streams, to give them back to a server
// that restarted. Main loop lock held for every call.
class SpareStreams
{
public:
    virtual ~SpareStreams() = default;
    // The stream is alive / about to go.
    virtual void enlist(PulseStream *stream) = 0;
    virtual void delist(PulseStream *stream) = 0;
    // A stream given back to a server that had restarted was refused (its
    // sink not there yet): give it back again shortly.
    virtual void retrySoon() = 0;
    // The kept stream if it has this format and can still play; null if not.
    virtual pa_stream *take(const pa_sample_spec &format, const pa_channel_map &map) = 0;

protected:
    SpareStreams() = default;
};

class PulseStream final : public OutputStream
{
public:
    PulseStream(pa_threaded_mainloop *mainloop, SpareStreams &spares, uint32_t rate,
        uint32_t channels, std::shared_ptr<FrameSource> source)
        : m_mainloop(mainloop)
        , m_spares(spares)
        , m_rate(rate)
        , m_frameBytes(channels * sizeof(float))
        , m_sourceOwner(std::move(source))
        , m_source(*m_sourceOwner)
    { }

    ~PulseStream() override
    {
        MainloopLock lock(m_mainloop);
        m_spares.delist(this);
        if (!m_stream)
            return;
        clearCallbacks();
        pa_stream_disconnect(m_stream.get());
        m_stream.reset();
    }

    // Hands the server stream over, corked and flushed, for the next file;
    // null when it cannot play again. The source is never pulled again.
    // Main loop lock held.
    pa_stream *takeServerStream()
    {
        if (!m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream.get()))
            || m_failed.load(std::memory_order_acquire) || m_lostAt)
            return nullptr;
        clearCallbacks();
        dropOperation(pa_stream_cork(m_stream.get(), 1, nullptr, nullptr));
        dropOperation(pa_stream_flush(m_stream.get(), nullptr, nullptr));
        return m_stream.release();
    }

    // Called with the main loop lock held.
    bool connect(pa_context *context, uint32_t channels, const SpeakerLayout &speakers)
    {
        pa_sample_spec sampleFormat {};
        sampleFormat.format = PA_SAMPLE_FLOAT32NE;
        sampleFormat.rate = m_rate;
        sampleFormat.channels = uint8_t(channels);
        if (!pa_sample_spec_valid(&sampleFormat))
            return false;
        pa_channel_map map {};
        if (!toChannelMap(speakers, channels, &map))
            fallbackChannelMap(channels, &map);
        m_sampleFormat = sampleFormat;
        m_map = map;
        m_stream.reset(m_spares.take(sampleFormat, map));
        const bool spare = m_stream != nullptr;
        if (!m_stream)
            m_stream.reset(openServerStream(context, sampleFormat, map));
        if (!m_stream) {
            fallbackChannelMap(channels, &map);
            m_stream.reset(openServerStream(context, sampleFormat, map));
        }
        if (!m_stream)
            return false;
        m_map = *pa_stream_get_channel_map(m_stream.get());
        m_spares.enlist(this);
        setCallbacks();
        // The last file's stream is connected, corked and flushed already. The
        // server asks it for nothing until it hears from us: the first frames
        // go in as soon as there are any.
        if (spare)
            fill();
        return true;
    }

    void setRunning(bool running) override
    {
        MainloopLock lock(m_mainloop);
        // Where it stands before the cork: the server's figures stop moving at
        // its last report once corked, and the position never goes back.
        updateHeard();
        m_running = running;
        m_reportAt = Clock::now();
        m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        applyCork();
        publish();
    }

    void flush(uint64_t epoch) override
    {
        MainloopLock lock(m_mainloop);
        if (epoch > m_epoch)
            startEpoch(epoch);
    }

    // Called on every tick of the monitor, so it never takes the main loop
    // lock: the main loop thread holds that whenever it runs, and on a busy
    // machine it may be off its core for a while with the lock held. What
    // that thread last published is carried forward on our own clock.
    uint64_t heardFrames(uint64_t epoch) override
    {
        Published p;
        {
            std::lock_guard lock(m_publishMutex);
            p = m_published;
        }
        if (epoch != p.epoch)
            return 0;
        uint64_t heard = p.heard;
        if (p.advancing)
            heard += framesSince(p.at);
        heard = std::min(heard, p.written);
        if (epoch != m_reportedEpoch) {
            m_reportedEpoch = epoch;
            m_reported = 0;
        }
        m_reported = std::max(m_reported, heard);
        return m_reported;
    }

    void framesAvailable() override
    {
        MainloopLock lock(m_mainloop);
        fill();
    }

    bool failed() override
    {
        if (m_failed.load(std::memory_order_acquire))
            return true;
        if (m_lost.load(std::memory_order_acquire)) {
            checkLost();
            return m_failed.load(std::memory_order_acquire);
        }
        // While the server keeps asking for frames, nothing needs the lock.
        if (Clock::now() - m_progressAt.load(std::memory_order_relaxed) <= kStallLimit)
            return false;
        MainloopLock lock(m_mainloop);
        checkStall();
        return m_failed.load(std::memory_order_acquire);
    }

    // Fails a stream whose server has not been back in time. Any thread.
    void checkLost()
    {
        if (m_lost.load(std::memory_order_acquire)
            && Clock::now() - m_lostSince.load(std::memory_order_relaxed) > kServerBackLimit)
            m_failed.store(true, std::memory_order_release);
    }

    // Main loop lock held for the two below.

    // True while the stream waits for its server to be back, and still may.
    bool waitingForServer()
    {
        checkLost();
        return m_lostAt && !m_failed.load(std::memory_order_acquire);
    }

    // The server is back (a new connection, `context`): a new server stream
    // plays on from the frame last heard. Fails the stream when that cannot
    // be (its frames are gone, or the server refuses the stream).
    void reattach(pa_context *context)
    {
        if (!m_lostAt || m_failed.load(std::memory_order_acquire))
            return;
        m_lostAt.reset();
        m_lost.store(false, std::memory_order_release);
        clearCallbacks();
        m_stream.reset();
        if (!m_source.rewind(m_epoch, m_heard)) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        m_written = m_heard;
        m_triggered = false;
        m_allHeard = false;
        m_stream.reset(openServerStream(context, m_sampleFormat, m_map));
        if (!m_stream) {
            m_failed.store(true, std::memory_order_release);
            return;
        }
        m_reattached = true;
        setCallbacks();
        m_reportAt = Clock::now();
        m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        publish();
    }

private:
    void clearCallbacks()
    {
        cancelDrain();
        pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
        pa_stream_set_write_callback(m_stream.get(), nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream.get(), nullptr, nullptr);
        pa_stream_set_latency_update_callback(m_stream.get(), nullptr, nullptr);
    }

    void setCallbacks()
    {
        pa_stream_set_state_callback(m_stream.get(), &PulseStream::onState, this);
        pa_stream_set_write_callback(m_stream.get(), &PulseStream::onWrite, this);
        pa_stream_set_underflow_callback(m_stream.get(), &PulseStream::onUnderflow, this);
        pa_stream_set_latency_update_callback(m_stream.get(), &PulseStream::onTiming, this);
    }

    bool ready() const
    {
        return m_stream && pa_stream_get_state(m_stream.get()) == PA_STREAM_READY;
    }

    // Main loop lock held for all below.

    // Brings m_heard up to date.
    void updateHeard()
    {
        if (m_allHeard) {
            m_heard = m_written;
            return;
        }
        // A corked stream plays nothing, whatever the figures say while they
        // are being refreshed after a flush (a seek while paused).
        if (m_running && ready()) {
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(m_stream.get(), &latency, &negative) == 0) {
                // Frames handed over less what the server held at its last
                // report (frames written since count on both sides), then
                // on at the stream's rate since, while it said it played;
                // while the timing info is being refreshed after a flush the
                // last value stands.
                const uint64_t queued = negative ? 0 : latency * m_rate / PA_USEC_PER_SEC;
                uint64_t heard = m_written > queued ? m_written - queued : 0;
                const pa_timing_info *timing = pa_stream_get_timing_info(m_stream.get());
                if (timing && timing->playing)
                    heard += framesSince(m_reportAt);
                m_heard = std::clamp(heard, m_heard, m_written);
            }
        }
    }

    // Frames the stream plays at its rate from `since` to now.
    uint64_t framesSince(Clock::time_point since) const
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - since).count();
        return uint64_t(std::max(0.0, seconds) * m_rate);
    }

    // Where the last figures, carried forward on the clock, put the stream
    // when its server went away.
    void heardAtLoss()
    {
        Published p;
        {
            std::lock_guard lock(m_publishMutex);
            p = m_published;
        }
        if (p.epoch != m_epoch || !p.advancing)
            return;
        m_heard = std::clamp(p.heard + framesSince(p.at), m_heard, m_written);
    }

    // Tells the GUI thread where playing stands now, for heardFrames().
    void publish()
    {
        updateHeard();
        const pa_timing_info *timing
            = ready() ? pa_stream_get_timing_info(m_stream.get()) : nullptr;
        // The server plays the stream (not corked, not run dry): the position
        // moves on with the clock until the next figures come.
        const bool advancing = m_running && !m_allHeard && timing && timing->playing;
        std::lock_guard lock(m_publishMutex);
        m_published = { m_epoch, m_heard, m_written, Clock::now(), advancing };
    }

    // Running, and for seconds the server has not asked for frames, while it
    // is not connected yet (or no more) or connected and asking for nothing: it
    // plays this stream nowhere (a suspended sink). The server asks for frames
    // as it plays them. A stream that a slow disk starves is not waiting: the
    // server has asked for frames it lacks. The server is queried only once
    // the seconds have passed.
    void checkStall()
    {
        if (m_lostAt || !m_running
            || Clock::now() - m_progressAt.load(std::memory_order_relaxed) <= kStallLimit)
            return;
        if (!ready() || pa_stream_writable_size(m_stream.get()) < m_frameBytes)
            m_failed.store(true, std::memory_order_release);
    }

    void applyCork()
    {
        if (ready())
            dropOperation(pa_stream_cork(m_stream.get(), m_running ? 0 : 1, nullptr, nullptr));
    }

    void startEpoch(uint64_t epoch)
    {
        m_epoch = epoch;
        m_written = 0;
        m_heard = 0;
        m_triggered = false;
        m_allHeard = false;
        cancelDrain(); // the old epoch's: its end is no end of this one
        m_reportAt = Clock::now();
        m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        if (ready())
            dropOperation(pa_stream_flush(m_stream.get(), nullptr, nullptr));
        publish();
    }

    void fill()
    {
        if (!ready())
            return;
        size_t writable = pa_stream_writable_size(m_stream.get());
        // The server asking for frames means it plays the stream.
        if (writable >= m_frameBytes)
            m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        while (writable >= m_frameBytes) {
            void *data = nullptr;
            size_t bytes = writable;
            if (pa_stream_begin_write(m_stream.get(), &data, &bytes) != 0 || !data)
                return;
            const size_t frames = std::min(writable, bytes) / m_frameBytes;
            uint64_t epoch = 0;
            const size_t got = m_source.pull(static_cast<float *>(data), frames, &epoch);
            if (got == 0) {
                pa_stream_cancel_write(m_stream.get());
                break;
            }
            if (epoch != m_epoch)
                startEpoch(epoch); // frames of a seek the GUI has not flushed for yet
            if (pa_stream_write(
                    m_stream.get(), data, got * m_frameBytes, nullptr, 0, PA_SEEK_RELATIVE)
                != 0)
                return;
            m_written += got;
            writable -= std::min(writable, got * m_frameBytes);
        }
        // The last frames may be fewer than the server waits for before it
        // starts; tell it to play them out. A drain, not a trigger: PipeWire's
        // Pulse server keeps the last few dozen frames of a triggered stream
        // unplayed until more come.
        if (!m_triggered && m_written > 0 && m_source.drained(m_epoch)) {
            m_triggered = true;
            cancelDrain();
            m_drain = pa_stream_drain(m_stream.get(), &PulseStream::onDrained, this);
        }
        publish();
    }

    static void onState(pa_stream *stream, void *self)
    {
        auto *me = static_cast<PulseStream *>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            me->m_reattached = false;
            me->applyCork();
            me->fill();
        } else if (!PA_STREAM_IS_GOOD(state)) {
            if (me->m_reattached) {
                // Refused by a server just back (a server starts its sinks
                // after it takes connections): waits on from its first loss.
                me->m_reattached = false;
                me->m_lostAt = me->m_lostSince.load(std::memory_order_relaxed);
                me->m_lost.store(true, std::memory_order_release);
                me->publish();
                me->m_spares.retrySoon();
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(pa_stream_get_context(stream)))) {
                // The server went away: the stream waits for it to be back,
                // where it was heard last, as far as the clock carried it.
                me->heardAtLoss();
                me->m_lostAt = Clock::now();
                me->m_lostSince.store(*me->m_lostAt, std::memory_order_relaxed);
                me->m_lost.store(true, std::memory_order_release);
                me->publish();
                return;
            }
            // The server dropped the stream (no sink to play on, its sink
            // removed with nowhere to move it).
            me->m_failed.store(true, std::memory_order_release);
        }
    }

    static void onWrite(pa_stream *, size_t, void *self)
    {
        static_cast<PulseStream *>(self)->fill();
    }

    // The server ran out of frames. After the source's last frame that means all
    // of it has gone to the sink; the latency figures alone would leave the
    // position a millisecond or so short of the end for good.
    static void onUnderflow(pa_stream *, void *self)
    {
        auto *me = static_cast<PulseStream *>(self);
        if (me->m_written > 0 && me->m_source.drained(me->m_epoch)) {
            me->m_allHeard = true;
            me->publish();
        }
    }

    // The server has played every frame of the drain's epoch (a seek or the
    // stream's end cancels the drain first). PulseAudio says so here and only
    // here when the stream runs dry while it may already be removed, with no
    // underflow; the latency figures alone would leave the position short of
    // the end, and a stream that never ends stops loop mode's advance.
    static void onDrained(pa_stream *, int success, void *self)
    {
        auto *me = static_cast<PulseStream *>(self);
        dropOperation(std::exchange(me->m_drain, nullptr));
        if (success && me->m_written > 0 && me->m_source.drained(me->m_epoch)) {
            me->m_allHeard = true;
            me->publish();
        }
    }

    void cancelDrain()
    {
        if (!m_drain)
            return;
        pa_operation_cancel(m_drain);
        dropOperation(std::exchange(m_drain, nullptr));
    }

    // New timing figures from the server, current as they arrive (libpulse
    // allows for their time in transit).
    static void onTiming(pa_stream *, void *self)
    {
        auto *me = static_cast<PulseStream *>(self);
        me->m_reportAt = Clock::now();
        me->publish();
    }

    pa_threaded_mainloop *const m_mainloop;
    SpareStreams &m_spares;
    const uint32_t m_rate;
    const size_t m_frameBytes;
    const std::shared_ptr<FrameSource> m_sourceOwner;
    FrameSource &m_source;
    std::unique_ptr<pa_stream, StreamUnref> m_stream;
    pa_sample_spec m_sampleFormat {};
    pa_channel_map m_map {};
    std::atomic<bool> m_failed { false };
    // The server went away at m_lostAt (under the lock); m_lost says so
    // without it.
    std::optional<Clock::time_point> m_lostAt;
    std::atomic<bool> m_lost { false };
    std::atomic<Clock::time_point> m_lostSince { Clock::now() };
    bool m_reattached = false; // given back to the server, not ready yet
    // Under the main loop lock.
    bool m_running = false;
    // Running started, or the server last asked for frames. Written under the
    // lock, read without it by failed().
    std::atomic<Clock::time_point> m_progressAt { Clock::now() };
    bool m_triggered = false;
    pa_operation *m_drain = nullptr; // the drain asked for the epoch's last frames
    bool m_allHeard = false; // every frame of m_epoch has been played
    uint64_t m_epoch = 0;
    uint64_t m_written = 0; // frames of m_epoch handed to the server
    uint64_t m_heard = 0; // frames of m_epoch heard, never going back
    // When the server's figures were last current: their arrival, or the
    // last cork, uncork or flush since, from which on a report of before
    // says nothing of how far the stream played.
    Clock::time_point m_reportAt = Clock::now();

    // What the main loop thread last made of the server's figures, for the GUI
    // thread. The mutex is held only to copy the record.
    struct Published
    {
        uint64_t epoch = 0;
        uint64_t heard = 0; // as of `at`
        uint64_t written = 0;
        Clock::time_point at;
        bool advancing = false; // playing on at the stream's rate since `at`
    };
    std::mutex m_publishMutex;
    Published m_published;
    // GUI thread only: what heardFrames() last returned, so it never goes back.
    uint64_t m_reportedEpoch = 0;
    uint64_t m_reported = 0;
};

class PulseDevice final : public OutputDevice, private SpareStreams
{
public:
    ~PulseDevice() override
    {
        if (!m_mainloop)
            return;
        {
            MainloopLock lock(m_mainloop.get());
            stopRetrying();
            dropContext();
        }
        pa_threaded_mainloop_stop(m_mainloop.get());
    }

    // Starts the main loop and connects to the default server; false when it
    // does not answer in time.
    bool start()
    {
        m_mainloop.reset(pa_threaded_mainloop_new());
        if (!m_mainloop || pa_threaded_mainloop_start(m_mainloop.get()) < 0)
            return false;
        MainloopLock lock(m_mainloop.get());
        if (!connect())
            return false;
        // Most files are stereo at 44.1 kHz: the first of them need not wait
        // for the server to set up its stream either.
        pa_sample_spec stereo { PA_SAMPLE_FLOAT32NE, 44100, 2 };
        pa_channel_map map {};
        pa_channel_map_init_stereo(&map);
        m_spare.reset(openServerStream(m_context.get(), stereo, map));
        return true;
    }

    std::unique_ptr<OutputStream> openStream(uint32_t rate, uint32_t channels,
        const SpeakerLayout &speakers, std::shared_ptr<FrameSource> source) override
    {
        auto stream = std::make_unique<PulseStream>(m_mainloop.get(),
            static_cast<SpareStreams &>(*this), rate, channels, std::move(source));
        MainloopLock lock(m_mainloop.get());
        // The server went away since the last stream: it may be back by now.
        if (!m_context || pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
            if (!connect())
                return nullptr;
        }
        if (!stream->connect(m_context.get(), channels, speakers))
            return nullptr; // the stream is destroyed after the lock is let go
        return stream;
    }

    // Silent and empty, the server stream waits for the next file: setting
    // up a stream takes PipeWire's Pulse server about 20 ms, all of it
    // between the user's key and the sound.
    void release(std::unique_ptr<OutputStream> stream) override
    {
        auto *own = dynamic_cast<PulseStream *>(stream.get());
        if (!own)
            return;
        MainloopLock lock(m_mainloop.get());
        if (pa_stream *kept = own->takeServerStream()) {
            dropSpare();
            m_spare.reset(kept);
        }
        // The stream itself is destroyed after the lock is let go.
    }

private:
    void enlist(PulseStream *stream) override { m_streams.push_back(stream); }
    void delist(PulseStream *stream) override
    {
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    }
    void retrySoon() override
    {
        if (m_waitingForConnect)
            return;
        stopRetrying();
        retryLater(kReconnectEvery);
    }

    // Main loop thread: the connection is ready or gone.
    void contextChanged()
    {
        const pa_context_state_t state = pa_context_get_state(m_context.get());
        if (state == PA_CONTEXT_READY) {
            stopRetrying();
            for (PulseStream *stream : m_streams)
                stream->reattach(m_context.get());
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            stopRetrying();
            retryLater(kReconnectEvery);
        }
    }

    // The connection is gone: while the device has streams, tries to connect
    // again shortly (they learn that their server went away only after this).
    void retryLater(pa_usec_t after)
    {
        if (m_retry || m_waitingForConnect || m_streams.empty())
            return;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop.get());
        timeval at {};
        pa_gettimeofday(&at);
        pa_timeval_add(&at, after);
        m_retry = api->time_new(api, &at, &PulseDevice::onRetry, this);
    }

    void stopRetrying()
    {
        if (!m_retry)
            return;
        pa_threaded_mainloop_get_api(m_mainloop.get())->time_free(m_retry);
        m_retry = nullptr;
    }

    static void onRetry(pa_mainloop_api *api, pa_time_event *event, const timeval *, void *self)
    {
        auto *me = static_cast<PulseDevice *>(self);
        api->time_free(event);
        me->m_retry = nullptr;
        bool waiting = false;
        for (PulseStream *stream : me->m_streams)
            waiting = stream->waitingForServer() || waiting;
        if (!waiting)
            return; // none left to give back; the next stream connects itself
        if (me->m_context && pa_context_get_state(me->m_context.get()) == PA_CONTEXT_READY) {
            for (PulseStream *stream : me->m_streams)
                stream->reattach(me->m_context.get());
            return;
        }
        // A new connection, not waited for: its state changes come to
        // contextChanged().
        me->dropContext();
        me->m_context.reset(pa_context_new(api, "Zamvero"));
        if (!me->m_context)
            return;
        pa_context_set_state_callback(me->m_context.get(), &PulseDevice::onContextState, me);
        // Tried again if it neither fails nor gets ready in time.
        if (pa_context_connect(me->m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            me->retryLater(kReconnectEvery);
        else
            me->retryLater(kReconnectTry);
    }

    pa_stream *take(const pa_sample_spec &format, const pa_channel_map &map) override
    {
        pa_stream *spare = m_spare.get();
        if (!spare || pa_stream_get_context(spare) != m_context.get()
            || !PA_STREAM_IS_GOOD(pa_stream_get_state(spare))
            || !pa_sample_spec_equal(pa_stream_get_sample_spec(spare), &format)
            || !pa_channel_map_equal(pa_stream_get_channel_map(spare), &map))
            return nullptr;
        return m_spare.release();
    }

    void dropSpare()
    {
        if (!m_spare)
            return;
        pa_stream_disconnect(m_spare.get());
        m_spare.reset();
    }

    // What a wait for the connection is woken by. Lives on the waiting thread's
    // stack; the timer is freed before it goes.
    struct ConnectWait
    {
        pa_threaded_mainloop *mainloop;
        bool timedOut = false;
    };

    // Replaces the context by a new connection to the default server and waits
    // for it, never longer than kConnectTimeout. Main loop lock held. Streams of
    // an earlier context keep it alive through their own references.
    bool connect()
    {
        dropContext();
        m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(m_mainloop.get()), "Zamvero"));
        if (!m_context)
            return false;
        stopRetrying();
        pa_context_set_state_callback(m_context.get(), &PulseDevice::onContextState, this);
        // No autospawn: starting a sound server is not the player's business,
        // and would break the promise to give up within about two seconds.
        if (pa_context_connect(m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContext();
            return false;
        }
        // The timer alone ends a wait on a server that takes the connection and
        // never answers: its firing is the deadline, so no second clock reading
        // can disagree with it.
        ConnectWait wait { m_mainloop.get() };
        m_waitingForConnect = true;
        pa_time_event *timer = pa_context_rttime_new(
            m_context.get(), pa_rtclock_now() + kConnectTimeout, &PulseDevice::onTimeout, &wait);
        if (!timer) {
            dropContext();
            return false;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context.get());
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state) || wait.timedOut) {
                dropContext();
                break;
            }
            pa_threaded_mainloop_wait(m_mainloop.get());
        }
        pa_threaded_mainloop_get_api(m_mainloop.get())->time_free(timer);
        m_waitingForConnect = false;
        if (!m_context)
            return false;
        for (PulseStream *stream : m_streams)
            stream->reattach(m_context.get());
        return true;
    }

    // Main loop lock held.
    void dropContext()
    {
        dropSpare();
        if (!m_context)
            return;
        pa_context_set_state_callback(m_context.get(), nullptr, nullptr);
        pa_context_disconnect(m_context.get());
        m_context.reset();
    }

    static void onContextState(pa_context *, void *self)
    {
        auto *me = static_cast<PulseDevice *>(self);
        pa_threaded_mainloop_signal(me->m_mainloop.get(), 0);
        // A wait in connect() handles its own connection.
        if (!me->m_waitingForConnect)
            me->contextChanged();
    }

    static void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *wait)
    {
        auto *w = static_cast<ConnectWait *>(wait);
        w->timedOut = true;
        pa_threaded_mainloop_signal(w->mainloop, 0);
    }

    std::unique_ptr<pa_threaded_mainloop, MainloopFree> m_mainloop;
    std::unique_ptr<pa_context, ContextUnref> m_context; // declared after: released first
    // An idle stream of m_context for the next file (see PulseStream's
    // destructor); under the main loop lock.
    std::unique_ptr<pa_stream, StreamUnref> m_spare;
    // The device's streams, and the retry of a lost connection; under the
    // main loop lock.
    std::vector<PulseStream *> m_streams;
    pa_time_event *m_retry = nullptr;
    bool m_waitingForConnect = false; // connect() waits on the calling thread
};

} // namespace

std::unique_ptr<OutputDevice> openPulseDevice()
{
    auto device = std::make_unique<PulseDevice>();
    if (!device->start())
        return nullptr;
    return device;
}

} // namespace audio
