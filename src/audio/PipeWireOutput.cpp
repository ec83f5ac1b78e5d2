// Output to a PipeWire daemon through libpipewire, without the detour through
// its PulseAudio server.
//
// Threads: a pw_thread_loop runs the connection (state changes, errors); the
// library's data thread runs every stream's process callback, once per graph
// cycle, and that callback pulls the source straight into the buffer the graph
// plays next. No frames wait in a queue of ours or of the library's: a pause,
// a seek or a volume change is heard on the next cycle, and the first frames
// of a file on the first cycle after the play.
//
// The GUI and decoding threads take the loop lock only to start or halt a
// stream, and each stream's own mutex only for bookkeeping the data thread
// holds for one pull; neither waits on the daemon. The position is read from
// a record the data thread publishes each cycle, without any lock.
//
// A daemon that goes away ends every stream it had (failed()); the next
// openStream connects again, and gives up within kConnectTimeout.

#include "Output.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace audio {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kConnectTimeout = std::chrono::seconds(2);
// A running stream that the graph has not run this long plays nowhere (no
// sink to link it to): it counts as failed, as on the pulse output.
constexpr auto kStallLimit = std::chrono::seconds(3);
// The cycle the stream asks the graph for, in frames at its own rate: short
// enough that the first frames are heard a few milliseconds after the play.
// A graph whose quantum is forced longer runs at that quantum regardless.
constexpr uint32_t kNodeLatencyFrames = 256;
// Once a file has played this long with nothing asked of it, the stream asks
// for long cycles instead: each cycle wakes this process and the daemon, and
// a steady stream needs no short one. Within the daemon's longest quantum, and
// only a wish: a shorter cycle another stream asks for still rules.
constexpr uint32_t kSteadyLatencyFrames = 2048;
constexpr double kSteadyAfterSeconds = 0.5;
// The longest cycle whose first frames can be held back (the daemon's
// default limit of a quantum).
constexpr uint32_t kHeldFrames = 8192;

// This library version's pw_loop_invoke queues for the loop thread without a
// lock of its own, so two threads handing over at once could write the same
// place of its queue: every hand-over of this file goes through this lock.
std::mutex handOverLock;

