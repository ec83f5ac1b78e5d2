// Time of every engine function on the calling thread (median, 99th percentile,
// maximum) while files play as the program plays them: the monitor's calls
// every 5 ms, and every 200 ms one of the user's (a new file, pause, resume,
// a seek, the volume, a stop), with short files that end and are played
// again. Goal: every call but BASS_StreamCreateFile (which opens the file and
// may connect to the server) at most 5 ms at the 99th percentile and 20 ms at
// most on a quiet machine. The baseline is BASS_GetVersion, which does nothing:
// its figures are what the machine's scheduling alone costs a call.
//
// Two phases: files playing on a steady server, then the same while the server
// is killed every two seconds and restarted a second later (the restart itself
// runs between calls and is not counted). ZAMVERO_TEST_SOUND_SERVER picks
// PulseAudio, PipeWire through its pulse server, or PipeWire natively
// (pipewire-native: there the goal is p99 <= 2 ms, max <= 10 ms); "none"
// plays on the no-sound device, one phase.
//
//   bench_audio_calls [seconds per phase]

#include "Bass.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of each call, by function name.
class Calls
{
public:
    template<typename F>
    auto time(const char *name, F &&call)
    {
        const Clock::time_point start = Clock::now();
        auto result = call();
        m_ms[name].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return result;
    }

    // Returns false when some call but the excluded one missed the goal.
    bool report(const char *phase, double p99Goal, double maxGoal) const
    {
        std::printf("\n%s: milliseconds on the calling thread\n", phase);
        std::printf("  %-28s %7s %8s %8s %8s\n", "function", "calls", "median", "p99", "max");
        bool met = true;
        for (const auto &[name, ms] : m_ms) {
            std::vector<double> v = ms;
            std::sort(v.begin(), v.end());
            const double p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
            const bool excluded = name == "BASS_StreamCreateFile" || name == "BASS_GetVersion";
            const bool ok = excluded || (p99 <= p99Goal && v.back() <= maxGoal);
            met = met && ok;
            std::printf("  %-28s %7zu %8.3f %8.3f %8.3f%s\n", name.c_str(), v.size(),
                support::median(v), p99, v.back(),
                name == "BASS_GetVersion" ? "  (baseline)"
                    : excluded            ? "  (no goal)"
                    : ok                  ? ""
                                          : "  NOT MET");
        }
        return met;
    }

private:
    std::map<std::string, std::vector<double>> m_ms;
};

// The program's way through the files: the monitor's tick, and the user's
// commands in turn.
class Player
{
public:
    Player(Calls &calls, std::vector<QByteArray> files)
        : m_calls(calls)
        , m_files(std::move(files))
    { }

    ~Player()
    {
        if (m_handle)
            BASS_StreamFree(m_handle);
    }

    // What the monitor calls every 5 ms.
    void tick()
    {
        Calls &c = m_calls;
        c.time("BASS_GetVersion", [] { return BASS_GetVersion(); });
        const uint32_t state
            = c.time("BASS_ChannelIsActive", [this] { return BASS_ChannelIsActive(m_handle); });
        c.time("BASS_GetCPU", [] { return BASS_GetCPU(); });
        const uint64_t at = c.time(
            "BASS_ChannelGetPosition", [this] { return BASS_ChannelGetPosition(m_handle); });
        c.time("BASS_ChannelBytes2Seconds",
            [this, at] { return BASS_ChannelBytes2Seconds(m_handle, at); });
        c.time("BASS_ChannelGetLevel", [this] { return BASS_ChannelGetLevel(m_handle); });
        c.time("BASS_ChannelGetData",
            [this] { return BASS_ChannelGetData(m_handle, m_fft.data(), bass::kDataFft2048); });
        // An ended file is played again, as loop mode plays on; a stream the
        // server has dropped is left alone until the next file.
        if (m_handle && state == bass::kStopped && m_wantPlaying)
            m_wantPlaying
                = c.time("BASS_ChannelPlay", [this] { return BASS_ChannelPlay(m_handle, 0); }) == 1;
    }

