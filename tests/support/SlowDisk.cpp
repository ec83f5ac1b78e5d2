/*
 * Wraps the decoders of new streams so that their reads and seeks stop at a gate a test can close
 * and open. One mutex guards the gate flag, the count of held calls and the last destroying
 * thread. One condition variable announces both a newly held call and an opened gate, so each
 * waiter checks its own predicate.
 */
#include "SlowDisk.h"

#include "Stream.h"

#include <QElapsedTimer>
#include <QThread>

namespace support {

class SlowDisk::Decoder final : public audio::Decoder
{
public:
    Decoder(std::unique_ptr<audio::Decoder> inner, SlowDisk &disk)
        : m_inner(std::move(inner))
        , m_disk(disk)
    {
        m_format = m_inner->format();
        m_length = m_inner->lengthFrames();
        ++m_disk.m_alive;
    }
    ~Decoder() override
    {
        // The thread id is stored before the count drops, so a caller that sees no decoder alive
        // reads the last one's id.
        std::lock_guard lock(m_disk.m_mutex);
        m_disk.m_destroyedOn = std::this_thread::get_id();
        --m_disk.m_alive;
    }

    bool seek(uint64_t frame) override
    {
        m_disk.pass();
        return m_inner->seek(frame);
    }

protected:
    size_t readFrames(float *out, size_t frames) override
    {
        m_disk.pass();
        return m_inner->read(out, frames);
    }

private:
    std::unique_ptr<audio::Decoder> m_inner;
    SlowDisk &m_disk;
};

SlowDisk::Wrapping SlowDisk::wrapNewStreams()
{
    audio::setDecoderWrapper([this](std::unique_ptr<audio::Decoder> decoder) {
        return std::make_unique<Decoder>(std::move(decoder), *this);
    });
    return {};
}

SlowDisk::Wrapping::~Wrapping()
{
    audio::setDecoderWrapper({});
}

void SlowDisk::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

void SlowDisk::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    m_changed.notify_all();
}

void SlowDisk::openAfter(int ms)
{
    {
        std::unique_lock lock(m_mutex);
        // An earlier open() ends this wait; otherwise it runs its full time and the gate is opened
        // here.
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_closed; });
        m_closed = false;
    }
    m_changed.notify_all();
}

bool SlowDisk::waitForHeldReads(int reads, int ms)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(
        lock, std::chrono::milliseconds(ms), [&] { return m_waiting >= reads; });
}

int SlowDisk::heldReads()
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool SlowDisk::drain(int ms)
{
    // A decoder held at the gate cannot finish its call, so the gate opens before the count is
    // watched.
    open();
    QElapsedTimer waited;
    waited.start();
    while (m_alive.load() > 0 && waited.elapsed() < ms)
        QThread::msleep(5);
    return m_alive.load() == 0;
}

std::thread::id SlowDisk::destroyedOn()
{
    std::lock_guard lock(m_mutex);
    return m_destroyedOn;
}

void SlowDisk::pass()
{
    std::unique_lock lock(m_mutex);
    if (!m_closed)
        return;
    // Counted before sleeping so that waitForHeldReads() sees this call. The wait releases the
    // mutex, and the count falls only once this thread has woken.
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_closed; });
    --m_waiting;
}

} // namespace support