// Queues `func` for the loop's thread, never waiting for it to run.
int handOver(
    pw_thread_loop *loop, spa_invoke_func_t func, const void *data, size_t size, void *self)
{
    std::lock_guard lock(handOverLock);
    return pw_loop_invoke(pw_thread_loop_get_loop(loop), func, 0, data, size, false, self);
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

class LoopLock
{
public:
    explicit LoopLock(pw_thread_loop *loop)
        : m_loop(loop)
    {
        pw_thread_loop_lock(m_loop);
    }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pw_thread_loop *m_loop;
};

spa_audio_channel toPosition(Speaker speaker, uint32_t &aux)
{
    switch (speaker) {
    case Speaker::Mono:
        return SPA_AUDIO_CHANNEL_MONO;
    case Speaker::FrontLeft:
        return SPA_AUDIO_CHANNEL_FL;
    case Speaker::FrontRight:
        return SPA_AUDIO_CHANNEL_FR;
    case Speaker::FrontCenter:
        return SPA_AUDIO_CHANNEL_FC;
    case Speaker::Lfe:
        return SPA_AUDIO_CHANNEL_LFE;
    case Speaker::BackLeft:
        return SPA_AUDIO_CHANNEL_RL;
    case Speaker::BackRight:
        return SPA_AUDIO_CHANNEL_RR;
    case Speaker::BackCenter:
        return SPA_AUDIO_CHANNEL_RC;
    case Speaker::FrontLeftOfCenter:
        return SPA_AUDIO_CHANNEL_FLC;
    case Speaker::FrontRightOfCenter:
        return SPA_AUDIO_CHANNEL_FRC;
    case Speaker::SideLeft:
        return SPA_AUDIO_CHANNEL_SL;
    case Speaker::SideRight:
        return SPA_AUDIO_CHANNEL_SR;
    case Speaker::TopCenter:
        return SPA_AUDIO_CHANNEL_TC;
    case Speaker::TopFrontLeft:
        return SPA_AUDIO_CHANNEL_TFL;
    case Speaker::TopFrontCenter:
        return SPA_AUDIO_CHANNEL_TFC;
    case Speaker::TopFrontRight:
        return SPA_AUDIO_CHANNEL_TFR;
    case Speaker::TopBackLeft:
        return SPA_AUDIO_CHANNEL_TRL;
    case Speaker::TopBackCenter:
        return SPA_AUDIO_CHANNEL_TRC;
    case Speaker::TopBackRight:
        return SPA_AUDIO_CHANNEL_TRR;
    case Speaker::Unknown:
    case Speaker::Aux:
        break;
    }
    return spa_audio_channel(SPA_AUDIO_CHANNEL_AUX0 + aux++);
}

// The daemon's position of each channel; false when two channels would share
// one (the daemon would mix them), and then the standard WAV order is used.
bool toPositions(const SpeakerLayout &speakers, uint32_t channels, uint32_t *positions)
{
    uint32_t aux = 0;
    for (uint32_t c = 0; c < channels; ++c) {
        positions[c] = toPosition(speakers[c], aux);
        for (uint32_t d = 0; d < c; ++d)
            if (positions[d] == positions[c])
                return false;
    }
    return true;
}

// One connection to the daemon. Shared by the device and the streams made on
// it, so that a connection replaced after the daemon restarted lives on until
// its last stream is gone. Destroyed with the loop lock held.
struct Core
{
    explicit Core(pw_thread_loop *loop)
        : loop(loop)
    { }
    ~Core()
    {
        if (!core)
            return;
        spa_hook_remove(&listener);
        pw_core_disconnect(core);
    }
    Core(const Core &) = delete;
    Core &operator=(const Core &) = delete;

    static void onDone(void *self, uint32_t id, int seq)
    {
        auto *me = static_cast<Core *>(self);
        if (id == PW_ID_CORE && seq == me->syncSeq) {
            me->answered = true;
            pw_thread_loop_signal(me->loop, false);
        }
    }

    static void onError(void *self, uint32_t id, int, int res, const char *)
    {
        auto *me = static_cast<Core *>(self);
        // The connection itself broke (the daemon went away).
        if (id == PW_ID_CORE && res == -EPIPE) {
            me->lost.store(true, std::memory_order_release);
            pw_thread_loop_signal(me->loop, false);
        }
    }

    pw_thread_loop *const loop;
    pw_core *core = nullptr;
    spa_hook listener {};
    int syncSeq = -1;
    bool answered = false; // under the loop lock
    std::atomic<bool> lost { false };
};

const pw_core_events kCoreEvents = [] {
    pw_core_events events {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = &Core::onDone;
    events.error = &Core::onError;
    return events;
}();

// Where the data thread last put the stream, for heardFrames() on the GUI
// thread: a sequence lock, so that neither side ever waits for the other.
// One writer at a time (under the node's mutex).
class Published
{
public:
    struct Record
    {
        uint64_t epoch = 0;
        // Frames of `epoch` heard at `atNs`, less the frames yet to come out of
        // the graph's delay: negative while the first frames are on their way.
        int64_t heardAt = 0;
        int64_t atNs = 0;
        uint64_t written = 0; // frames of `epoch` handed to the graph
        bool advancing = false; // heard moves on at the stream's rate since atNs
    };

    void store(const Record &r)
    {
        const uint64_t s = m_seq.load(std::memory_order_relaxed);
        m_seq.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        m_epoch.store(r.epoch, std::memory_order_relaxed);
        m_heardAt.store(r.heardAt, std::memory_order_relaxed);
        m_atNs.store(r.atNs, std::memory_order_relaxed);
        m_written.store(r.written, std::memory_order_relaxed);
        m_advancing.store(r.advancing, std::memory_order_relaxed);
        m_seq.store(s + 2, std::memory_order_release);
    }

    Record load() const
    {
        for (;;) {
            const uint64_t before = m_seq.load(std::memory_order_acquire);
            Record r;
            r.epoch = m_epoch.load(std::memory_order_relaxed);
            r.heardAt = m_heardAt.load(std::memory_order_relaxed);
            r.atNs = m_atNs.load(std::memory_order_relaxed);
            r.written = m_written.load(std::memory_order_relaxed);
            r.advancing = m_advancing.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && m_seq.load(std::memory_order_relaxed) == before)
                return r;
        }
    }

private:
    std::atomic<uint64_t> m_seq { 0 };
    std::atomic<uint64_t> m_epoch { 0 };
    std::atomic<int64_t> m_heardAt { 0 };
    std::atomic<int64_t> m_atNs { 0 };
    std::atomic<uint64_t> m_written { 0 };
    std::atomic<bool> m_advancing { false };
};

// One stream of the daemon and what its process callback works with. It
// outlives the OutputStream it serves when the device keeps it for the next
// file of the same format. Created and destroyed with the loop lock held.
class Node
{
public:
    Node(std::shared_ptr<Core> core, uint32_t rate, uint32_t channels, const uint32_t *positions)
        : m_core(std::move(core))
        , m_rate(rate)
        , m_channels(channels)
        , m_frameBytes(channels * sizeof(float))
        , m_held(size_t(kHeldFrames) * channels)
    {
        std::copy(positions, positions + channels, m_positions);
    }

    ~Node()
    {
        if (!m_stream)
            return;
        spa_hook_remove(&m_listener);
        pw_stream_destroy(m_stream);
    }

    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;

    // Connects a new stream of the daemon, not yet running. Loop lock held.
    bool connect()
    {
        const std::string latency
            = std::to_string(kNodeLatencyFrames) + "/" + std::to_string(m_rate);
        pw_properties *props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
            "Playback", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_LATENCY, latency.c_str(),
            PW_KEY_APP_NAME, "Zamvero", nullptr);
        m_stream = pw_stream_new(m_core->core, "Zamvero", props);
        if (!m_stream)
            return false;
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &Node::onState;
            e.process = &Node::onProcess;
            return e;
        }();
        pw_stream_add_listener(m_stream, &m_listener, &events, this);

        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = m_rate;
        info.channels = m_channels;
        std::copy(m_positions, m_positions + m_channels, info.position);
        uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[1] = { spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info) };
        // The process callback runs on the data thread in the graph's cycle:
        // what it writes is what the graph plays next, with nothing queued.
        const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
            | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
        return pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
    }

    bool sameFormat(uint32_t rate, uint32_t channels, const uint32_t *positions) const
    {
        return rate == m_rate && channels == m_channels
            && std::equal(positions, positions + channels, m_positions);
    }

    const std::shared_ptr<Core> &core() const { return m_core; }

    // The stream serves `source` from epoch 0 on. Any thread.
    void attach(std::shared_ptr<FrameSource> source)
    {
        std::lock_guard lock(m_mutex);
        m_source = std::move(source);
        m_running = false;
        m_epoch = 0;
        m_written = 0;
        m_heldFrames = 0;
        m_published.store({});
        askLatency(kNodeLatencyFrames);
    }

    // After it returns, the source is never pulled again. Any thread.
    void detach()
    {
        std::shared_ptr<FrameSource> gone;
        std::lock_guard lock(m_mutex);
        gone = std::move(m_source);
        m_running = false;
        m_published.store({ m_epoch, 0, 0, m_written, false });
    }

    // Starts or halts the graph's cycles for this stream; the data thread
    // writes nothing from the moment `running` is false. Any thread but the
    // loop's.
    void setRunning(bool running)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!running) {
                // Where it stands now stays put.
                const uint64_t heard = heardNow(m_published.load());
                m_published.store({ m_epoch, int64_t(heard), nowNs(), m_written, false });
            }
            m_running = running;
        }
        m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        m_runningFlag.store(running, std::memory_order_relaxed);
        // The graph is told on the loop's thread, in turn with everything else
        // handed to it (a node's destruction comes after): the caller never
        // waits for the loop lock, which that thread holds for as long as it
        // takes to clear up after a daemon that went away. Meanwhile the data
        // thread writes silence, as m_running says.
        if (!m_stream)
            return;
        const auto apply = [](spa_loop *, bool, uint32_t, const void *data, size_t, void *self) {
            bool active = false;
            std::memcpy(&active, data, sizeof active);
            pw_stream_set_active(static_cast<Node *>(self)->m_stream, active);
            return 0;
        };
        handOver(m_core->loop, apply, &running, sizeof running, this);
    }

    // Silent and empty, for the next file. The flush waits for the data
    // thread, so the loop's thread does it, after the halt. Any thread but
    // the loop's.
    void quiet()
    {
        setRunning(false);
        if (!m_stream)
            return;
        {
            // Short cycles again before the next file plays, not after.
            std::lock_guard lock(m_mutex);
            askLatency(kNodeLatencyFrames);
        }
        const auto flush = [](spa_loop *, bool, uint32_t, const void *, size_t, void *self) {
            pw_stream_flush(static_cast<Node *>(self)->m_stream, false);
            return 0;
        };
        handOver(m_core->loop, flush, nullptr, 0, this);
    }

    void flush(uint64_t epoch)
    {
        std::lock_guard lock(m_mutex);
        if (epoch > m_epoch)
            startEpoch(epoch, m_running);
    }

    // Frames of the published epoch heard by now, carried forward on the
    // clock from the last cycle; never more than were handed over.
    uint64_t heardNow(const Published::Record &r) const
    {
        int64_t heard = r.heardAt;
        if (r.advancing) {
            const int64_t since = std::max<int64_t>(0, nowNs() - r.atNs);
            heard += int64_t(double(since) * 1e-9 * double(m_rate));
        }
        return uint64_t(std::clamp<int64_t>(heard, 0, int64_t(r.written)));
    }

    Published::Record published() const { return m_published.load(); }

    bool failed() const
    {
        if (m_failed.load(std::memory_order_acquire)
            || m_core->lost.load(std::memory_order_acquire))
            return true;
        // Running, and not one cycle for seconds: linked to nothing.
        return m_runningFlag.load(std::memory_order_relaxed)
            && Clock::now() - m_progressAt.load(std::memory_order_relaxed) > kStallLimit;
    }

