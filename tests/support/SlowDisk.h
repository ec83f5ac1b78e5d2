#pragma once

#include "Decoder.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace support {

// A disk that sleeps on demand, as a USB disk spun down or a lost network
// share: while the gate is closed, every read and seek of a decoder made by
// SlowDisk::wrap() waits until it opens again. Counts the decoders alive and
// notes the thread that destroyed the last one. Outlive every decoder made
// with it (drain() says when they are gone).
class SlowDisk
{
public:
    SlowDisk() = default;
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

    // Streams created until the returned guard ends read through this disk.
    struct Wrapping
    {
        ~Wrapping();
    };
    [[nodiscard]] Wrapping wrapNewStreams();

    void close();
    void open();
    // Opens the gate `ms` after it is called, as a slow disk at last delivers,
    // unless it was opened before; blocks the calling thread (a disk thread of
    // the test's) meanwhile.
    void openAfter(int ms);
    // Waits until `reads` reads or seeks wait at the gate.
    bool waitForHeldReads(int reads, int ms);
    int heldReads();
    // Opens the gate and waits until every decoder made with it is gone.
    bool drain(int ms);

    int alive() const { return m_alive.load(); }
    std::thread::id destroyedOn();

private:
    class Decoder;

    void pass();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_waiting = 0;
    std::atomic<int> m_alive { 0 };
    std::thread::id m_destroyedOn;
};

} // namespace support
