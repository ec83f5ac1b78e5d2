// End to end through a real sound server: the engine plays into the null sink
// of a private PulseAudio server or PipeWire session (ZAMVERO_TEST_SOUND_SERVER),
// and what reaches the sink's monitor is recorded with parec and measured.

#include "Bass.h"
#include "SoundServer.h"

#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = SoundServer::kRate;

QString fixture(const QString &name)
{
    return qEnvironmentVariable("ZAMVERO_FIXTURES") + QLatin1Char('/') + name;
}

uint32_t create(const QString &name)
{
    const QByteArray bytes = fixture(name).toUtf8();
    return BASS_StreamCreateFile(0, bytes.constData(), 0, 0, bass::kStreamPrescan);
}

QString describe(const std::vector<float> &x, size_t from, size_t count)
{
    return QString("%1 samples; from %2: amplitude %3, %4 Hz")
        .arg(x.size())
        .arg(from)
        .arg(recorded::amplitude(x, from, count))
        .arg(recorded::frequency(x, from, count));
}

} // namespace

class TestAudioPulse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!m_server.start())
            QSKIP(qPrintable(
                "cannot start a " + m_server.kindName() + " server: " + m_server.error()));
        // The real device, not the no-sound one the suite runs with.
        qunsetenv("ZAMVERO_AUDIO");
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }

    void cleanupTestCase()
    {
        BASS_Free();
        m_server.stop();
        qputenv("ZAMVERO_AUDIO", "none");
    }

    void init() { BASS_SetVolume(100); }

    // 440 Hz at -6 dBFS arrives as 440 Hz at 0.501; volume 50 halves it; pause
    // is silence; resume brings it back.
    void toneVolumeAndPause()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QThread::msleep(200);

        std::vector<float> x = m_server.record(500);
        size_t at = recorded::firstSound(x);
        QVERIFY2(at < size_t(kRate / 20), qPrintable(describe(x, 0, x.size())));
        const size_t span = std::min<size_t>(x.size() - at, kRate * 3 / 10);
        QVERIFY2(span >= size_t(kRate / 5), qPrintable(describe(x, at, span)));
        const double full = recorded::amplitude(x, at, span);
        QVERIFY2(std::abs(recorded::frequency(x, at, span) - 440) < 2,
            qPrintable(describe(x, at, span)));
        QVERIFY2(std::abs(full - 0.501) < 0.015, qPrintable(describe(x, at, span)));

        QCOMPARE(BASS_SetVolume(50), 1);
        QThread::msleep(200); // what the server already held plays out
        x = m_server.record(400);
        at = recorded::firstSound(x);
        QVERIFY2(x.size() - at > size_t(kRate / 5), qPrintable(describe(x, at, x.size())));
        const double half = recorded::amplitude(x, at, x.size() - at);
        QVERIFY2(std::abs(half / full - 0.5) < 0.02, qPrintable(describe(x, at, x.size())));
        QVERIFY2(std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size())));

        QCOMPARE(BASS_ChannelPause(h), 1);
        QThread::msleep(200);
        x = m_server.record(400);
        QVERIFY(x.size() > size_t(kRate / 5));
        QVERIFY2(recorded::rms(x, 0, x.size()) < 1e-4, qPrintable(describe(x, 0, x.size())));

        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QThread::msleep(200);
        x = m_server.record(300);
        at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::amplitude(x, at, x.size() - at) - half) < 0.01,
            qPrintable(describe(x, at, x.size())));
        BASS_StreamFree(h);
    }

    // halves.wav: 440 Hz for 3 s, then 1000 Hz. A seek to 4 s is heard as 1000 Hz
    // at once, and the position says so straight away.
    void seekIsHeard()
    {
        const uint32_t h = create("halves.wav");
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QThread::msleep(300);
        std::vector<float> x = m_server.record(300);
        size_t at = recorded::firstSound(x);
        QVERIFY2(std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size())));

        const uint64_t target = BASS_ChannelSeconds2Bytes(h, 4.0f);
        QCOMPARE(BASS_ChannelSetPosition(h, target), 1);
        QCOMPARE(BASS_ChannelGetPosition(h), target);
        QThread::msleep(150);
        x = m_server.record(300);
        at = recorded::firstSound(x);
        QVERIFY2(std::abs(recorded::frequency(x, at, x.size() - at) - 1000) < 3,
            qPrintable(describe(x, at, x.size())));
        const double position = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h));
        QVERIFY2(position > 4.3 && position < 4.9, qPrintable(QString::number(position)));
        BASS_StreamFree(h);
    }

    // The calling thread sleeps for 2 s without calling the engine: the sound
    // goes on without a gap.
    void stalledCallerLeavesNoGap()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QVERIFY(m_server.startRecording());
        BASS_ChannelPlay(h, 0);
        QThread::msleep(300);
        QThread::sleep(2);
        QThread::msleep(300);
        const std::vector<float> x = m_server.stopRecording();
        BASS_StreamFree(h);

        const size_t start = recorded::firstSound(x);
        QVERIFY2(start < x.size(), qPrintable(describe(x, 0, x.size())));
        // Every 5 ms from the first sound to the end of the recording carries the
        // tone; the last 50 ms are left out, where parec was being stopped.
        const size_t block = kRate / 200;
        size_t sounding = 0;
        for (size_t from = start; from + block + kRate / 20 <= x.size(); from += block) {
            const double a = recorded::amplitude(x, from, block);
            QVERIFY2(a > 0.4,
                qPrintable(QString("gap %1 ms after the start: amplitude %2")
                               .arg((from - start) * 1000 / kRate)
                               .arg(a)));
            sounding += block;
        }
        QVERIFY2(sounding > size_t(kRate * 2.4), qPrintable(QString::number(sounding)));
    }

    // A short file is heard to its last frame, then reported ended.
    void shortFileEndsAfterItsLastFrame()
    {
        const uint32_t h = create("short.wav"); // 0.5 s
        QVERIFY(h != 0);
        QVERIFY(m_server.startRecording());
        QElapsedTimer clock;
        clock.start();
        BASS_ChannelPlay(h, 0);
        while (BASS_ChannelIsActive(h) == bass::kPlaying && clock.elapsed() < 3000)
            QThread::msleep(5);
        const qint64 ended = clock.elapsed();
        QThread::msleep(200);
        const std::vector<float> x = m_server.stopRecording();
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QVERIFY2(ended >= 490 && ended < 800, qPrintable(QString::number(ended)));
        QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
        BASS_StreamFree(h);

        const size_t start = recorded::firstSound(x);
        size_t end = start;
        for (size_t i = start; i < x.size(); ++i)
            if (std::fabs(x[i]) > 0.01f)
                end = i;
        // All 22050 frames arrive (the last quarter period of the sine may be
        // under the threshold).
        QVERIFY2(end - start > 22050 - 30 && end - start <= 22050,
            qPrintable(QString::number(end - start)));
    }

    // Opus at 48 kHz arrives as its tone; NaN and infinity in a float WAV
    // arrive as silence between the tone's samples, never as NaN.
    void otherDecodersAreHeard_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("clicks"); // silenced samples: no clean frequency count
        QTest::newRow("Ogg Opus") << "opus.ogg" << false;
        QTest::newRow("float WAV with NaN and infinity") << "nan.wav" << true;
    }

    void otherDecodersAreHeard()
    {
        QFETCH(QString, file);
        QFETCH(bool, clicks);
        const uint32_t h = create(file);
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QThread::msleep(200);
        const std::vector<float> x = m_server.record(500);
        BASS_StreamFree(h);
        QVERIFY(std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); }));
        const size_t at = recorded::firstSound(x);
        const size_t span = std::min<size_t>(x.size() - std::min(at, x.size()), kRate * 3 / 10);
        QVERIFY2(span >= size_t(kRate / 5), qPrintable(describe(x, 0, x.size())));
        // Played at a wrong rate it would be 479 or 404 Hz; 5 Hz leaves room
        // for a block the server drops on a loaded machine.
        if (!clicks)
            QVERIFY2(std::abs(recorded::frequency(x, at, span) - 440) < 5,
                qPrintable(describe(x, at, span)));
        QVERIFY2(std::abs(recorded::amplitude(x, at, span) - 0.501) < 0.02,
            qPrintable(describe(x, at, span)));
    }

private:
    SoundServer m_server;
};

QTEST_GUILESS_MAIN(TestAudioPulse)
#include "tst_audio_pulse.moc"