private:
    // The cycle to ask the graph for, handed to the loop's thread when it
    // differs from the last asked. m_mutex held; `inCycle` on the data thread.
    void askLatency(uint32_t frames, bool inCycle = false)
    {
        if (!m_stream || frames == m_askedLatency)
            return;
        m_askedLatency = frames;
        const auto apply = [](spa_loop *, bool, uint32_t, const void *data, size_t, void *self) {
            auto *me = static_cast<Node *>(self);
            uint32_t frames = 0;
            std::memcpy(&frames, data, sizeof frames);
            char value[32];
            std::snprintf(value, sizeof value, "%u/%u", frames, me->m_rate);
            const spa_dict_item items[] = { SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, value) };
            const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
            pw_stream_update_properties(me->m_stream, &dict);
            return 0;
        };
        if (!inCycle) {
            handOver(m_core->loop, apply, &frames, sizeof frames, this);
        } else {
            // The data thread never waits: when another thread is handing
            // over, it asks again next cycle.
            std::unique_lock lock(handOverLock, std::try_to_lock);
            if (!lock.owns_lock()) {
                m_askedLatency = 0;
                return;
            }
            pw_loop_invoke(pw_thread_loop_get_loop(m_core->loop), apply, 0, &frames, sizeof frames,
                false, this);
        }
    }

    // m_mutex held.
    void startEpoch(uint64_t epoch, bool advancing)
    {
        m_epoch = epoch;
        m_written = 0;
        m_heldFrames = 0;
        m_published.store({ epoch, 0, nowNs(), 0, advancing });
    }

    static void onState(void *self, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *me = static_cast<Node *>(self);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
            me->m_failed.store(true, std::memory_order_release);
    }

    // The data thread, once per graph cycle while the stream is active.
    static void onProcess(void *self)
    {
        auto *me = static_cast<Node *>(self);
        me->m_progressAt.store(Clock::now(), std::memory_order_relaxed);
        pw_buffer *b = pw_stream_dequeue_buffer(me->m_stream);
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        size_t frames = 0;
        if (d.data) {
            const size_t room = d.maxsize / me->m_frameBytes;
            const size_t want = b->requested ? std::min<size_t>(room, b->requested) : room;
            pw_time time {};
            pw_stream_get_time_n(me->m_stream, &time, sizeof(time));
            std::lock_guard lock(me->m_mutex);
            auto *out = static_cast<float *>(d.data);
            size_t got = 0;
            if (me->m_source && me->m_running) {
                // Frames held back last cycle come first.
                uint64_t epoch = me->m_epoch;
                got = std::min(me->m_heldFrames, want);
                std::copy_n(me->m_held.begin(), got * me->m_channels, out);
                me->m_heldFrames = 0;
                // A pull may stop short at the end of the source's ring.
                while (got < want) {
                    uint64_t from = 0;
                    const size_t n
                        = me->m_source->pull(out + got * me->m_channels, want - got, &from);
                    if (n == 0)
                        break;
                    if (got == 0) {
                        epoch = from;
                    } else if (from != epoch) {
                        // A seek came meanwhile: its frames go first, the
                        // older ones not at all.
                        std::memmove(out, out + got * me->m_channels, n * me->m_frameBytes);
                        epoch = from;
                        got = 0;
                    }
                    got += n;
                }
                if (got > 0 && epoch != me->m_epoch)
                    me->startEpoch(epoch, true); // a seek the GUI has not flushed for yet
                // The first frames of an epoch wait until a whole cycle of
                // them is there (the decoder is just starting): a sound that
                // starts, stops for the rest of the cycle and starts again is
                // worse than one that starts a cycle later.
                if (me->m_written == 0 && got > 0 && got < want
                    && got * me->m_channels <= me->m_held.size()
                    && !me->m_source->drained(me->m_epoch)) {
                    std::copy_n(out, got * me->m_channels, me->m_held.begin());
                    me->m_heldFrames = got;
                    got = 0;
                }
                // The first frame of this cycle comes out of the graph after
                // its delay (and what the resampler holds): until then only
                // the frames before it count as heard.
                int64_t delay = 0;
                if (time.rate.denom > 0)
                    delay = int64_t(
                        double(time.delay) * time.rate.num * me->m_rate / time.rate.denom);
                delay += int64_t(time.buffered);
                const int64_t at = time.now > 0 ? time.now : nowNs();
                const uint64_t before = me->m_written;
                me->m_written += got;
                Published::Record r { me->m_epoch, int64_t(before) - delay, at, me->m_written,
                    true };
                // Never back: the delay may grow between cycles.
                const Published::Record last = me->m_published.load();
                if (last.epoch == r.epoch) {
                    const int64_t lastHeard = int64_t(me->heardNow(last));
                    const int64_t nowHeard = int64_t(me->heardNow(r));
                    if (nowHeard < lastHeard)
                        r.heardAt += lastHeard - nowHeard;
                }
                me->m_published.store(r);
                if (me->m_written >= uint64_t(me->m_rate * kSteadyAfterSeconds))
                    me->askLatency(kSteadyLatencyFrames, true);
            }
            // Always the whole cycle: the graph plays a short buffer's missing
            // frames from whatever the buffer held before, or not at all.
            std::fill(out + got * me->m_channels, out + want * me->m_channels, 0.0f);
            frames = want;
        }
        d.chunk->offset = 0;
        d.chunk->stride = int32_t(me->m_frameBytes);
        d.chunk->size = uint32_t(frames * me->m_frameBytes);
        pw_stream_queue_buffer(me->m_stream, b);
    }

    const std::shared_ptr<Core> m_core;
    const uint32_t m_rate;
    const uint32_t m_channels;
    const size_t m_frameBytes;
    uint32_t m_positions[SPA_AUDIO_MAX_CHANNELS] {};
    pw_stream *m_stream = nullptr;
    spa_hook m_listener {};

    std::atomic<bool> m_failed { false };
    std::atomic<bool> m_runningFlag { false }; // m_running, for failed()
    std::atomic<Clock::time_point> m_progressAt { Clock::now() };

    // The data thread holds it for one pull; the others for bookkeeping.
    std::mutex m_mutex;
    std::shared_ptr<FrameSource> m_source;
    bool m_running = false;
    uint64_t m_epoch = 0;
    uint64_t m_written = 0;
    uint32_t m_askedLatency = kNodeLatencyFrames;
    // The first frames of m_epoch, pulled but held back for the next cycle;
    // allocated up front, as the data thread must not.
    std::vector<float> m_held;
    size_t m_heldFrames = 0;
    Published m_published;
};

