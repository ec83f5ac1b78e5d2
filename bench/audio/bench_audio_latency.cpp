// Time from BASS_ChannelPlay to the first non-silent sample at the null sink's
// monitor (goal: at most 100 ms), for the engine on both of its outputs to a
// private PipeWire session (through its pulse server, and natively), beside
// the same measure for plain clients that write their first samples at once:
// a libpulse client and a libpipewire one. Those figures are the floor of the
// measuring method (server, sink and recording) on each path, the baselines.
// Another player's native PipeWire output (mpv) is measured too where it is
// installed: its time from the play command on its IPC socket.
//
// A recording thread reads the monitor in 64-frame pieces and stamps the first
// piece that holds sound, back-dated to the first loud sample within it.
//
//   bench_audio_latency [runs per round (11)] [rounds (3)]
// ZAMVERO_TEST_SOUND_SERVER=pulseaudio measures the libpulse rows alone.

#include "Bass.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QTemporaryDir>
#include <QThread>

#include <QProcess>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pipewire/pipewire.h>
#include <pulse/simple.h>
#include <spa/param/audio/format-utils.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int kRate = SoundServer::kRate;
constexpr int kPiece = 64;

class MonitorWatch
{
public:
    bool start()
    {
        pa_sample_spec sampleFormat { PA_SAMPLE_FLOAT32LE, kRate, 1 };
        pa_buffer_attr attr {};
        attr.maxlength = uint32_t(-1);
        attr.fragsize = kPiece * sizeof(float);
        int error = 0;
        m_pa = pa_simple_new(nullptr, "latency bench", PA_STREAM_RECORD, "zsink.monitor", "monitor",
            &sampleFormat, nullptr, &attr, &error);
        if (!m_pa)
            return false;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    ~MonitorWatch()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_pa)
            pa_simple_free(m_pa);
    }

    // Forgets earlier sound; the next loud sample is stamped.
    void arm()
    {
        m_heardAt = 0;
        m_armed = true;
    }
    double heardAt() const { return m_heardAt; }
    bool silentFor(double seconds) const { return support::nowSeconds() - m_lastSound > seconds; }

private:
    void run()
    {
        float piece[kPiece];
        int error = 0;
        while (!m_quit) {
            if (pa_simple_read(m_pa, piece, sizeof piece, &error) < 0)
                return;
            const double now = support::nowSeconds();
            for (int i = 0; i < kPiece; ++i) {
                if (std::fabs(piece[i]) > 0.01f) {
                    m_lastSound = now;
                    if (m_armed) {
                        m_heardAt = now - double(kPiece - i) / kRate;
                        m_armed = false;
                    }
                    break;
                }
            }
        }
    }

    pa_simple *m_pa = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_quit { false };
    std::atomic<bool> m_armed { false };
    std::atomic<double> m_heardAt { 0 };
    std::atomic<double> m_lastSound { 0 };
};

bool waitFor(const MonitorWatch &watch, double timeout)
{
    const double until = support::nowSeconds() + timeout;
    while (watch.heardAt() == 0 && support::nowSeconds() < until)
        QThread::usleep(200);
    return watch.heardAt() != 0;
}

// Waits for silence, then for a random part of the longest graph cycle: the
// wait above ends on the monitor's pieces, which come in step with the
// graph, so without the second wait every run of a round would start at the
// same point of a cycle, and a round's median would say where that point
// fell (figures a whole cycle apart) more than how fast the player is.
void waitForSilence(const MonitorWatch &watch)
{
    static std::mt19937 random(20261218);
    while (!watch.silentFor(0.2))
        QThread::msleep(10);
    std::uniform_int_distribution<int> within(0, 2048 * 1000000 / kRate);
    QThread::usleep(unsigned(within(random)));
}

// The engine as the program uses it: create (with pre-scan), then play at once.
double engineLatency(MonitorWatch &watch, const QByteArray &path)
{
    const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    if (!h)
        return -1;
    watch.arm();
    const double start = support::nowSeconds();
    BASS_ChannelPlay(h, 0);
    const bool heard = waitFor(watch, 2.0);
    BASS_StreamFree(h);
    return heard ? watch.heardAt() - start : -1;
}

