// CPU time of playing 20 s of a 192 kbps MP3 into a null sink through the
// engine, against "mpg123 -o pulse" playing the same file into the same sink.
// Goal: ratio at most 1.5. On a PipeWire session (the default here) the engine
// plays the file on both of its outputs, through the pulse server and
// natively, in the same rounds: goal native <= pulse. Everything runs in real
// time, so each round takes a minute.
//
//   bench_audio_cpu [rounds (3)]

#include "Bass.h"
#include "Measure.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Plays the file to its end the way the program does, asking for the state
// now and then, and returns the CPU time this process used meanwhile; and in
// `server` what the sound server's processes used.
double playWithEngine(
    const QByteArray &path, double *wall, const SoundServer &sound, double *server)
{
    const double server0 = sound.cpuSeconds();
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const double start = support::nowSeconds();
    const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
    if (!h || !BASS_ChannelPlay(h, 0))
        return -1;
    while (BASS_ChannelIsActive(h) == bass::kPlaying)
        QThread::msleep(50);
    BASS_StreamFree(h);
    *wall = support::nowSeconds() - start;
    *server = sound.cpuSeconds() - server0;
    return cpuSeconds(RUSAGE_SELF) - cpu0;
}

double playWithMpg123(const QByteArray &path, double *wall)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double start = support::nowSeconds();
    if (!support::runTool("mpg123", { "-q", "-o", "pulse", QString::fromUtf8(path) }))
        return -1;
    *wall = support::nowSeconds() - start;
    return cpuSeconds(RUSAGE_CHILDREN) - cpu0; // the reaped mpg123 process
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    SoundServer sound(qEnvironmentVariableIsEmpty("ZAMVERO_TEST_SOUND_SERVER")
            ? SoundServer::Kind::PipeWire
            : SoundServer::kindFromEnvironment());
    if (!sound.start()) {
        std::fprintf(stderr, "cannot start a %s server: %s\n", qPrintable(sound.kindName()),
            qPrintable(sound.error()));
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !support::makeMp3(dir.path(), "twenty.mp3", 20, 192))
        return 1;
    const QByteArray path = (dir.path() + "/twenty.mp3").toUtf8();

    const bool pipeWire = sound.isPipeWire();
    const auto startEngine = [](const char *output) {
        BASS_Free();
        qputenv("ZAMVERO_AUDIO", output);
        return BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr) != 0;
    };
    std::vector<double> engine;
    std::vector<double> native;
    std::vector<double> engineServer; // the sound server's processes meanwhile
    std::vector<double> nativeServer;
    std::vector<double> reference;
    double wall = 0;
    for (int i = 0; i < runs; ++i) {
        reference.push_back(playWithMpg123(path, &wall));
        std::printf("  round %d: mpg123 %.3f s CPU in %.1f s", i + 1, reference.back(), wall);
        if (!startEngine("pulse")) {
            std::fprintf(stderr, "BASS_Init failed on the pulse output\n");
            return 1;
        }
        double server = 0;
        engine.push_back(playWithEngine(path, &wall, sound, &server));
        engineServer.push_back(server);
        std::printf(
            ", engine (pulse) %.3f s + server %.3f s in %.1f s", engine.back(), server, wall);
        if (pipeWire) {
            if (!startEngine("pipewire")) {
                std::fprintf(stderr, "BASS_Init failed on the PipeWire output\n");
                return 1;
            }
            native.push_back(playWithEngine(path, &wall, sound, &server));
            nativeServer.push_back(server);
            std::printf(", engine (PipeWire) %.3f s + server %.3f s in %.1f s", native.back(),
                server, wall);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    BASS_Free();

    const double me = support::median(engine);
    const double mr = support::median(reference);
    std::printf("CPU time of playing 20 s of a 192 kbps MP3 into a null sink, %s session "
                "(%d runs)\n",
        qPrintable(sound.kindName()), runs);
    std::printf("  mpg123 -o pulse                  median %8.3f s\n", mr);
    std::printf("  engine, pulse output             median %8.3f s\n", me);
    std::printf("  ratio engine pulse / mpg123      %.3f  (goal <= 1.5)\n", me / mr);
    if (pipeWire) {
        const double mn = support::median(native);
        std::printf("  engine, PipeWire output          median %8.3f s\n", mn);
        std::printf("  ratio engine PipeWire / pulse    %.3f  (goal <= 1)\n", mn / me);
        // The pulse output's frames pass through the pulse server, a process
        // of the session's own: the cost of each output to the machine.
        const double se = support::median(engineServer);
        const double sn = support::median(nativeServer);
        std::printf("  with the server, pulse output    median %8.3f s\n", me + se);
        std::printf("  with the server, PipeWire output median %8.3f s\n", mn + sn);
        std::printf("  ratio with the server            %.3f\n", (mn + sn) / (me + se));
    }
    return 0;
}