// Destroys the node on the loop's own thread, soon, without waiting for it:
// a stream's destruction waits for the data thread, and after the daemon went
// away for the library to clear up the connection, neither of which a call
// of the engine may wait for. Any thread but the loop's, loop lock not held.
void destroyLater(pw_thread_loop *loop, std::unique_ptr<Node> node)
{
    if (!node)
        return;
    const auto destroy = [](spa_loop *, bool, uint32_t, const void *, size_t, void *node) {
        delete static_cast<Node *>(node);
        return 0;
    };
    handOver(loop, destroy, nullptr, 0, node.release());
}

class PipeWireStream final : public OutputStream
{
public:
    PipeWireStream(pw_thread_loop *loop, std::unique_ptr<Node> node)
        : m_loop(loop)
        , m_node(std::move(node))
    { }

    ~PipeWireStream() override
    {
        if (!m_node)
            return;
        m_node->detach();
        destroyLater(m_loop, std::move(m_node));
    }

    // Hands the daemon's stream over, its source let go of. Any thread.
    std::unique_ptr<Node> takeNode()
    {
        if (m_node)
            m_node->detach();
        return std::move(m_node);
    }

    void setRunning(bool running) override { m_node->setRunning(running); }

    void flush(uint64_t epoch) override { m_node->flush(epoch); }

