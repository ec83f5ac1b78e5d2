// The monitor's tick with the media player on the session bus and without it:
// the program's own window on the offscreen platform with the "no sound"
// device plays a file while its 5 ms timer runs as in the program, in rounds
// that alternate between no player and a player published on a private bus
// (its own dbus-daemon) with a listener on the bus counting the
// PropertiesChanged signals. Prints the median CPU time per second of playing
// of each, their ratio, and the signals per second: the panel hears of
// changes, never of ticks. Run on demand, never by ctest:
//
//   QT_QPA_PLATFORM=offscreen ZAMVERO_AUDIO=none bench_mpris FILE [SECONDS_PER_ROUND [ROUNDS]]
#include "Main.h"
#include "Measure.h"
#include "Mpris.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Counts the player's PropertiesChanged signals as a panel receives them.
class Listener : public QObject
{
    Q_OBJECT

public:
    int count = 0;

public slots:
    void changed(const QString &, const QVariantMap &, const QStringList &) { ++count; }
};

// CPU milliseconds per second while the event loop runs for `seconds`.
double cpuPerSecond(double seconds)
{
    QElapsedTimer wall;
    const double before = processCpuSeconds();
    wall.start();
    while (wall.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return (processCpuSeconds() - before) * 1000 / (double(wall.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_mpris AUDIO_FILE [SECONDS_PER_ROUND [ROUNDS]]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    // A private session bus of the benchmark's own.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address") });
    if (!daemon.waitForStarted() || !daemon.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_mpris: dbus-daemon did not start\n");
        return 1;
    }
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection playerBus = QDBusConnection::connectToBus(address, QStringLiteral("player"));
    QDBusConnection panelBus = QDBusConnection::connectToBus(address, QStringLiteral("panel"));
    Listener listener;
    if (!playerBus.isConnected() || !panelBus.isConnected()
        || !panelBus.connect(QString(), QString::fromLatin1(mpris::kObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
            &listener, SLOT(changed(QString, QVariantMap, QStringList)))) {
        std::fprintf(stderr, "bench_mpris: cannot use the private bus %s\n", qPrintable(address));
        return 1;
    }

    QTemporaryDir dir;
    TFormAF window(dir.path());
    if (window.startupFailed())
        return 1;
    window.show();
    window.LBFiles->addItem(QString::fromLocal8Bit(argv[1]));
    window.setListIndex(0);

    std::vector<double> off;
    std::vector<double> on;
    double signalsPerSecond = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const bool published : { false, true }) {
            std::unique_ptr<MprisService> player;
            if (published) {
                player = std::make_unique<MprisService>(window);
                if (!player->publish(playerBus)) {
                    std::fprintf(stderr, "bench_mpris: the player could not be published\n");
                    return 1;
                }
            }
            // Each round plays the file from its start, so both kinds see the
            // same part of it; the start's own signals are not counted.
            window.PlaySelected();
            if (!window.IsPlaying) {
                std::fprintf(stderr, "bench_mpris: %s does not play\n", argv[1]);
                return 1;
            }
            cpuPerSecond(0.3);
            const int before = listener.count;
            const double cpu = cpuPerSecond(seconds);
            (published ? on : off).push_back(cpu);
            if (published)
                signalsPerSecond += (listener.count - before) / seconds / rounds;
            window.StopPlayback();
        }
    }
    daemon.terminate();
    daemon.waitForFinished();

    const double medianOff = support::median(off);
    const double medianOn = support::median(on);
    std::printf("playing, no player on the bus      median %7.2f ms CPU per second\n", medianOff);
    std::printf("playing, player on a session bus   median %7.2f ms CPU per second  ratio %.3f\n",
        medianOn, medianOn / medianOff);
    std::printf("PropertiesChanged while playing    %.2f per second (ticks due: 200 per second)\n",
        signalsPerSecond);
    std::printf("PropertiesChanged in all           %d (the start of each of %d rounds)\n",
        listener.count, rounds);
    return 0;
}

#include "bench_mpris.moc"
