#pragma once

#include <QElapsedTimer>

// The monitor's tick as the playback benchmark measures it in the running
// program (bench/playback/run_bench.sh): with ZAMVERO_TICK_STATS set in the
// environment every tick is timed, split into three parts, and the statistics
// go to standard error when the program ends:
//   monitor   the tick's own work (engine queries, values set, the spectrum
//             column written into its picture)
//   layout    the layout requests the tick left behind, run at its end
//   painting  the repaints it asked for, run at its end, and the synchronous
//             repaints inside it
// Off by default; when off, a tick costs one test of a flag and runs its
// layout and painting wherever the event loop runs them.
namespace tickstats {

enum Part { Monitor, Layout, Painting, kParts };

// True when ZAMVERO_TICK_STATS was set at start.
bool enabled();

// Notes one tick's time, part by part, in nanoseconds.
void add(const qint64 (&nanoseconds)[kParts], bool playing);

// Times the tick it lives in; `playing` says which kind it was. When it ends
// it runs the layout and the painting that the tick asked for and times them.
class Tick
{
public:
    Tick();
    ~Tick();
    Tick(const Tick &) = delete;
    Tick &operator=(const Tick &) = delete;

    bool playing = false;

private:
    QElapsedTimer m_clock;
    qint64 m_paintingBefore = 0;
};

// Marks a synchronous repaint inside a tick: its time counts as painting,
// not as the monitor's own work.
class PaintingScope
{
public:
    PaintingScope();
    ~PaintingScope();
    PaintingScope(const PaintingScope &) = delete;
    PaintingScope &operator=(const PaintingScope &) = delete;

private:
    QElapsedTimer m_clock;
};

} // namespace tickstats