    uint64_t heardFrames(uint64_t epoch) override
    {
        const Published::Record r = m_node->published();
        if (r.epoch != epoch)
            return 0;
        const uint64_t heard = m_node->heardNow(r);
        if (epoch != m_reportedEpoch) {
            m_reportedEpoch = epoch;
            m_reported = 0;
        }
        m_reported = std::max(m_reported, heard);
        return m_reported;
    }

    // The graph asks every cycle; frames that came after a short pull go out
    // on the next one.
    void framesAvailable() override { }

    bool failed() override { return m_node->failed(); }

private:
    pw_thread_loop *const m_loop;
    std::unique_ptr<Node> m_node;
    // GUI thread only: what heardFrames() last returned, so it never goes back.
    uint64_t m_reportedEpoch = 0;
    uint64_t m_reported = 0;
};

class PipeWireDevice final : public OutputDevice
{
public:
    ~PipeWireDevice() override
    {
        if (m_loop) {
            {
                LoopLock lock(m_loop);
                // Streams destroyed later (destroyLater) go first: the loop
                // runs what it was handed in order, this mark last. The wait
                // lets go of the loop lock meanwhile; the hand-over lock is
                // not held during it, so nothing waits for it the other way
                // round (a release holds the loop lock and hands over).
                const auto mark = [](spa_loop *, bool, uint32_t, const void *, size_t, void *self) {
                    auto *me = static_cast<PipeWireDevice *>(self);
                    me->m_handedAll = true;
                    pw_thread_loop_signal(me->m_loop, false);
                    return 0;
                };
                m_handedAll = false;
                handOver(m_loop, mark, nullptr, 0, this);
                while (!m_handedAll)
                    pw_thread_loop_wait(m_loop);
                m_spare.reset();
                m_core.reset();
            }
            pw_thread_loop_stop(m_loop);
        }
        if (m_context)
            pw_context_destroy(m_context);
        if (m_loop)
            pw_thread_loop_destroy(m_loop);
    }

