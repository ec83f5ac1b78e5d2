/*
 * Keeps a sliding window of work samples and turns them into a load percentage. Adding and reading
 * both drop expired samples first, under the same mutex, so the queue does not grow without end
 * when nobody asks for the figure.
 */
#include "CpuMeter.h"

#include <ctime>

namespace audio {

namespace {
constexpr auto kWindow = std::chrono::seconds(1);
}

void CpuMeter::add(double busySeconds, double audioSeconds)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    dropOld(now);
    m_samples.push_back({ now, busySeconds, audioSeconds });
}

float CpuMeter::percent()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    dropOld(now);
    double busy = 0;
    double audio = 0;
    for (const Sample &s : m_samples) {
        busy += s.busy;
        audio += s.audio;
    }
    // Divides the sums, so longer samples weigh more: 0.01 s busy for 0.5 s of audio gives 2. An
    // empty window gives 0.
    return audio > 0 ? float(busy / audio * 100.0) : 0.0f;
}

void CpuMeter::dropOld(std::chrono::steady_clock::time_point now)
{
    while (!m_samples.empty() && now - m_samples.front().when > kWindow)
        m_samples.pop_front();
}

CpuMeter &cpuMeter()
{
    // Never destroyed: a decoding thread whose read returns while the process
    // exits may still add to it.
    static CpuMeter *meter = new CpuMeter;
    return *meter;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace audio
