// Time from BASS_ChannelPlay to the first non-silent sample at the null sink's
// monitor (goal: at most 100 ms), beside the same measure for a plain libpulse
// client that writes its first samples at once: that second figure is the floor
// of the measuring method (server, sink and recording), the baseline.
//
// A recording thread reads the monitor in 64-frame pieces and stamps the first
// piece that holds sound, back-dated to the first loud sample within it.

#include "Bass.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QTemporaryDir>
#include <QThread>

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

void waitForSilence(const MonitorWatch &watch)
{
    while (!watch.silentFor(0.2))
        QThread::msleep(10);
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

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    SoundServer server;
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

    qunsetenv("ZAMVERO_AUDIO");
    MonitorWatch watch;
    if (!watch.start() || !BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot record the monitor or start the engine\n");
        return 1;
    }
    std::vector<double> wav;
    std::vector<double> mp3;
    std::vector<double> plain;
    const QByteArray wavPath = (dir.path() + "/tone.wav").toUtf8();
    const QByteArray mp3Path = (dir.path() + "/tone.mp3").toUtf8();
    for (int i = 0; i < runs; ++i) {
        waitForSilence(watch);
        plain.push_back(plainLatency(watch));
        waitForSilence(watch);
        wav.push_back(engineLatency(watch, wavPath));
        waitForSilence(watch);
        mp3.push_back(engineLatency(watch, mp3Path));
    }
    BASS_Free();
    for (const auto *v : { &plain, &wav, &mp3 })
        if (std::count(v->begin(), v->end(), -1.0)) {
            std::fprintf(stderr, "a run was never heard\n");
            return 1;
        }

    const double mw = support::median(wav);
    const double mm = support::median(mp3);
    const double mp = support::median(plain);
    std::printf("time from play to the first sound at the sink's monitor (%d runs)\n", runs);
    std::printf("  plain libpulse client (baseline)   median %6.1f ms\n", mp * 1e3);
    std::printf("  engine, WAV                        median %6.1f ms\n", mw * 1e3);
    std::printf("  engine, MP3                        median %6.1f ms\n", mm * 1e3);
    std::printf("  ratio engine MP3 / baseline        %.2f\n", mm / mp);
    std::printf("  ratio engine MP3 / 100 ms goal     %.2f  (goal <= 1)\n", mm / 0.1);
    return 0;
}
