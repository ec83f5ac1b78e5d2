// The monitor's tick, measured in the program's own window on the offscreen
// platform with the "no sound" device: the median cost of one tick while idle
// and while a file plays, against the caption rule alone as a baseline. Run on
// demand, never by ctest:
//
//   QT_QPA_PLATFORM=offscreen ZAMVERO_AUDIO=none bench_tick FILE
#include "Main.h"
#include "Measure.h"
#include "Rules.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLocale>
#include <QTemporaryDir>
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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tick AUDIO_FILE\n");
        return 2;
    }
    QTemporaryDir dir;
    TFormAF window(dir.path());
    if (window.startupFailed())
        return 1;
    window.show();
    window.Timer1->stop();
    QCoreApplication::processEvents();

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