    // `silent`: a daemon took the connection and did not answer in time.
    bool start(bool *silent)
    {
        static std::once_flag initialised;
        std::call_once(initialised, [] { pw_init(nullptr, nullptr); });
        m_loop = pw_thread_loop_new("zamvero-pw", nullptr);
        if (!m_loop)
            return false;
        // The library's configuration for clients that write in the graph's
        // cycle: their data thread gets a realtime priority where the system
        // grants one, so that a busy machine does not make it miss cycles.
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop),
            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
        if (!m_context || pw_thread_loop_start(m_loop) < 0)
            return false;
        LoopLock lock(m_loop);
        if (!connect(silent))
            return false;
        // Most files are stereo at 44.1 kHz: the first of them need not wait
        // for the daemon to set up its stream either.
        const uint32_t stereo[2] = { SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR };
        m_spare = makeNode(44100, 2, stereo);
        return true;
    }

    std::unique_ptr<OutputStream> openStream(uint32_t rate, uint32_t channels,
        const SpeakerLayout &speakers, std::shared_ptr<FrameSource> source) override
    {
        if (rate == 0 || channels == 0 || channels > speakers.size())
            return nullptr;
        uint32_t positions[SPA_AUDIO_MAX_CHANNELS] {};
        if (!toPositions(speakers, channels, positions))
            toPositions(waveLayout(channels), channels, positions);
        std::unique_ptr<Node> node;
        std::unique_ptr<Node> gone;
        {
            LoopLock lock(m_loop);
            // The daemon went away since the last stream: it may be back.
            if (!m_core || m_core->lost.load(std::memory_order_acquire)) {
                gone = std::move(m_spare);
                static_cast<void>(connect()); // m_core stays null when it fails
            }
            if (m_core && !m_core->lost.load(std::memory_order_acquire)) {
                if (m_spare && m_spare->sameFormat(rate, channels, positions) && !m_spare->failed())
                    node = std::move(m_spare);
                else
                    node = makeNode(rate, channels, positions);
            }
        }
        destroyLater(m_loop, std::move(gone));
        if (!node)
            return nullptr;
        node->attach(std::move(source));
        return std::make_unique<PipeWireStream>(m_loop, std::move(node));
    }

    // The daemon's stream of a file that is done with waits, silent and
    // empty, for the next file of its format: setting one up takes the
    // daemon and its session manager a round trip or two, all of it between
    // the user's key and the sound.
    void release(std::unique_ptr<OutputStream> stream) override
    {
        auto *own = dynamic_cast<PipeWireStream *>(stream.get());
        if (!own)
            return;
        std::unique_ptr<Node> node = own->takeNode();
        if (!node || node->failed()) {
            destroyLater(m_loop, std::move(node));
            return;
        }
        std::unique_ptr<Node> gone;
        {
            LoopLock lock(m_loop);
            if (node->core() != m_core) {
                gone = std::move(node);
            } else {
                node->quiet();
                gone = std::exchange(m_spare, std::move(node));
            }
        }
        destroyLater(m_loop, std::move(gone));
    }