// The same for the next file after one that played a second, as when a user
// listened and moved on: the stream the last file leaves is the one that plays.
double engineLatencyAfterListening(MonitorWatch &watch, const QByteArray &path)
{
    const uint32_t last = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    if (!last)
        return -1;
    BASS_ChannelPlay(last, 0);
    QThread::msleep(900);
    BASS_StreamFree(last);
    waitForSilence(watch);
    return engineLatency(watch, path);
}

// A plain blocking libpulse client asking for the same 50 ms of buffering.
double plainLatency(MonitorWatch &watch)
{
    pa_sample_spec sampleFormat { PA_SAMPLE_FLOAT32LE, kRate, 1 };
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(50000, &sampleFormat));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    int error = 0;
    pa_simple *pa = pa_simple_new(nullptr, "latency bench", PA_STREAM_PLAYBACK, nullptr, "baseline",
        &sampleFormat, nullptr, &attr, &error);
    if (!pa)
        return -1;
    std::vector<float> tone(kRate / 2);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    watch.arm();
    const double start = support::nowSeconds();
    pa_simple_write(pa, tone.data(), tone.size() * sizeof(float), &error);
    const bool heard = waitFor(watch, 2.0);
    pa_simple_drain(pa, &error);
    pa_simple_free(pa);
    return heard ? watch.heardAt() - start : -1;
}

// A plain libpipewire client: a stream connected, negotiated and linked
// beforehand (as the engine's is when BASS_ChannelPlay comes), set going, that writes a
// tone into every buffer the graph asks for from its first cycle on. It asks
// for the same node latency as the engine.
class PlainPipeWire
{
public:
    PlainPipeWire()
    {
        pw_init(nullptr, nullptr);
        m_loop = pw_thread_loop_new("bench", nullptr);
        m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
        pw_thread_loop_start(m_loop);
        pw_thread_loop_lock(m_loop);
        m_core = pw_context_connect(m_context, nullptr, 0);
        pw_thread_loop_unlock(m_loop);
    }

    ~PlainPipeWire()
    {
        pw_thread_loop_lock(m_loop);
        if (m_core)
            pw_core_disconnect(m_core);
        pw_thread_loop_unlock(m_loop);
        pw_thread_loop_stop(m_loop);
        pw_context_destroy(m_context);
        pw_thread_loop_destroy(m_loop);
    }

    bool connected() const { return m_core != nullptr; }

    double latency(MonitorWatch &watch)
    {
        pw_thread_loop_lock(m_loop);
        const std::string latency = "256/" + std::to_string(kRate);
        m_stream = pw_stream_new(m_core, "latency bench",
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                PW_KEY_NODE_LATENCY, latency.c_str(), nullptr));
        static const pw_stream_events events = [] {
            pw_stream_events e {};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PlainPipeWire::onState;
            e.process = &PlainPipeWire::onProcess;
            return e;
        }();
        spa_hook listener {};
        pw_stream_add_listener(m_stream, &listener, &events, this);
        spa_audio_info_raw info {};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = kRate;
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod *params[1] = { spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info) };
        m_phase = 0;
        m_ready = false;
        pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS
                | PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE),
            params, 1);
        while (!m_ready)
            pw_thread_loop_wait(m_loop);
        // Negotiated is not yet linked to the sink: the session manager links
        // it a moment later. The engine's stream of the last file is linked
        // long since; so is this one before its play.
        pw_thread_loop_unlock(m_loop);
        QThread::msleep(300);
        pw_thread_loop_lock(m_loop);
        watch.arm();
        const double start = support::nowSeconds();
        pw_stream_set_active(m_stream, true);
        pw_thread_loop_unlock(m_loop);
        const bool heard = waitFor(watch, 2.0);
        pw_thread_loop_lock(m_loop);
        spa_hook_remove(&listener);
        pw_stream_destroy(m_stream);
        m_stream = nullptr;
        pw_thread_loop_unlock(m_loop);
        return heard ? watch.heardAt() - start : -1;
    }

