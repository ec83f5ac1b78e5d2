// Time of BASS_ChannelStop + BASS_StreamFree, as every play and move of the
// program begins, while the stream's decoding thread hangs in a read that
// takes 3 s (a sleeping USB disk, a network share), beside the same calls on a
// stream whose reads return at once: the baseline. Goal: at most 1 ms median
// while the read hangs.
//
// Also the time of the program's other calls on the stream (data, level,
// pause, play, seek, state) in both cases; goal: at most 50 ms while the read
// hangs.
//
// The slow disk is the test support's, a decoder wrapper (the engine's own
// seam for this) whose reads wait at a gate that opens 3 s after it closed. The engine plays
// into the null sink of a private sound server (ZAMVERO_TEST_SOUND_SERVER), or
// on the "no sound" device when none can be started.

#include "Bass.h"
#include "Measure.h"
#include "SlowDisk.h"
#include "SoundServer.h"
#include "Stream.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <thread>

namespace {

constexpr int kReadTakesMs = 3000;

// A disk whose reads hang from a moment on, and the thread that wakes it
// kReadTakesMs later. Stays until its slow read has returned.
struct Hang
{
    support::SlowDisk disk;
    std::thread waker;

    ~Hang()
    {
        if (waker.joinable())
            waker.join();
    }
};

// One round: a stream plays for 0.2 s; with `hang`, its next read hangs. Adds
// the time of stop + free in milliseconds to `stopFree`, and that of the
// program's other calls on the stream before them (data, level, pause, play,
// seek, state) to `calls`; false on failure.
bool round(const QByteArray &path, Hang &hang, bool hangs, std::vector<double> &stopFree,
    std::vector<double> &calls)
{
    uint32_t h = 0;
    {
        const auto wrapping = hang.disk.wrapNewStreams();
        h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    }
    if (!h || !BASS_ChannelPlay(h, 0))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (hangs) {
        hang.disk.close();
        hang.waker = std::thread([&hang] { hang.disk.openAfter(kReadTakesMs); });
        // The decoder tops up every tenth of a second.
        if (!hang.disk.waitForHeldReads(1, 5000))
            return false;
    }
    double start = support::nowSeconds();
    float fft[1024];
    BASS_ChannelGetData(h, fft, bass::kDataFft2048);
    BASS_ChannelGetLevel(h);
    BASS_ChannelPause(h);
    BASS_ChannelPlay(h, 0);
    BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 5.0f));
    BASS_ChannelIsActive(h);
    calls.push_back((support::nowSeconds() - start) * 1000.0);
    start = support::nowSeconds();
    BASS_ChannelStop(h);
    BASS_StreamFree(h);
    stopFree.push_back((support::nowSeconds() - start) * 1000.0);
    return true;
}

void print(const char *what, const std::vector<double> &v)
{
    std::printf("  %-28s median %8.3f ms  (max %.3f)", what, support::median(v),
        *std::max_element(v.begin(), v.end()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const QString file = dir.path() + "/tone.wav";
    if (!dir.isValid()
        || !support::runTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", "10", "sine", "440", "vol",
                "0.5" }))
        return 1;
    const QByteArray path = file.toUtf8();

    SoundServer server;
    const bool sound = server.start();
    if (sound)
        qunsetenv("ZAMVERO_AUDIO");
    else
        qputenv("ZAMVERO_AUDIO", "none");
    std::printf("output: %s\n",
        sound ? qPrintable(server.kindName() + " null sink")
              : qPrintable("no-sound device (" + server.error() + ")"));
    if (!BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed\n");
        return 1;
    }
    std::list<Hang> hangs; // each stays until its slow read has returned
    std::vector<double> hanging;
    std::vector<double> normal;
    std::vector<double> hangingCalls;
    std::vector<double> normalCalls;
    for (int i = 0; i < rounds; ++i) {
        if (!round(path, hangs.emplace_back(), false, normal, normalCalls)
            || !round(path, hangs.emplace_back(), true, hanging, hangingCalls)) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
    }
    BASS_Free();
    // Every decoder is freed once its read has returned.
    int left = 0;
    for (Hang &hang : hangs)
        left += hang.disk.drain(10000) ? 0 : 1;
    hangs.clear();

    std::printf("The program's calls on a playing stream (%d rounds each)\n", rounds);
    print("stop + free, reads at once", normal);
    std::printf("\n");
    print("stop + free, a read hangs", hanging);
    std::printf("  (goal <= 1 ms)\n");
    std::printf(
        "  ratio hanging / at once     %.3f\n", support::median(hanging) / support::median(normal));
    print("six calls, reads at once", normalCalls);
    std::printf("\n");
    print("six calls, a read hangs", hangingCalls);
    std::printf("  (goal <= 50 ms)\n");
    std::printf("  ratio hanging / at once     %.3f\n",
        support::median(hangingCalls) / support::median(normalCalls));
    std::printf("  disks whose decoders were not freed after the reads returned: %d\n", left);
    return left == 0 ? 0 : 1;
}