private:
    // Loop lock held.
    std::unique_ptr<Node> makeNode(uint32_t rate, uint32_t channels, const uint32_t *positions)
    {
        auto node = std::make_unique<Node>(m_core, rate, channels, positions);
        if (!node->connect())
            return nullptr;
        return node;
    }

    // A new connection to the daemon, and one round trip to see that it
    // answers, never waited for longer than kConnectTimeout. Loop lock held.
    bool connect(bool *silent = nullptr)
    {
        m_core.reset();
        auto core = std::make_shared<Core>(m_loop);
        core->core = pw_context_connect(m_context, nullptr, 0);
        if (!core->core)
            return false;
        pw_core_add_listener(core->core, &core->listener, &kCoreEvents, core.get());
        core->syncSeq = pw_core_sync(core->core, PW_ID_CORE, 0);
        timespec deadline {};
        pw_thread_loop_get_time(m_loop, &deadline,
            std::chrono::duration_cast<std::chrono::nanoseconds>(kConnectTimeout).count());
        while (!core->answered && !core->lost.load(std::memory_order_acquire)) {
            if (pw_thread_loop_timed_wait_full(m_loop, &deadline) != 0)
                break; // the deadline passed
        }
        if (!core->answered || core->lost.load(std::memory_order_acquire)) {
            if (silent)
                *silent = !core->answered && !core->lost.load(std::memory_order_acquire);
            return false;
        }
        m_core = std::move(core);
        return true;
    }

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    // Under the loop lock.
    std::shared_ptr<Core> m_core;
    std::unique_ptr<Node> m_spare; // declared after m_core: goes first
    bool m_handedAll = false; // under the loop lock: the destructor's mark has run
};

} // namespace

bool pipeWireSocketPresent()
{
    // The daemon's socket, where libpipewire looks for it: PIPEWIRE_REMOTE
    // names it (a bare name lies in the runtime folder), else pipewire-0.
    const char *remote = std::getenv("PIPEWIRE_REMOTE");
    std::string name = remote && *remote ? remote : "pipewire-0";
    if (name.front() != '/') {
        const char *dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (!dir || !*dir)
            dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir)
            return false;
        name = std::string(dir) + "/" + name;
    }
    struct stat st
    {
    };
    return ::stat(name.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::unique_ptr<OutputDevice> openPipeWireDevice(bool *silent)
{
    if (silent)
        *silent = false;
    auto device = std::make_unique<PipeWireDevice>();
    if (!device->start(silent))
        return nullptr;
    return device;
}

} // namespace audio
