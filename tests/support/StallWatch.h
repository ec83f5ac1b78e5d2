#pragma once

// Notices when this machine stands still. A virtual machine whose host is
// short of time is stopped now and then, one processor at a time, for up to
// about 100 ms; every thread on that processor stops with it, the sound
// server's real-time ones included, and a server that misses its cycles
// replaces them with silence or drops them. No program under test causes
// that, and no program can prevent it, so a test that counts frames allows
// for the stalls seen while it recorded, and for nothing else.
//
// One thread on each processor, at the highest real-time priority, wakes
// every 2 ms; a wake later than kStallMs means that processor ran nothing
// for that long. Without the right to real-time priority a late wake means
// only a busy processor, which the tests must ride out: then the watch sees
// nothing (active() is false).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace support {

class StallWatch
{
public:
    static constexpr int kStallMs = 10;

    struct Stall
    {
        int64_t atMs = 0; // from start()
        int64_t ms = 0; // how long the processor ran nothing
        int cpu = 0;
    };

    StallWatch() = default;
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;
    ~StallWatch() { stop(); }

    // Forgets the stalls seen so far and watches from now on.
    void start();
    void stop();
    // Whether the watch got real-time priority on every processor.
    bool active() const { return m_active; }
    // The stalls seen between start() and stop() (or now), in their order;
    // those of several processors at once count as one.
    std::vector<Stall> stalls() const;
    // Their milliseconds in all.
    int64_t stalledMs() const;

private:
    void watch(int cpu);

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_running { false };
    std::atomic<int> m_refused { 0 };
    std::atomic<int> m_started { 0 };
    bool m_active = false;
    std::chrono::steady_clock::time_point m_since;
    mutable std::mutex m_lock;
    std::vector<Stall> m_stalls;
};

} // namespace support
