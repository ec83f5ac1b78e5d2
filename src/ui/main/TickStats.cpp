#include "TickStats.h"

#include <QtGlobal>

#include <algorithm>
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

    void add(qint64 nanoseconds, bool playing)
    {
        std::vector<uint32_t> &samples = playing ? m_playing : m_idle;
        if (samples.size() < kMaxSamples)
            samples.push_back(uint32_t(std::min<qint64>(nanoseconds, UINT32_MAX)));
    }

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

    Counters()
        : m_enabled(qEnvironmentVariableIsSet("ZAMVERO_TICK_STATS"))
    {
        if (m_enabled) {
            m_playing.reserve(1 << 16);
            m_idle.reserve(1 << 16);
        }
    }

    static void print(const char *kind, std::vector<uint32_t> &samples)
    {
        if (samples.empty()) {
            std::fprintf(stderr, "zamvero tick stats: %s ticks 0\n", kind);
            return;
        }
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) { return samples[size_t(q * double(samples.size() - 1))]; };
        std::fprintf(stderr,
            "zamvero tick stats: %s ticks %zu median_us %.2f p90_us %.2f p99_us %.2f "
            "max_us %.2f\n",
            kind, samples.size(), at(0.5) / 1000.0, at(0.9) / 1000.0, at(0.99) / 1000.0,
            samples.back() / 1000.0);
        std::fflush(stderr);
    }

    bool m_enabled;
    std::vector<uint32_t> m_playing;
    std::vector<uint32_t> m_idle;
};

} // namespace

bool tickstats::enabled()
{
    return Counters::instance().enabled();
}

void tickstats::add(qint64 nanoseconds, bool playing)
{
    Counters::instance().add(nanoseconds, playing);
}