    // One command of the user's, in turn.
    void command()
    {
        Calls &c = m_calls;
        switch (m_step++ % 6) {
        case 0: {
            // Play the next file: stop and free the last one first.
            if (m_handle) {
                c.time("BASS_ChannelStop", [this] { return BASS_ChannelStop(m_handle); });
                c.time("BASS_StreamFree", [this] { return BASS_StreamFree(m_handle); });
            }
            const QByteArray &path = m_files[m_next++ % m_files.size()];
            m_handle = c.time("BASS_StreamCreateFile", [&path] {
                return BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
            });
            c.time("BASS_ChannelGetLength", [this] { return BASS_ChannelGetLength(m_handle); });
            ChannelInfo info {};
            c.time("BASS_ChannelGetInfo",
                [this, &info] { return BASS_ChannelGetInfo(m_handle, &info); });
            c.time("BASS_ChannelPlay", [this] { return BASS_ChannelPlay(m_handle, 0); });
            m_wantPlaying = true;
            break;
        }
        case 1:
            c.time("BASS_ChannelPause", [this] { return BASS_ChannelPause(m_handle); });
            m_wantPlaying = false;
            break;
        case 2:
            c.time("BASS_ChannelPlay", [this] { return BASS_ChannelPlay(m_handle, 0); });
            m_wantPlaying = true;
            break;
        case 3: {
            const uint64_t to = c.time("BASS_ChannelSeconds2Bytes",
                [this] { return BASS_ChannelSeconds2Bytes(m_handle, 0.5f); });
            c.time("BASS_ChannelSetPosition",
                [this, to] { return BASS_ChannelSetPosition(m_handle, to); });
            break;
        }
        case 4: {
            const uint32_t volume = c.time("BASS_GetVolume", [] { return BASS_GetVolume(); });
            c.time("BASS_SetVolume", [volume] { return BASS_SetVolume(volume == 100 ? 90 : 100); });
            break;
        }
        case 5:
            // Stop and play again from the start, as Esc then Enter does.
            c.time("BASS_ChannelStop", [this] { return BASS_ChannelStop(m_handle); });
            c.time("BASS_ChannelPlay", [this] { return BASS_ChannelPlay(m_handle, 1); });
            break;
        }
    }

private:
    Calls &m_calls;
    std::vector<QByteArray> m_files;
    std::vector<float> m_fft = std::vector<float>(4096);
    uint32_t m_handle = 0;
    size_t m_next = 0;
    unsigned m_step = 0;
    bool m_wantPlaying = false;
};

// Runs the program's pattern of calls for `seconds`; `between` runs after
// every tick, outside any timed call.
void play(Player &player, double seconds, const std::function<void(double)> &between = {})
{
    const double start = support::nowSeconds();
    int ticks = 0;
    for (double now = start; now - start < seconds; now = support::nowSeconds()) {
        player.tick();
        if (++ticks % 40 == 0)
            player.command();
        if (between)
            between(now - start);
        QThread::msleep(5);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
    const bool noSound = qgetenv("ZAMVERO_TEST_SOUND_SERVER") == "none";
    QTemporaryDir dir;
    const QString d = dir.path();
    // 1 s files end between the commands; 4 s ones are paused and sought in.
    if (!dir.isValid()
        || !support::runTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", d + "/long.wav", "synth", "4", "sine",
                "440", "vol", "0.5" })
        || !support::runTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", d + "/short.wav", "synth", "1", "sine",
                "660", "vol", "0.5" })
        || !support::runTool("lame", { "--quiet", d + "/long.wav", d + "/long.mp3" })
        || !support::runTool("lame", { "--quiet", d + "/short.wav", d + "/short.mp3" }))
        return 1;
    const std::vector<QByteArray> files { (d + "/long.mp3").toUtf8(), (d + "/short.wav").toUtf8(),
        (d + "/long.wav").toUtf8(), (d + "/short.mp3").toUtf8() };

    std::optional<SoundServer> server;
    if (noSound) {
        qputenv("ZAMVERO_AUDIO", "none");
    } else {
        server.emplace();
        if (!server->start()) {
            std::fprintf(stderr, "cannot start a %s server: %s\n", qPrintable(server->kindName()),
                qPrintable(server->error()));
            return 1;
        }
        server->useFromHere(); // the engine's output of the server's kind
    }
    const bool native = server && server->kind() == SoundServer::Kind::PipeWireNative;
    const double p99Goal = native ? 2.0 : 5.0;
    const double maxGoal = native ? 10.0 : 20.0;
    if (!BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot start the engine\n");
        return 1;
    }
    const QString where = noSound ? QString("the no-sound device") : server->kindName();
    std::printf("engine calls on %s, %.0f s per phase\n", qPrintable(where), seconds);

    bool met = true;
    {
        Calls calls;
        {
            Player player(calls, files);
            play(player, seconds);
        }
        met = calls.report("files playing", p99Goal, maxGoal) && met;
    }
    if (!noSound) {
        Calls calls;
        {
            Player player(calls, files);
            // Killed at 0.5 s of every 2 s, back at 1.5 s.
            bool down = false;
            play(player, seconds, [&](double t) {
                const double phase = t - 2.0 * std::floor(t / 2.0);
                if (!down && phase >= 0.5 && phase < 1.5) {
                    server->kill();
                    down = true;
                } else if (down && phase >= 1.5) {
                    if (!server->restart())
                        std::fprintf(stderr, "restart failed: %s\n", qPrintable(server->error()));
                    down = false;
                }
            });
        }
        met = calls.report("server killed and restarted every 2 s", p99Goal, maxGoal) && met;
    }
    BASS_Free();
    std::printf("\ngoal (p99 <= %.0f ms, max <= %.0f ms for all but BASS_StreamCreateFile): %s\n",
        p99Goal, maxGoal, met ? "met" : "NOT MET");
    return 0;
}
