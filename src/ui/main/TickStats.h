#pragma once

#include <QElapsedTimer>

// The monitor's tick as the playback benchmark measures it in the running
// program (bench/playback/run_bench.sh): with ZAMVERO_TICK_STATS set in the
// environment every tick is timed, and the statistics go to standard error
// when the program ends. Off by default; when off, a tick costs one test of a
// flag.
namespace tickstats {

// True when ZAMVERO_TICK_STATS was set at start.
bool enabled();

// Notes one tick's time.
void add(qint64 nanoseconds, bool playing);

// Times the tick it lives in; `playing` says which kind it was.
class Tick
{
public:
    Tick()
    {
        if (enabled())
            m_clock.start();
    }
    ~Tick()
    {
        if (m_clock.isValid())
            add(m_clock.nsecsElapsed(), playing);
    }
    Tick(const Tick &) = delete;
    Tick &operator=(const Tick &) = delete;

    bool playing = false;

private:
    QElapsedTimer m_clock;
};

} // namespace tickstats
