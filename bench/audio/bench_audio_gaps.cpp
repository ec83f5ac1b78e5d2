// The next file after a stop on a busy machine: how often, and for how long,
// the sink hears a gap in it (its server ran dry), and whether any of the last
// file reaches it. The end-to-end test fails only on a leak or a lost frame; a
// gap is a matter of load, and is counted here. Each round plays 0.3 s of a
// 1,000 Hz file, stops and frees it, then records a 0.5 s 440 Hz file of the
// same format to its end. The baseline is the same rounds on an idle machine,
// measured in the same run, then as many spinning threads as there are cores
// load it.
//
//   bench_audio_gaps [rounds]    (ZAMVERO_TEST_SOUND_SERVER picks the server)

#include "Bass.h"
#include "EngineSupport.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr size_t kFrames = 22050; // the next file: 0.5 s at 44.1 kHz

bool makeTone(const QString &file, double seconds, int hz)
{
    return support::runTool("sox",
        { "-n", "-r", "44100", "-c", "1", "-b", "16", file, "synth", QString::number(seconds),
            "sine", QString::number(hz), "vol", "-6dB" });
}

struct Round
{
    bool ok = false;
    size_t gaps = 0;
    size_t gapFrames = 0;
    size_t frames = 0;
    bool leak = false;
};

Round playNext(SoundServer &server, const QByteArray &last, const QByteArray &next)
{
    Round r;
    const uint32_t first = BASS_StreamCreateFile(0, last.constData(), 0, 0, bass::kStreamPrescan);
    if (!first || !BASS_ChannelPlay(first, 0) || !support::waitHeard(first, 0.3))
        return r;
    BASS_ChannelStop(first);
    BASS_StreamFree(first);
    if (!server.startRecording())
        return r;
    const uint32_t h = BASS_StreamCreateFile(0, next.constData(), 0, 0, bass::kStreamPrescan);
    if (!h || !BASS_ChannelPlay(h, 0))
        return r;
    const bool ended = support::waitStopped(h);
    server.waitRecordedPast(100);
    const std::vector<float> x = server.stopRecording();
    BASS_StreamFree(h);
    const recorded::Sounding s = recorded::sounding(x);
    for (size_t i = 0; i + kFrames / 10 <= x.size(); i += kFrames / 40)
        r.leak = r.leak || recorded::toneAmplitude(x, i, kFrames / 10, 1000) > 0.03;
    r.ok = ended;
    r.gaps = s.gaps;
    r.gapFrames = s.gapFrames;
    r.frames = s.frames;
    return r;
}

// Plays `rounds` rounds; prints and returns the gap milliseconds of each.
bool measure(const char *what, int rounds, SoundServer &server, const QByteArray &last,
    const QByteArray &next, std::vector<double> *gapMs)
{
    int withGap = 0;
    int leaks = 0;
    int short_ = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round r = playNext(server, last, next);
        if (!r.ok)
            return false;
        withGap += r.gaps > 0;
        leaks += r.leak;
        short_ += r.frames + 30 <= kFrames;
        gapMs->push_back(1000.0 * double(r.gapFrames) / SoundServer::kRate);
    }
    std::printf("  %-8s rounds with a gap %3d/%d  median gap %6.1f ms  max %6.1f ms  leaks %d  "
                "frames lost %d\n",
        what, withGap, rounds, support::median(*gapMs),
        *std::max_element(gapMs->begin(), gapMs->end()), leaks, short_);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString last = dir.path() + "/last.wav";
    const QString next = dir.path() + "/next.wav";
    if (!dir.isValid() || !makeTone(last, 3, 1000) || !makeTone(next, 0.5, 440))
        return 1;
    SoundServer server;
    if (!server.start()) {
        std::fprintf(stderr, "no %s server: %s\n", qPrintable(server.kindName()),
            qPrintable(server.error()));
        return 1;
    }
    qunsetenv("ZAMVERO_AUDIO");
    if (BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr) != 1)
        return 1;
    std::printf(
        "The next file after a stop, %d rounds on %s\n", rounds, qPrintable(server.kindName()));

    std::vector<double> idle;
    std::vector<double> loaded;
    bool ok = measure("idle", rounds, server, last.toUtf8(), next.toUtf8(), &idle);
    if (ok) {
        std::atomic<bool> quit { false };
        std::vector<std::thread> spinners;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            spinners.emplace_back([&quit] {
                volatile unsigned long n = 0;
                while (!quit.load(std::memory_order_relaxed))
                    n = n + 1;
            });
        ok = measure("loaded", rounds, server, last.toUtf8(), next.toUtf8(), &loaded);
        quit = true;
        for (std::thread &t : spinners)
            t.join();
    }
    BASS_Free();
    if (!ok) {
        std::fprintf(stderr, "a round did not play to its end\n");
        return 1;
    }
    const double a = support::median(loaded);
    const double b = support::median(idle);
    std::printf("median gap per round: loaded %.1f ms, idle %.1f ms, ratio %s\n", a, b,
        b > 0 ? qPrintable(QString::number(a / b, 'f', 2)) : "n/a (no gap idle)");
    return 0;
}