private:
    static void onState(void *self, pw_stream_state, pw_stream_state state, const char *)
    {
        auto *me = static_cast<PlainPipeWire *>(self);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_ERROR) {
            me->m_ready = true;
            pw_thread_loop_signal(me->m_loop, false);
        }
    }

    static void onProcess(void *self)
    {
        auto *me = static_cast<PlainPipeWire *>(self);
        pw_buffer *b = pw_stream_dequeue_buffer(me->m_stream);
        if (!b)
            return;
        spa_data &d = b->buffer->datas[0];
        auto *out = static_cast<float *>(d.data);
        size_t frames = d.maxsize / sizeof(float);
        if (b->requested)
            frames = std::min<size_t>(frames, b->requested);
        for (size_t i = 0; out && i < frames; ++i)
            out[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(me->m_phase++) / kRate));
        d.chunk->offset = 0;
        d.chunk->stride = sizeof(float);
        d.chunk->size = uint32_t(out ? frames * sizeof(float) : 0);
        pw_stream_queue_buffer(me->m_stream, b);
    }

    pw_thread_loop *m_loop = nullptr;
    pw_context *m_context = nullptr;
    pw_core *m_core = nullptr;
    pw_stream *m_stream = nullptr;
    uint64_t m_phase = 0;
    bool m_ready = false; // under the loop lock
};

// mpv on its native PipeWire output, started paused on the file with an IPC
// socket; the play command is the start. Null when mpv is not installed.
class Mpv
{
public:
    explicit Mpv(const QString &folder)
        : m_socket(folder + "/mpv.sock")
    { }

    static bool installed() { return !QStandardPaths::findExecutable("mpv").isEmpty(); }

    double latency(MonitorWatch &watch, const QString &file)
    {
        QProcess mpv;
        mpv.start("mpv",
            { "--no-config", "--no-video", "--ao=pipewire", "--pause", "--idle=no",
                "--input-ipc-server=" + m_socket, file });
        if (!mpv.waitForStarted(5000))
            return -1;
        // Its IPC socket, once it listens.
        const int ipc = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", qPrintable(m_socket));
        bool connected = false;
        for (int i = 0; i < 250 && !connected; ++i) {
            connected = ::connect(ipc, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            if (!connected)
                QThread::msleep(20);
        }
        double result = -1;
        if (connected) {
            QThread::msleep(500); // the file open and its output set up, as the engine's
            const char play[] = "{\"command\": [\"set_property\", \"pause\", false]}\n";
            const char quit[] = "{\"command\": [\"quit\"]}\n";
            watch.arm();
            const double start = support::nowSeconds();
            if (::write(ipc, play, sizeof play - 1) == ssize_t(sizeof play - 1)
                && waitFor(watch, 2.0))
                result = watch.heardAt() - start;
            if (::write(ipc, quit, sizeof quit - 1) < 0)
                result = result < 0 ? -1 : result;
        }
        ::close(ipc);
        if (!mpv.waitForFinished(3000)) {
            mpv.kill();
            mpv.waitForFinished(3000);
        }
        return result;
    }

private:
    QString m_socket;
};

// Medians of each round, and the median of those.
struct Figures
{
    std::vector<double> roundMedians;
    std::vector<double> current;
    bool lost = false;

