/*
 * Detects moments when the machine stood still: one thread per allowed processor, pinned there at
 * top real-time priority, sleeps in short steps and notes when it wakes far too late. start()
 * launches the threads and waits for their reports, stop() joins them, and stalls() merges what
 * they noted under a shared lock.
 */
#include "StallWatch.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPeriod = std::chrono::milliseconds(2);

} // namespace

void StallWatch::start()
{
    stop();
    {
        std::lock_guard lock(m_lock);
        m_stalls.clear();
    }
    // Set before the threads exist, because watch() reads m_since and m_running.
    m_since = Clock::now();
    m_active = false;
    m_refused = 0;
    m_started = 0;
    m_running = true;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int cpus = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            m_threads.emplace_back([this, cpu] { watch(cpu); });
            ++cpus;
        }
    }
    // Each thread says whether it got its processor and its priority before
    // the watch counts as begun.
    while (m_started < cpus)
        std::this_thread::yield();
    // A single refusal leaves the watch inactive, though threads that were placed keep recording.
    m_active = m_refused == 0;
}

void StallWatch::stop()
{
    // Each thread sees this after its current sleep; the stalls stay readable until the next
    // start().
    m_running = false;
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
}

std::vector<StallWatch::Stall> StallWatch::stalls() const
{
    std::vector<Stall> seen;
    {
        std::lock_guard lock(m_lock);
        seen = m_stalls;
    }
    // A stall of the whole machine is seen on every processor at once: one.
    std::sort(
        seen.begin(), seen.end(), [](const Stall &a, const Stall &b) { return a.atMs < b.atMs; });
    std::vector<Stall> merged;
    // Overlapping or touching stalls join: 30 ms at 100 and 25 ms at 120 become 45 ms at 100 (120
    // + 25 - 100).
    for (const Stall &stall : seen) {
        if (!merged.empty() && stall.atMs <= merged.back().atMs + merged.back().ms)
            merged.back().ms
                = std::max(merged.back().ms, stall.atMs + stall.ms - merged.back().atMs);
        else
            merged.push_back(stall);
    }
    return merged;
}

int64_t StallWatch::stalledMs() const
{
    int64_t ms = 0;
    for (const Stall &stall : stalls())
        ms += stall.ms;
    return ms;
}

void StallWatch::watch(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_param priority {};
    priority.sched_priority = sched_get_priority_max(SCHED_FIFO);
    const bool placed = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0
        && pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    // Counted before m_started, so that start() knows of every refusal once its wait ends.
    if (!placed)
        ++m_refused;
    ++m_started;
    if (!placed)
        return;
    while (m_running) {
        // Taken afresh each round, so one long stall does not make later rounds late too.
        const Clock::time_point due = Clock::now() + kPeriod;
        std::this_thread::sleep_until(due);
        const Clock::time_point woke = Clock::now();
        const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(woke - due);
        if (late.count() > kStallMs) {
            std::lock_guard lock(m_lock);
            m_stalls.push_back(
                { std::chrono::duration_cast<std::chrono::milliseconds>(due - m_since).count(),
                    late.count(), cpu });
        }
    }
}

} // namespace support
