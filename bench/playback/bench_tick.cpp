// The monitor's tick, measured in the program's own window on the offscreen
// platform with the "no sound" device: the median cost of one tick while idle
// and while a file plays, against the caption rule alone as a baseline. Run on
// demand, never by ctest:
//
//   QT_QPA_PLATFORM=offscreen ZAMVERO_AUDIO=none bench_tick FILE
//
// With --frames N it instead plays the file and runs N ticks 20 ms apart, so
// that every tick is one that draws for the display, each followed by the
// layout and painting it caused; profile_tick.sh counts the instructions of
// these ticks (repeatable where times are not). --spectrum ticks the
// spectrum view first.
#include "Main.h"
#include "Measure.h"
#include "Rules.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

volatile int g_sink = 0;

// Microseconds per call of f, median over rounds of batches.
template<typename F>
double measure(F f, int rounds = 15, int batch = 200)
{
    std::vector<double> per;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < batch; ++i)
            f();
        per.push_back(double(clock.nsecsElapsed()) / batch / 1000.0);
        // Let the window repaint what the ticks changed, as it would between
        // ticks, outside the measured span.
        QCoreApplication::processEvents();
    }
    return support::median(per);
}

// Plays the file and runs the given number of display-frame ticks.
int frameTicks(TFormAF &window, const char *file, int ticks, bool spectrum)
{
    if (spectrum) {
        window.CBSpectrum->setChecked(true);
        window.CBSpectrumClick();
    }
    window.LBFiles->addItem(QString::fromLocal8Bit(file));
    window.setListIndex(0);
    window.PlaySelected();
    window.Timer1->stop();
    if (!window.IsPlaying) {
        std::fprintf(stderr, "bench_tick: %s does not play\n", file);
        return 1;
    }
    QCoreApplication::processEvents();
    for (int i = 0; i < ticks; ++i) {
        QThread::msleep(20);
        window.Timer1Timer();
        window.Timer1->stop();
        // With ZAMVERO_TICK_STATS set the tick has run its layout and
        // painting already; this runs them otherwise.
        QCoreApplication::processEvents();
    }
    window.StopPlayback();
    std::printf("%d display-frame ticks%s\n", ticks, spectrum ? ", spectrum on" : "");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tick AUDIO_FILE [--frames N [--spectrum]]\n");
        return 2;
    }
    QTemporaryDir dir;
    TFormAF window(dir.path());
    if (window.startupFailed())
        return 1;
    window.show();
    window.Timer1->stop();
    QCoreApplication::processEvents();
    const qsizetype frames = args.indexOf(QStringLiteral("--frames"));
    if (frames > 0 && frames + 1 < args.size())
        return frameTicks(
            window, argv[1], args[frames + 1].toInt(), args.contains(QStringLiteral("--spectrum")));

    const QLocale locale = QLocale::system();
    const double caption = measure(
        [&] { g_sink = g_sink + int(rules::monitorCaption(1.25, false, locale).size()); });
    const double idle = measure([&] {
        window.Timer1Timer();
        window.Timer1->stop();
    });

    window.LBFiles->addItem(QString::fromLocal8Bit(argv[1]));
    window.setListIndex(0);
    window.PlaySelected();
    if (!window.IsPlaying) {
        std::fprintf(stderr, "bench_tick: %s does not play\n", argv[1]);
        return 1;
    }
    const double playing = measure([&] {
        window.Timer1Timer();
        window.Timer1->stop();
    });
    window.StopPlayback();

    std::printf("caption rule alone     median %8.2f us\n", caption);
    std::printf("tick, idle             median %8.2f us  ratio to caption rule %.2f\n", idle,
        idle / caption);
    std::printf("tick, playing          median %8.2f us  ratio to caption rule %.2f\n", playing,
        playing / caption);
    std::printf("ticks due per second   200; playing ticks cost %.3f%% of one core\n",
        playing * 200 / 1e6 * 100);
    return 0;
}
