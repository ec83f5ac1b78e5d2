// Benchmark of the spectrum strip. Run on demand, never by ctest.
//
//   bench_spectrum                      painting and repaint cost per frame
//   bench_spectrum --play FILE [--seconds S] [--rounds N]
//                                       also the program's CPU time playing
//                                       FILE for S seconds (default 30) with
//                                       the strip off, then on, N rounds
//
// run_bench.sh beside this file makes a test tone and starts the bench in a
// private session (Xvfb and a null sink of its own).
#include "Bass.h"
#include "Main.h"
#include "Measure.h"
#include "SpectrumImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A frame shaped like music: falling with frequency, a few peaks, never silent.
std::vector<float> musicLikeFrame(int seed)
{
    std::vector<float> frame(4096);
    uint32_t state = 2463534242u + uint32_t(seed);
    for (size_t r = 0; r < frame.size(); ++r) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float noise = float(state % 1000) / 1000.0f;
        frame[r] = 0.05f * noise / float(1 + r / 8);
    }
    frame[20] = 0.4f;
    frame[21] = 0.2f;
    frame[60] = 0.05f;
    return frame;
}

volatile int g_sink = 0;

// Nanoseconds per frame, median over batches of frames.
template<typename Work>
double nsPerFrame(int batches, int framesPerBatch, Work work)
{
    std::vector<double> samples;
    samples.reserve(size_t(batches));
    QElapsedTimer timer;
    for (int b = 0; b < batches; ++b) {
        timer.start();
        for (int f = 0; f < framesPerBatch; ++f)
            work(f);
        samples.push_back(double(timer.nsecsElapsed()) / framesPerBatch);
    }
    return support::median(samples);
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void paintCost(TFormAF &form)
{
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(musicLikeFrame(i));

    // The strip's picture as the design window has it, painted off screen.
    SpectrumImage image;
    image.rebuildPicture(680);
    int32_t column = 0;
    const int brightness = 10;

    // Baseline: the 1024 logarithms a frame cannot do without.
    const double logs = nsPerFrame(200, 50, [&](int f) {
        int sum = 0;
        const float *m = frames[size_t(f % 16)].data();
        for (int r = 0; r < SpectrumImage::kRows; ++r)
            sum += spectrumLevel(m[r], brightness);
        g_sink = g_sink + sum;
    });
    const double paint = nsPerFrame(
        200, 50, [&](int f) { image.addFrame(column, frames[size_t(f % 16)].data(), brightness); });
    std::printf("paint one frame (1024 rows, 680 wide):  median %8.1f us\n", paint / 1000.0);
    std::printf("baseline: 1024 levels alone:             median %8.1f us\n", logs / 1000.0);
    std::printf("ratio paint / baseline:                  %8.2f\n", paint / logs);

    // What the screen costs: the repaint after every fourth frame, with the
    // strip shown in the real window.
    form.show();
    form.CBSpectrum->setChecked(true);
    form.CBSpectrumClick();
    wait(300);
    form.SpecColumn = 0;
    std::vector<double> frameCosts;
    std::vector<double> repaintCosts;
    QElapsedTimer timer;
    for (int i = 0; i < 2000; ++i) {
        const std::vector<float> &frame = frames[size_t(i % 16)];
        const int before = form.ISpectrum->repaintCount();
        timer.start();
        form.ISpectrum->addFrame(form.SpecColumn, frame.data(), brightness);
        const double ns = double(timer.nsecsElapsed());
        if (form.ISpectrum->repaintCount() != before)
            repaintCosts.push_back(ns);
        else
            frameCosts.push_back(ns);
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    std::printf("frame without repaint (shown window):    median %8.1f us\n",
        support::median(frameCosts) / 1000.0);
    std::printf("frame with repaint (every 4th):          median %8.1f us\n",
        support::median(repaintCosts) / 1000.0);
    std::printf("strip cost per second at 200 frames/s:   %8.2f ms\n",
        (150 * support::median(frameCosts) + 50 * support::median(repaintCosts)) / 1e6);
    form.CBSpectrum->setChecked(false);
    form.CBSpectrumClick();
}

// CPU seconds of the whole process (window, monitor, decoding and output
// threads) while the file plays for the given time.
double playFor(TFormAF &form, bool spectrum, int seconds)
{
    form.CBSpectrum->setChecked(spectrum);
    form.CBSpectrumClick();
    wait(200);
    form.PlaySelected();
    if (!form.IsPlaying) {
        std::fprintf(stderr, "bench_spectrum: the file did not start playing\n");
        std::exit(1);
    }
    wait(300); // the stream's start-up is not part of the figure
    const double start = cpuSeconds();
    wait(seconds * 1000);
    const double used = cpuSeconds() - start;
    if (spectrum) {
        // Where a frame's time goes, on the playing stream: the engine's
        // transform alone, and the whole DrawSpectrumColumn (a repaint on
        // every fourth call).
        form.Timer1->stop();
        static float buffer[4096];
        std::vector<double> data, draw;
        QElapsedTimer timer;
        for (int i = 0; i < 400; ++i) {
            timer.start();
            BASS_ChannelGetData(form.Channel, buffer, bass::kDataFft2048);
            data.push_back(double(timer.nsecsElapsed()));
            timer.start();
            form.DrawSpectrumColumn();
            draw.push_back(double(timer.nsecsElapsed()));
            if (i % 4 == 3)
                wait(5); // let the stream move on, as between monitor ticks
        }
        // The same transform back to back, with its code and tables warm:
        // the difference is what a call costs for coming after 5 ms of sleep.
        std::vector<double> warm;
        for (int i = 0; i < 400; ++i) {
            timer.start();
            BASS_ChannelGetData(form.Channel, buffer, bass::kDataFft2048);
            warm.push_back(double(timer.nsecsElapsed()));
        }
        std::printf("engine transform (BASS_ChannelGetData):  median %8.1f us\n",
            support::median(data) / 1000.0);
        std::printf("engine transform, back to back:          median %8.1f us\n",
            support::median(warm) / 1000.0);
        double sum = 0;
        for (double d : draw)
            sum += d;
        std::printf("DrawSpectrumColumn, mean over 400 calls: %8.1f us\n",
            sum / double(draw.size()) / 1000.0);
        form.Timer1->start();
    }
    form.StopPlayback();
    return used;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({ "play", "Audio file to play (at least seconds + 1 long).", "file" });
    parser.addOption({ "seconds", "Playing time per measurement.", "s", "30" });
    parser.addOption({ "rounds", "Off/on pairs to play.", "n", "1" });
    parser.process(app);

    QTemporaryDir dir;
    TFormAF form(dir.path());
    if (form.startupFailed())
        return 1;
    form.resize(734, 741);

    paintCost(form);

    if (!parser.isSet("play"))
        return 0;
    const QFileInfo file(parser.value("play"));
    const int seconds = qMax(1, parser.value("seconds").toInt());
    const int rounds = qMax(1, parser.value("rounds").toInt());
    form.EDir->setText(file.absolutePath());
    form.Button2Click();
    const QList<QListWidgetItem *> found
        = form.LBFiles->findItems(file.absoluteFilePath(), Qt::MatchExactly);
    if (found.isEmpty()) {
        std::fprintf(
            stderr, "bench_spectrum: %s not found by the scan\n", qPrintable(file.filePath()));
        return 1;
    }
    form.setListIndex(form.LBFiles->row(found.first()));

    std::vector<double> off, on;
    for (int round = 0; round < rounds; ++round) {
        off.push_back(playFor(form, false, seconds));
        on.push_back(playFor(form, true, seconds));
        std::printf("round %d: CPU %6.2f s with the strip off, %6.2f s on (%d s each)\n", round + 1,
            off.back(), on.back(), seconds);
        std::fflush(stdout);
    }
    const double offMedian = support::median(off);
    const double onMedian = support::median(on);
    std::printf("playing %d s, strip off:                 median %6.2f s CPU (%.1f%%)\n", seconds,
        offMedian, 100.0 * offMedian / seconds);
    std::printf("playing %d s, strip on:                  median %6.2f s CPU (%.1f%%)\n", seconds,
        onMedian, 100.0 * onMedian / seconds);
    // No goal: the ratio swings widely on unchanged code. bench/peers.sh holds
    // the budgets, against other players.
    std::printf("ratio on / off:                          %6.2f\n", onMedian / offMedian);
    return 0;
}
