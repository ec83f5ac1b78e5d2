// Time of BASS_ChannelStop + BASS_StreamFree, as every play and move of the
// program begins, while the stream's decoding thread hangs in a read that
// takes 3 s (a sleeping USB disk, a network share), beside the same calls on a
// stream whose reads return at once: the baseline. Goal: at most 1 ms median
// while the read hangs.
//
// The slow disk is a decoder wrapper (the engine's own seam for this) whose
// reads wait at a gate that opens 3 s after it was closed. The engine plays
// into the null sink of a private sound server (ZAMVERO_TEST_SOUND_SERVER), or
// on the "no sound" device when none can be started.

#include "Bass.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Stream.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

namespace {

constexpr auto kReadTakes = std::chrono::seconds(3);

// Reads pass while the gate is open; once closed, the next read waits until it
// opens again, kReadTakes after it was closed.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    bool held = false; // a read waits at the gate now
    std::thread opener;

    ~Gate()
    {
        if (opener.joinable())
            opener.join();
    }

    void close()
    {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        opener = std::thread([this] {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, kReadTakes, [this] { return !closed; });
            closed = false;
            changed.notify_all();
        });
    }

    bool waitUntilHeld()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [this] { return held; });
    }

    void pass()
    {
        std::unique_lock lock(mutex);
        if (!closed)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !closed; });
        held = false;
    }
};

std::atomic<int> g_alive { 0 };

class SlowDiskDecoder final : public audio::Decoder
{
public:
    SlowDiskDecoder(std::unique_ptr<audio::Decoder> inner, Gate &gate)
        : m_inner(std::move(inner))
        , m_gate(gate)
    {
        m_format = m_inner->format();
        m_length = m_inner->lengthFrames();
        ++g_alive;
    }
    ~SlowDiskDecoder() override { --g_alive; }

    bool seek(uint64_t frame) override
    {
        m_gate.pass();
        return m_inner->seek(frame);
    }

protected:
    size_t readFrames(float *out, size_t frames) override
    {
        m_gate.pass();
        return m_inner->read(out, frames);
    }

private:
    std::unique_ptr<audio::Decoder> m_inner;
    Gate &m_gate;
};

// One round: a stream plays for 0.2 s; with `hang`, its next read hangs. Returns
// the time of stop + free in milliseconds, or a negative number on failure.
double round(const QByteArray &path, Gate &gate, bool hang)
{
    audio::setDecoderWrapper([&gate](std::unique_ptr<audio::Decoder> decoder) {
        return std::make_unique<SlowDiskDecoder>(std::move(decoder), gate);
    });
    const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    audio::setDecoderWrapper({});
    if (!h || !BASS_ChannelPlay(h, 0))
        return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (hang) {
        gate.close();
        if (!gate.waitUntilHeld())
            return -1; // the decoder tops up every tenth of a second
    }
    const double start = support::nowSeconds();
    BASS_ChannelStop(h);
    BASS_StreamFree(h);
    return (support::nowSeconds() - start) * 1000.0;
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
    std::list<Gate> gates; // each stays until its slow read has returned
    std::vector<double> hanging;
    std::vector<double> normal;
    for (int i = 0; i < rounds; ++i) {
        normal.push_back(round(path, gates.emplace_back(), false));
        hanging.push_back(round(path, gates.emplace_back(), true));
        if (normal.back() < 0 || hanging.back() < 0) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
    }
    BASS_Free();
    // Every decoder is freed once its read has returned.
    const double waitFrom = support::nowSeconds();
    while (g_alive > 0 && support::nowSeconds() - waitFrom < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gates.clear();

    const double mh = support::median(hanging);
    const double mn = support::median(normal);
    std::printf(
        "BASS_ChannelStop + BASS_StreamFree of a playing stream (%d rounds each)\n", rounds);
    std::printf("  reads return at once        median %8.3f ms  (max %.3f)\n", mn,
        *std::max_element(normal.begin(), normal.end()));
    std::printf("  a read hangs for %lld s       median %8.3f ms  (max %.3f)  (goal <= 1 ms)\n",
        static_cast<long long>(kReadTakes.count()), mh,
        *std::max_element(hanging.begin(), hanging.end()));
    std::printf("  ratio hanging / at once     %.3f\n", mh / mn);
    std::printf("  decoders left after the reads returned: %d\n", g_alive.load());
    return g_alive == 0 ? 0 : 1;
}
