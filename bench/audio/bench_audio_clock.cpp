// The engine's deadlines against the wall clock, the figures its tests leave
// to a quiet machine (the tests check only what holds however busy it is):
// - how far the heard position of a playing stream lags the wall clock after
//   the caller stalls for a second (no-sound device; goal: at most 150 ms);
// - how long after a file's length its end is reported, on the no-sound device
//   (goal: at most 500 ms) and through a sound server (goal: at most 300 ms);
// - how long start-up waits for a server that takes the connection and never
//   answers (goal: between 1.5 and 2.5 s);
// - how long after the server dies, and stays away, a playing stream reports
//   stopped (it waits 10 s for the server to be back; goal: at most 11 s).
// The baseline of each is the wall clock itself, measured in the same run:
// the ratio is the engine's time over the least time the condition needs (for
// a server's death, the 10 s the stream waits for it).

#include "Bass.h"
#include "EngineSupport.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

bool makeTone(const QString &file, double seconds)
{
    return support::runTool("sox",
        { "-n", "-r", "44100", "-c", "2", "-b", "16", file, "synth", QString::number(seconds),
            "sine", "440", "vol", "0.5" });
}

bool initDevice(bool sound)
{
    BASS_Free();
    if (sound)
        qunsetenv("ZAMVERO_AUDIO");
    else
        qputenv("ZAMVERO_AUDIO", "none");
    return BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr) == 1;
}

uint32_t create(const QByteArray &path)
{
    return BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
}

// Wall-clock seconds minus heard seconds after the caller stalls for a second.
double lagAfterStall(const QByteArray &path)
{
    const uint32_t h = create(path);
    const double start = support::nowSeconds();
    if (!h || !BASS_ChannelPlay(h, 0))
        return -1;
    QThread::msleep(1000);
    const double heard = support::positionSeconds(h);
    const double lag = support::nowSeconds() - start - heard;
    BASS_StreamFree(h);
    return lag;
}

// Seconds from play to the end being reported; -1 on failure.
double playToEnd(const QByteArray &path)
{
    const uint32_t h = create(path);
    const double start = support::nowSeconds();
    if (!h || !BASS_ChannelPlay(h, 0) || !support::waitStopped(h))
        return -1;
    const double took = support::nowSeconds() - start;
    BASS_StreamFree(h);
    return took;
}

// Seconds BASS_Init takes against a socket that accepts and never answers.
double initAgainstSilence(const QString &folder)
{
    const QByteArray path = (folder + "/silent").toUtf8();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
        std::min(size_t(path.size()), sizeof address.sun_path - 1));
    unlink(path.constData());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(fd, 8) != 0)
        return -1;
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + path);
    BASS_Free();
    qunsetenv("ZAMVERO_AUDIO");
    const double start = support::nowSeconds();
    const int ok = BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr);
    const double took = support::nowSeconds() - start;
    BASS_Free();
    close(fd);
    if (before.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", before);
    return ok ? -1 : took;
}

// Seconds from killing the server under a playing stream to the stream
// reporting stopped; the server is started again afterwards, once the stream
// has given up on it.
double stoppedAfterKill(SoundServer &server, const QByteArray &path)
{
    if (!initDevice(true))
        return -1;
    const uint32_t h = create(path);
    if (!h || !BASS_ChannelPlay(h, 0) || !support::waitHeard(h, 0.3))
        return -1;
    server.kill();
    const double start = support::nowSeconds();
    const bool stopped = support::waitStopped(h);
    const double took = support::nowSeconds() - start;
    BASS_StreamFree(h);
    if (!stopped || !server.restart())
        return -1;
    return took;
}

// Runs `one` `rounds` times; false when a round fails.
bool repeat(int rounds, std::vector<double> &out, const std::function<double()> &one)
{
    for (int i = 0; i < rounds; ++i) {
        out.push_back(one());
        if (out.back() < 0)
            return false;
    }
    return true;
}

void report(const char *what, const std::vector<double> &seconds, double floor, const char *goal)
{
    const double m = support::median(seconds);
    std::printf("  %-46s median %8.1f ms  (max %8.1f)", what, m * 1000,
        *std::max_element(seconds.begin(), seconds.end()) * 1000);
    if (floor > 0)
        std::printf("  floor %7.1f ms  ratio %.3f", floor * 1000, m / floor);
    std::printf("  (goal %s)\n", goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    const QString ten = dir.path() + "/ten.wav";
    const QString half = dir.path() + "/half.wav";
    if (!dir.isValid() || !makeTone(ten, 10) || !makeTone(half, 0.5))
        return 1;
    const QByteArray tenPath = ten.toUtf8();
    const QByteArray halfPath = half.toUtf8();
    std::printf("The engine's deadlines against the wall clock (%d rounds each)\n", rounds);

    std::vector<double> lag;
    std::vector<double> endQuiet;
    if (!initDevice(false) || !repeat(rounds, lag, [&] { return lagAfterStall(tenPath); })
        || !repeat(rounds, endQuiet, [&] { return playToEnd(halfPath); })) {
        std::fprintf(stderr, "the no-sound device failed\n");
        return 1;
    }
    std::vector<double> stall(lag.size(), 1.0);
    for (size_t i = 0; i < lag.size(); ++i)
        stall[i] = 1.0 + lag[i];
    report("position after a 1 s stall, wall clock over heard", stall, 1.0, "lag <= 150 ms");
    report("end of a 0.5 s file, no-sound device", endQuiet, 0.5, "<= 1000 ms");

    std::vector<double> silent;
    if (!repeat(std::min(rounds, 3), silent, [&] { return initAgainstSilence(dir.path()); })) {
        std::fprintf(stderr, "start-up against a silent server did not fail\n");
        return 1;
    }
    report("start-up against a silent server", silent, 2.0, "1500 to 2500 ms");

    SoundServer server;
    if (!server.start()) {
        std::printf(
            "  (no %s server: %s)\n", qPrintable(server.kindName()), qPrintable(server.error()));
        BASS_Free();
        return 0;
    }
    std::vector<double> endServer;
    std::vector<double> killed;
    if (!initDevice(true) || !repeat(rounds, endServer, [&] { return playToEnd(halfPath); })
        || !repeat(
            std::min(rounds, 3), killed, [&] { return stoppedAfterKill(server, tenPath); })) {
        std::fprintf(stderr, "the %s server failed\n", qPrintable(server.kindName()));
        return 1;
    }
    BASS_Free();
    const QString through = "end of a 0.5 s file, " + server.kindName();
    report(qPrintable(through), endServer, 0.5, "<= 800 ms");
    report("stopped after the server is killed", killed, 10.0, "<= 11000 ms");
    return 0;
}