    void add(double v)
    {
        if (v < 0)
            lost = true;
        else
            current.push_back(v);
    }
    void endRound()
    {
        if (!current.empty())
            roundMedians.push_back(support::median(current));
        current.clear();
    }
    double median() const { return roundMedians.empty() ? -1 : support::median(roundMedians); }
};

void printRow(const char *name, const Figures &f)
{
    std::printf("  %-38s median %6.1f ms  (rounds:", name, f.median() * 1e3);
    for (double m : f.roundMedians)
        std::printf(" %.1f", m * 1e3);
    std::printf(")%s\n", f.lost ? "  SOME RUNS NEVER HEARD" : "");
}

bool startEngine(const char *output)
{
    BASS_Free();
    qputenv("ZAMVERO_AUDIO", output);
    return BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr) != 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    SoundServer server(qEnvironmentVariableIsEmpty("ZAMVERO_TEST_SOUND_SERVER")
            ? SoundServer::Kind::PipeWire
            : SoundServer::kindFromEnvironment());
    if (!server.start()) {
        std::fprintf(stderr, "cannot start a %s server: %s\n", qPrintable(server.kindName()),
            qPrintable(server.error()));
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid()
        || !support::runTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", dir.path() + "/tone.wav", "synth", "1",
                "sine", "440", "vol", "0.5" })
        || !support::runTool(
            "lame", { "--quiet", dir.path() + "/tone.wav", dir.path() + "/tone.mp3" }))
        return 1;

    const bool pipeWire = server.isPipeWire();
    MonitorWatch watch;
    if (!watch.start()) {
        std::fprintf(stderr, "cannot record the monitor\n");
        return 1;
    }
    std::optional<PlainPipeWire> plainPw;
    if (pipeWire) {
        plainPw.emplace();
        if (!plainPw->connected()) {
            std::fprintf(stderr, "the plain PipeWire client cannot connect\n");
            return 1;
        }
    }
    const bool withMpv = pipeWire && Mpv::installed();
    Mpv mpv(dir.path());
    Figures plain, wav, mp3, plainNative, wavNative, mp3Native, mpvNative, nextNative;
    const QByteArray wavPath = (dir.path() + "/tone.wav").toUtf8();
    const QByteArray mp3Path = (dir.path() + "/tone.mp3").toUtf8();
    for (int round = 0; round < rounds; ++round) {
        if (!startEngine("pulse")) {
            std::fprintf(stderr, "cannot start the engine on the pulse output\n");
            return 1;
        }
        for (int i = 0; i < runs; ++i) {
            waitForSilence(watch);
            plain.add(plainLatency(watch));
            waitForSilence(watch);
            wav.add(engineLatency(watch, wavPath));
            waitForSilence(watch);
            mp3.add(engineLatency(watch, mp3Path));
        }
        if (pipeWire) {
            if (!startEngine("pipewire")) {
                std::fprintf(stderr, "cannot start the engine on the PipeWire output\n");
                return 1;
            }
            for (int i = 0; i < runs; ++i) {
                waitForSilence(watch);
                plainNative.add(plainPw->latency(watch));
                waitForSilence(watch);
                wavNative.add(engineLatency(watch, wavPath));
                waitForSilence(watch);
                mp3Native.add(engineLatency(watch, mp3Path));
                waitForSilence(watch);
                nextNative.add(engineLatencyAfterListening(watch, wavPath));
                if (withMpv) {
                    waitForSilence(watch);
                    mpvNative.add(mpv.latency(watch, dir.path() + "/tone.wav"));
                }
            }
        }
        for (Figures *f :
            { &plain, &wav, &mp3, &plainNative, &wavNative, &mp3Native, &mpvNative, &nextNative })
            f->endRound();
    }
    BASS_Free();

    std::printf("time from play to the first sound at the sink's monitor, %s session "
                "(medians of %d rounds of %d runs)\n",
        qPrintable(server.kindName()), rounds, runs);
    printRow("plain libpulse client (baseline)", plain);
    printRow("engine, pulse output, WAV", wav);
    printRow("engine, pulse output, MP3", mp3);
    std::printf("  ratio engine MP3 / libpulse baseline   %.2f\n", mp3.median() / plain.median());
    if (!pipeWire) {
        std::printf("  (no PipeWire rows: the session is PulseAudio)\n");
    } else {
        printRow("plain PipeWire client (baseline)", plainNative);
        printRow("engine, PipeWire output, WAV", wavNative);
        printRow("engine, PipeWire output, MP3", mp3Native);
        printRow("engine, PipeWire, WAV after a file", nextNative);
        if (withMpv)
            printRow("mpv, native PipeWire output, WAV", mpvNative);
        else
            std::printf("  mpv: not installed, not measured\n");
        const double over = (mp3Native.median() - plainNative.median()) * 1e3;
        std::printf("  engine MP3 - PipeWire baseline         %+.1f ms  (goal <= +5 ms)\n", over);
        if (withMpv)
            std::printf("  engine MP3 - mpv                       %+.1f ms  (goal < 0)\n",
                (mp3Native.median() - mpvNative.median()) * 1e3);
    }
    std::printf("  ratio best engine MP3 / 100 ms goal    %.2f  (goal <= 1)\n",
        (pipeWire ? std::min(mp3.median(), mp3Native.median()) : mp3.median()) / 0.1);
    return 0;
}
