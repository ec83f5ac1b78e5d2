// Playback on the "no sound" device: real time, pause, seek, end, level,
// spectrum, volume, load, and start-up without a sound server.

#include "Bass.h"
#include "EngineSupport.h"
#include "SlowDisk.h"
#include "Spectrum.h"
#include "Stream.h"
#include "Tools.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using support::fixture;

uint32_t create(const QString &name)
{
    return support::createFixtureStream(name);
}

using support::positionSeconds;
using support::waitHeard;
using support::waitStopped;

// Bytes of `h` that can have been heard in `ms` milliseconds of the wall
// clock, and a few more for the frame the clock's rounding may add.
uint64_t bytesIn(uint32_t h, qint64 ms)
{
    return BASS_ChannelSeconds2Bytes(h, float(ms) / 1000.0f + 0.005f);
}

} // namespace

class TestAudioPlayback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(qgetenv("ZAMVERO_AUDIO"), QByteArray("none"));
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }
    void cleanupTestCase() { BASS_Free(); }
    void init() { BASS_SetVolume(100); }
    // A failed check leaves its stream behind; a fresh engine for every test.
    void cleanup()
    {
        BASS_Free();
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }

    void positionFollowsTheClock()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped); // created, not started
        QCOMPARE(BASS_ChannelGetPosition(h), 0u);
        // The clock starts first: no more can have been heard than it shows.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        // The calling thread is stalled for a second: playback goes on alone,
        // well past the 50 ms the output queues (how closely it keeps up with
        // the clock is bench_audio_clock's figure).
        QThread::msleep(1000);
        const double heard = positionSeconds(h);
        const double elapsed = clock.elapsed() / 1000.0;
        QVERIFY2(heard > 0.1 && heard <= elapsed + 0.01,
            qPrintable(QString("heard %1 s after %2 s").arg(heard).arg(elapsed)));
        // Positions are whole 16-bit frames (mono: two bytes).
        QCOMPARE(BASS_ChannelGetPosition(h) % 2, 0u);
        BASS_StreamFree(h);
    }

    void pauseHoldsThePosition()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.3));
        QCOMPARE(BASS_ChannelPause(h), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPaused);
        const uint64_t held = BASS_ChannelGetPosition(h);
        QThread::msleep(300);
        QCOMPARE(BASS_ChannelGetPosition(h), held);
        QCOMPARE(BASS_ChannelGetLevel(h), 0u);
        float fft[1024];
        QCOMPARE(BASS_ChannelGetData(h, fft, bass::kDataFft2048), 0u);
        QCOMPARE(BASS_ChannelPause(h), 0); // not playing
        // Resume carries on from the same place: never before it, and never
        // further on than the time since the resume.
        QElapsedTimer resumed;
        resumed.start();
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        const uint64_t justAfter = BASS_ChannelGetPosition(h);
        QVERIFY(justAfter >= held && justAfter - held <= bytesIn(h, resumed.elapsed()));
        QVERIFY(waitHeard(h, BASS_ChannelBytes2Seconds(h, held) + 0.1));
        // Stop halts, without ending the stream's life.
        QCOMPARE(BASS_ChannelStop(h), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        BASS_StreamFree(h);
    }

    void seekLandsOnTheFrame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("seconds");
        QTest::newRow("WAV") << "halves.wav" << 4.0;
        QTest::newRow("MP3") << "long245.mp3" << 200.5;
        QTest::newRow("Ogg") << "vorbis.ogg" << 1.25;
    }

    void seekLandsOnTheFrame()
    {
        QFETCH(QString, file);
        QFETCH(double, seconds);
        const uint32_t h = create(file);
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.1));
        const uint64_t target = BASS_ChannelSeconds2Bytes(h, float(seconds));
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        QCOMPARE(BASS_ChannelSetPosition(h, target), 1);
        // At once: the position starts from the target. The output may already
        // have played a moment of the new place, never more than the time since
        // the seek was asked for.
        const uint64_t justAfter = BASS_ChannelGetPosition(h);
        const uint64_t allowed = bytesIn(h, sinceSeek.elapsed());
        QVERIFY2(justAfter >= target && justAfter - target <= allowed,
            qPrintable(QString("%1 for %2, %3 allowed").arg(justAfter).arg(target).arg(allowed)));
        // It plays on from there, and no faster than the clock.
        QVERIFY(waitHeard(h, seconds + 0.1));
        const double at = positionSeconds(h);
        const double most = seconds + sinceSeek.elapsed() / 1000.0 + 0.01;
        QVERIFY2(at >= seconds + 0.1 && at <= most,
            qPrintable(QString("%1, at most %2").arg(at).arg(most)));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        // Beyond the end is refused and changes nothing.
        QCOMPARE(BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h) + 4), 0);
        QVERIFY(positionSeconds(h) >= at);
        BASS_StreamFree(h);
    }

    void theEndStopsAndPlayStartsOver()
    {
        const uint32_t h = create("short.wav"); // 0.5 s
        QVERIFY(h != 0);
        QElapsedTimer clock;
        clock.start();
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        // Ended once the last frame was heard, not when decoding got there.
        QVERIFY2(clock.elapsed() >= 480, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
        QCOMPARE(BASS_ChannelPause(h), 0);
        // Play on an ended stream starts it again from the beginning.
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        QVERIFY(positionSeconds(h) < 0.1);
        BASS_StreamFree(h);
    }

    // Played again after its end, a stream runs through to its end once more:
    // the position goes from the start to the length, the level shows the tone
    // on the way, and it ends again. Twice, since the second end leaves the
    // output as the first did.
    void endedStreamPlaysThroughAgain()
    {
        const uint32_t h = create("short.wav"); // 0.5 s of 440 Hz at -6 dBFS
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        const auto waitEnded = [h] {
            QElapsedTimer clock;
            clock.start();
            while (BASS_ChannelIsActive(h) == bass::kPlaying && clock.elapsed() < 10000)
                QThread::msleep(5);
            return BASS_ChannelIsActive(h) == bass::kStopped;
        };
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(waitEnded());
        for (int again = 1; again <= 2; ++again) {
            QCOMPARE(BASS_ChannelPlay(h, 0), 1);
            QVERIFY(positionSeconds(h) < 0.1);
            waitHeard(h, 0.1);
            const uint32_t level = BASS_ChannelGetLevel(h);
            const double heard = positionSeconds(h);
            QVERIFY2(heard >= 0.1, qPrintable(QString::number(heard)));
            // -6 dBFS is 16423 of 32768 on each side.
            QVERIFY2(
                std::abs(int(level & 0xffff) - 16423) < 500, qPrintable(QString::number(level)));
            QVERIFY(waitEnded());
            QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
        }
    }

    void seekToTheEndEnds()
    {
        const uint32_t h = create("pcm16.wav");
        BASS_ChannelPlay(h, 0);
        QCOMPARE(BASS_ChannelSetPosition(h, BASS_ChannelGetLength(h)), 1);
        QVERIFY(waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        BASS_StreamFree(h);
    }

    void emptyStreamEndsAtOnce()
    {
        const uint32_t h = create("empty.wav");
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelGetLength(h), 0u);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QCOMPARE(BASS_ChannelGetLevel(h), 0u);
        BASS_StreamFree(h);
    }

    void truncatedFilesEndEarly()
    {
        const uint32_t h = create("trunc.wav"); // about 0.23 s of sound
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        BASS_StreamFree(h);
    }

    void level_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // -6 dBFS is an amplitude of 0.501: 16423 of 32768.
        QTest::newRow("stereo -6 dBFS") << "sine6db.wav" << 16423 << 16423;
        QTest::newRow("mono shows in both") << "sine6db_mono.wav" << 16423 << 16423;
        QTest::newRow("left only") << "leftonly.wav" << 16423 << 0;
        // Quad (FL FR BL BR): channels 1 and 3 on the left, 2 and 4 on the right.
        QTest::newRow("four channels") << "quad.wav" << 16423 << 8212;
        // Centre and LFE show on both meters, side left on the left alone.
        QTest::newRow("5.1 centre only") << "centre51.wav" << 16423 << 16423;
        QTest::newRow("5.1 LFE only") << "lfe51.wav" << 16423 << 16423;
        QTest::newRow("7.1 side left only") << "sideleft71.wav" << 16423 << 0;
        QTest::newRow("440 Hz stereo") << "pcm16.wav" << 16423 << 16423;
        QTest::newRow("float WAV") << "float.wav" << 16423 << 16423;
        // NaN and infinity are silence, not a full-scale or NaN level.
        QTest::newRow("float WAV with NaN and infinity") << "nan.wav" << 16423 << 16423;
    }

    void level()
    {
        QFETCH(QString, file);
        QFETCH(int, left);
        QFETCH(int, right);
        const uint32_t h = create(file);
        QVERIFY(h != 0);
        // Taken before the volume: a quiet engine still shows the file's level.
        BASS_SetVolume(20);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.2));
        const uint32_t word = BASS_ChannelGetLevel(h);
        const int l = int(word & 0xffff);
        const int r = int(word >> 16);
        const int tolerance = 16423 / 50 + 2; // 2 %: codecs may round the peak
        QVERIFY2(std::abs(l - left) <= tolerance, qPrintable(QString::number(l)));
        QVERIFY2(std::abs(r - right) <= tolerance, qPrintable(QString::number(r)));
        BASS_StreamFree(h);
    }

    void spectrumPeakOfA440Tone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("bin"); // 440 Hz / (rate / 2048)
        QTest::addColumn<uint>("usedBytes"); // 2048 16-bit frames
        QTest::addColumn<float>("floor"); // far from the tone, at bin 100
        QTest::newRow("WAV") << "tone440.wav" << 20 << 2048u * 2 << 0.001f;
        QTest::newRow("Ogg Opus at 48 kHz") << "opus.ogg" << 19 << 2048u * 4 << 0.001f;
        // The silenced samples are clicks: some noise, never NaN.
        QTest::newRow("float WAV with NaN and infinity") << "nan.wav" << 20 << 2048u * 4 << 0.01f;
    }

    void spectrumPeakOfA440Tone()
    {
        QFETCH(QString, file);
        QFETCH(int, bin);
        QFETCH(uint, usedBytes);
        QFETCH(float, floor);
        const uint32_t h = create(file);
        QVERIFY(h != 0);
        std::vector<float> fft(4096, -1.0f);
        QCOMPARE(BASS_ChannelGetData(h, fft.data(), bass::kDataFft2048), 0u); // not playing
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.2));
        QCOMPARE(BASS_ChannelGetData(h, fft.data(), bass::kDataFft2048), usedBytes);
        QVERIFY(
            std::all_of(fft.begin(), fft.begin() + 1024, [](float v) { return std::isfinite(v); }));
        const auto peak = std::max_element(fft.begin(), fft.begin() + 1024) - fft.begin();
        QCOMPARE(int(peak), bin);
        // -6 dBFS, off a bin's centre with a Hann window: about 0.2 of a full 0.5.
        QVERIFY2(fft[bin] > 0.18f && fft[bin] < 0.26f, qPrintable(QString::number(fft[bin])));
        QVERIFY2(fft[100] < floor, qPrintable(QString::number(fft[100])));
        // Only the first 1024 values are written.
        QCOMPARE(fft[1024], -1.0f);
        BASS_StreamFree(h);
    }

    // Two files of different rates joined into one play for at least the
    // length reported, and end there (how soon after it the end is reported is
    // bench_audio_clock's figure).
    void joinedRatesPlayTheirLength()
    {
        const uint32_t h = create("joined.mp3");
        QVERIFY(h != 0);
        const uint64_t length = BASS_ChannelGetLength(h);
        const double seconds = BASS_ChannelBytes2Seconds(h, length);
        QElapsedTimer clock;
        clock.start();
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QCOMPARE(BASS_ChannelGetPosition(h), length);
        QVERIFY2(clock.elapsed() >= seconds * 1000 - 20,
            qPrintable(QString("%1 ms for %2 s").arg(clock.elapsed()).arg(seconds)));
        BASS_StreamFree(h);
    }

    void spectrumScale()
    {
        // A full-scale sine on the centre of bin 64 gives about 0.5 there.
        std::vector<float> samples(audio::Spectrum::kSize);
        for (int n = 0; n < audio::Spectrum::kSize; ++n)
            samples[n] = float(std::sin(2 * std::numbers::pi * 64 * n / audio::Spectrum::kSize));
        std::vector<float> magnitudes(audio::Spectrum::kBins);
        audio::Spectrum spectrum;
        spectrum.compute(samples.data(), magnitudes.data());
        QVERIFY(std::abs(magnitudes[64] - 0.5f) < 0.005f);
        QVERIFY(std::abs(magnitudes[63] - 0.25f) < 0.005f); // Hann's neighbours
        QVERIFY(magnitudes[10] < 1e-4f);
        QVERIFY(magnitudes[300] < 1e-4f);
    }

    void volume()
    {
        QCOMPARE(BASS_GetVolume(), 100u);
        QCOMPARE(BASS_SetVolume(73), 1);
        QCOMPARE(BASS_GetVolume(), 73u);
        QCOMPARE(BASS_SetVolume(101), 0);
        QCOMPARE(BASS_GetVolume(), 73u);
        QCOMPARE(BASS_SetVolume(0), 1);
        QCOMPARE(BASS_GetVolume(), 0u);
    }

    void cpuLoadWhileDecoding()
    {
        const uint32_t h = create("cbr.mp3");
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.3));
        QTRY_VERIFY_WITH_TIMEOUT(BASS_GetCPU() > 0.0f, support::kStreamDeadlineMs);
        QVERIFY2(BASS_GetCPU() < 100.0f, qPrintable(QString::number(BASS_GetCPU())));
        BASS_StreamFree(h);
        // Smoothed over about a second: it falls back to 0 once nothing decodes.
        QTRY_COMPARE_WITH_TIMEOUT(BASS_GetCPU(), 0.0f, support::kStreamDeadlineMs);
    }

    // While the decoding thread hangs in a read, every call of the program
    // returns without waiting for it, freeing the stream and the engine
    // included: the reads are still held when the calls are done. Once the
    // reads return, the decoders are freed on the decoding threads. (How
    // quickly the calls return is bench_audio_stopfree's figure.)
    void nothingWaitsOnAHangingRead()
    {
        support::SlowDisk gate;
        std::thread disk;
        // Whatever fails, no decoding thread is left waiting on a gate that goes.
        const auto drainAtExit = qScopeGuard([&] {
            gate.drain(support::kStreamDeadlineMs);
            if (disk.joinable())
                disk.join();
        });
        uint32_t h = 0;
        uint32_t other = 0;
        {
            const auto wrapping = gate.wrapNewStreams();
            h = create("tone440.wav");
            other = create("halves.wav");
        }
        QVERIFY(h != 0 && other != 0);
        QCOMPARE(gate.alive(), 2);
        BASS_ChannelPlay(h, 0);
        QVERIFY(waitHeard(h, 0.2));
        // Reads hang from now on until the test opens the gate. The disk wakes
        // by itself much later, so that an engine that waits for the read
        // fails the checks below instead of hanging the test.
        gate.close();
        disk = std::thread([&gate] { gate.openAfter(4 * support::kStreamDeadlineMs); });
        // The decoder tops up every tenth of a second.
        QVERIFY(gate.waitForHeldReads(1, support::kStreamDeadlineMs));

        float fft[1024];
        BASS_ChannelGetData(h, fft, bass::kDataFft2048);
        BASS_ChannelGetLevel(h);
        QCOMPARE(BASS_ChannelPause(h), 1);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QCOMPARE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 5.0f)), 1);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        QCOMPARE(BASS_ChannelStop(h), 1);
        QCOMPARE(BASS_StreamFree(h), 1);
        QCOMPARE(gate.heldReads(), 1); // the calls did not wait for it
        // The other stream hangs in the seek that its move asks for; the engine
        // goes away meanwhile.
        QCOMPARE(BASS_ChannelPlay(other, 0), 1);
        QCOMPARE(BASS_ChannelSetPosition(other, BASS_ChannelSeconds2Bytes(other, 4.0f)), 1);
        QVERIFY(gate.waitForHeldReads(2, support::kStreamDeadlineMs));
        QCOMPARE(BASS_ChannelStop(other), 1);
        QCOMPARE(BASS_StreamFree(other), 1);
        BASS_Free();
        QCOMPARE(gate.heldReads(), 2); // nor did these
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped); // freed
        QCOMPARE(gate.alive(), 2); // both still held in their reads

        // The disk wakes up: both decoders are freed, off this thread.
        QVERIFY(gate.drain(support::kStreamDeadlineMs));
        QVERIFY(gate.destroyedOn() != std::this_thread::get_id());
    }

    void initFailsWithoutAServer()
    {
        BASS_Free();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("PULSE_SERVER", ("unix:" + dir.filePath("nobody-listens")).toUtf8());
        qunsetenv("ZAMVERO_AUDIO");
        QElapsedTimer clock;
        clock.start();
        const int ok = BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr);
        const qint64 took = clock.elapsed();
        qputenv("ZAMVERO_AUDIO", "none");
        qunsetenv("PULSE_SERVER");
        QCOMPARE(ok, 0);
        QVERIFY2(took < 3000, qPrintable(QString::number(took))); // never hangs
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }

    // A server that takes the connection but never answers: start-up waits
    // for it about two seconds, then gives up instead of hanging (how close to
    // two seconds is bench_audio_clock's figure). The same for a PipeWire
    // daemon, chosen by hand or found by its socket; a silent one found so
    // is not followed by a wait on the pulse server too.
    void initGivesUpOnASilentServer_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("pulse");
        QTest::addColumn<bool>("pipeWire");
        QTest::addColumn<int>("attempts");
        QTest::newRow("pulse, found") << QByteArray() << true << false << 3;
        QTest::newRow("pipewire, by hand") << QByteArray("pipewire") << false << true << 3;
        QTest::newRow("pipewire, found") << QByteArray() << true << true << 1;
    }

    void initGivesUpOnASilentServer()
    {
        QFETCH(QByteArray, output);
        QFETCH(bool, pulse);
        QFETCH(bool, pipeWire);
        QFETCH(int, attempts);
        BASS_Free();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = dir.filePath("silent").toUtf8();
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        QCOMPARE(listen(fd, 8), 0); // the kernel completes connections; nobody replies

        // A PipeWire daemon is looked for only where PIPEWIRE_REMOTE says.
        if (pulse)
            qputenv("PULSE_SERVER", "unix:" + path);
        qputenv("PIPEWIRE_REMOTE", pipeWire ? path : dir.filePath("none").toUtf8());
        if (output.isEmpty())
            qunsetenv("ZAMVERO_AUDIO");
        else
            qputenv("ZAMVERO_AUDIO", output);
        // Every time: a deadline missed by a hair would wait for ever.
        QList<qint64> took;
        int ok = 0;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            QElapsedTimer clock;
            clock.start();
            ok |= BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr);
            took << clock.elapsed();
        }
        qputenv("ZAMVERO_AUDIO", "none");
        qunsetenv("PULSE_SERVER");
        qunsetenv("PIPEWIRE_REMOTE");
        close(fd);
        QCOMPARE(ok, 0);
        for (qint64 ms : took)
            QVERIFY2(
                ms >= 1500 && ms < support::kStreamDeadlineMs, qPrintable(QString::number(ms)));
        QCOMPARE(BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr), 1);
    }
};

QTEST_GUILESS_MAIN(TestAudioPlayback)
#include "tst_audio_playback.moc"
