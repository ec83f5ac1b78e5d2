#pragma once

// The engine's load: time spent decoding and preparing audio as a percentage of
// the duration of the audio produced, over about the last second.
// Thread-safe: decoding threads add, the GUI thread reads; neither waits long.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace audio {

class CpuMeter
{
public:
    // busySeconds of work produced audioSeconds of sound.
    void add(double busySeconds, double audioSeconds);
    float percent();

private:
    struct Sample
    {
        std::chrono::steady_clock::time_point when;
        double busy;
        double audio;
    };
    void dropOld(std::chrono::steady_clock::time_point now); // caller holds m_mutex

    std::mutex m_mutex;
    std::deque<Sample> m_samples;
};

CpuMeter &cpuMeter();

// CPU time used so far by the calling thread, in seconds.
double threadCpuSeconds();

} // namespace audio
