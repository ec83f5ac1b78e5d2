/*
 * Creates fixture streams, restarts the engine on a chosen server, and polls a stream's position
 * or state every 5 ms until a condition holds or a deadline passes.
 */
#include "EngineSupport.h"

#include "Bass.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QElapsedTimer>
#include <QThread>

namespace support {

uint32_t createFixtureStream(const QString &name)
{
    const QByteArray path = fixture(name).toUtf8();
    return BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
}

double positionSeconds(uint32_t handle)
{
    return BASS_ChannelBytes2Seconds(handle, BASS_ChannelGetPosition(handle));
}

bool useServer(SoundServer &server)
{
    // The running engine is freed first, and BASS_Init comes last, once the server has been
    // chosen.
    BASS_Free();
    server.useFromHere();
    return BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr) == 1;
}

bool waitHeard(uint32_t handle, double seconds, int deadlineMs)
{
    QElapsedTimer waited;
    waited.start();
    // The position is tested before the deadline, so one already reached succeeds even with a
    // deadline of 0.
    while (positionSeconds(handle) < seconds) {
        if (waited.elapsed() > deadlineMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool waitStopped(uint32_t handle, int deadlineMs)
{
    QElapsedTimer waited;
    waited.start();
    while (BASS_ChannelIsActive(handle) == bass::kPlaying) {
        if (waited.elapsed() > deadlineMs)
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace support
