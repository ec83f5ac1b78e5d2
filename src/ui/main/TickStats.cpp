#include "TickStats.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// The ticks noted, printed when the program ends.
class Counters
{
public:
    static Counters &instance()
    {
        static Counters stats;
        return stats;
    }

    bool enabled() const { return m_enabled; }

    void add(const qint64 (&nanoseconds)[tickstats::kParts], bool playing)
    {
        Kind &kind = playing ? m_playing : m_idle;
        if (kind.total.size() >= kMaxSamples)
            return;
        qint64 total = 0;
        for (int p = 0; p < tickstats::kParts; ++p) {
            kind.parts[size_t(p)].push_back(clamped(nanoseconds[p]));
            total += nanoseconds[p];
        }
        kind.total.push_back(clamped(total));
    }

    // Painting time of synchronous repaints so far (GUI thread only).
    qint64 painting = 0;

    ~Counters()
    {
        if (!m_enabled)
            return;
        print("playing", m_playing);
        print("idle", m_idle);
    }

private:
    // About an hour of ticks of each kind; later ticks are not counted.
    static constexpr size_t kMaxSamples = 1 << 20;

    struct Kind
    {
        std::vector<uint32_t> total;
        std::array<std::vector<uint32_t>, tickstats::kParts> parts;
    };

    static uint32_t clamped(qint64 ns) { return uint32_t(std::clamp<qint64>(ns, 0, UINT32_MAX)); }

    Counters()
        : m_enabled(qEnvironmentVariableIsSet("ZAMVERO_TICK_STATS"))
    {
        if (m_enabled) {
            for (Kind *kind : { &m_playing, &m_idle }) {
                kind->total.reserve(1 << 16);
                for (auto &part : kind->parts)
                    part.reserve(1 << 16);
            }
        }
    }

    // Mean and median of one series, in microseconds.
    static void summary(std::vector<uint32_t> &samples, double &mean, double &median)
    {
        double sum = 0;
        for (uint32_t s : samples)
            sum += s;
        mean = sum / double(samples.size()) / 1000.0;
        std::sort(samples.begin(), samples.end());
        median = samples[samples.size() / 2] / 1000.0;
    }

    static void print(const char *name, Kind &kind)
    {
        if (kind.total.empty()) {
            std::fprintf(stderr, "zamvero tick stats: %s ticks 0\n", name);
            return;
        }
        // The means add up to the tick's mean; CPU time is their sum.
        double mean[tickstats::kParts];
        double median[tickstats::kParts];
        for (int p = 0; p < tickstats::kParts; ++p)
            summary(kind.parts[size_t(p)], mean[p], median[p]);
        std::vector<uint32_t> &total = kind.total;
        double totalMean = 0;
        double totalMedian = 0;
        summary(total, totalMean, totalMedian);
        auto at = [&](double q) { return total[size_t(q * double(total.size() - 1))] / 1000.0; };
        std::fprintf(stderr,
            "zamvero tick stats: %s ticks %zu median_us %.2f p90_us %.2f p99_us %.2f "
            "max_us %.2f mean_us %.2f monitor_mean_us %.2f layout_mean_us %.2f "
            "painting_mean_us %.2f monitor_median_us %.2f layout_median_us %.2f "
            "painting_median_us %.2f\n",
            name, total.size(), totalMedian, at(0.9), at(0.99), total.back() / 1000.0, totalMean,
            mean[tickstats::Monitor], mean[tickstats::Layout], mean[tickstats::Painting],
            median[tickstats::Monitor], median[tickstats::Layout], median[tickstats::Painting]);
        std::fflush(stderr);
    }

    bool m_enabled;
    Kind m_playing;
    Kind m_idle;
};

} // namespace

bool tickstats::enabled()
{
    return Counters::instance().enabled();
}

void tickstats::add(const qint64 (&nanoseconds)[kParts], bool playing)
{
    Counters::instance().add(nanoseconds, playing);
}

tickstats::Tick::Tick()
{
    if (enabled()) {
        m_paintingBefore = Counters::instance().painting;
        m_clock.start();
    }
}

tickstats::Tick::~Tick()
{
    if (!m_clock.isValid())
        return;
    Counters &counters = Counters::instance();
    const qint64 synchronousPainting = counters.painting - m_paintingBefore;
    qint64 parts[kParts] = {};
    parts[Monitor] = m_clock.nsecsElapsed() - synchronousPainting;
    // What the tick left for the event loop, run here so that it is counted
    // with the tick that caused it: first the layout requests (a layout may
    // ask for repaints), then the repaints of the window.
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    parts[Layout] = clock.nsecsElapsed();
    clock.restart();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    parts[Painting] = clock.nsecsElapsed() + synchronousPainting;
    add(parts, playing);
}

tickstats::PaintingScope::PaintingScope()
{
    if (enabled())
        m_clock.start();
}

tickstats::PaintingScope::~PaintingScope()
{
    if (m_clock.isValid())
        Counters::instance().painting += m_clock.nsecsElapsed();
}
