// End to end through a real sound server: the engine plays into the null sink
// of a private PulseAudio server or PipeWire session (ZAMVERO_TEST_SOUND_SERVER),
// and what reaches the sink's monitor is recorded with parec and measured.

#include "Bass.h"
#include "EngineSupport.h"
#include "SlowDisk.h"
#include "SoundServer.h"
#include "Stream.h"
#include "Tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = SoundServer::kRate;
// Seconds the server's estimate of the heard position may lead the wall clock.
constexpr double kServerClockSlack = 0.05;

using support::fixture;

uint32_t create(const QString &name)
{
    return support::createFixtureStream(name);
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
        // The real device of the server's kind, not the no-sound one the
        // suite runs with.
        m_server.useFromHere();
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
    // at once, and the position says so straight away: from the target, and
    // never further on than the time since the seek.
    void seekIsHeard()
    {
        const uint32_t h = create("halves.wav");
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(support::waitHeard(h, 0.3));
        std::vector<float> x = m_server.record(300);
        size_t at = recorded::firstSound(x);
        QVERIFY2(std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size())));

        const uint64_t target = BASS_ChannelSeconds2Bytes(h, 4.0f);
        QElapsedTimer sinceSeek;
        sinceSeek.start();
        QCOMPARE(BASS_ChannelSetPosition(h, target), 1);
        const uint64_t justAfter = BASS_ChannelGetPosition(h);
        // The heard position is the server's estimate, which may run a few
        // milliseconds ahead of this process's clock.
        const uint64_t allowed = BASS_ChannelSeconds2Bytes(
            h, float(sinceSeek.elapsed()) / 1000.0f + float(kServerClockSlack));
        QVERIFY2(justAfter >= target && justAfter - target <= allowed,
            qPrintable(QString("%1 for %2, %3 allowed").arg(justAfter).arg(target).arg(allowed)));
        QVERIFY(support::waitHeard(h, 4.15));
        x = m_server.record(300);
        at = recorded::firstSound(x);
        QVERIFY2(std::abs(recorded::frequency(x, at, x.size() - at) - 1000) < 3,
            qPrintable(describe(x, at, x.size())));
        // The position counts what the sink has played of the new place (the
        // recording holds some of it, a few milliseconds of latency aside), and
        // no more than the clock allows.
        const double position = support::positionSeconds(h);
        const double least = 4.0 + double(x.size() - at) / kRate - 0.05;
        const double most = 4.0 + sinceSeek.elapsed() / 1000.0 + kServerClockSlack;
        QVERIFY2(position >= least && position <= most,
            qPrintable(QString("%1, between %2 and %3").arg(position).arg(least).arg(most)));
        BASS_StreamFree(h);
    }

    // The calling thread sleeps for 2 s without calling the engine: the sound
    // goes on. An engine that needed the caller would fall silent once its
    // half second of decoded frames ran out, for 1.5 s; a gap where a busy
    // machine let the server run dry lasts some milliseconds (counted by
    // bench_audio_gaps), and the whole tone is still heard.
    void stalledCallerLeavesNoGap()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QVERIFY(m_server.startRecording());
        BASS_ChannelPlay(h, 0);
        QThread::msleep(300);
        QThread::sleep(2);
        QVERIFY(m_server.waitRecordedPast(300));
        const std::vector<float> x = m_server.stopRecording();
        BASS_StreamFree(h);

        const size_t start = recorded::firstSound(x);
        QVERIFY2(start < x.size(), qPrintable(describe(x, 0, x.size())));
        // Every 5 ms from the first sound to the end of the recording, the
        // last 50 ms left out, where parec was being stopped: the longest run
        // of silent blocks, and how many carry the tone.
        const size_t block = kRate / 200;
        size_t sounding = 0;
        size_t silent = 0;
        size_t longest = 0;
        for (size_t from = start; from + block + kRate / 20 <= x.size(); from += block) {
            // Every sample counts here, silent ones included.
            const double a = recorded::rms(x, from, block) * std::sqrt(2.0);
            if (a > 0.4) {
                sounding += block;
                silent = 0;
            } else {
                silent += block;
                longest = std::max(longest, silent);
            }
        }
        const QString what = QString("%1 frames sound, the longest gap %2 ms")
                                 .arg(sounding)
                                 .arg(longest * 1000 / kRate)
            + m_server.stallNote();
        QVERIFY2(longest < size_t(kRate / 4), qPrintable(what));
        // Less only by what the machine's stalls cost (see StallWatch).
        QVERIFY2(sounding + m_server.stallFrames() > size_t(kRate * 2.4), qPrintable(what));
        if (longest > 0)
            qInfo("%s", qPrintable(what));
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
        QVERIFY(support::waitStopped(h));
        const qint64 ended = clock.elapsed();
        QVERIFY(m_server.waitRecordedPast(200));
        const std::vector<float> x = m_server.stopRecording();
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        // Not before the last frame can have been heard (how soon after is
        // bench_audio_clock's figure). A server that missed cycles while the
        // machine stood still runs the next ones back to back, and so ends
        // the file early by as much.
        QVERIFY2(ended + m_server.stalledMs() >= 490,
            qPrintable(QString::number(ended) + m_server.stallNote()));
        QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
        BASS_StreamFree(h);

        // All 22050 frames arrive (the last quarter period of the sine may be
        // under the threshold); an underrun under load may split them, never
        // lose any. Only cycles that the server missed while the machine stood
        // still may be lost (see StallWatch).
        const recorded::Sounding heard = recorded::sounding(x);
        const QString what = QString("sound from %1 to %2, %3 frames in %4 gaps")
                                 .arg(heard.first)
                                 .arg(heard.last)
                                 .arg(heard.frames)
                                 .arg(heard.gaps)
            + m_server.stallNote();
        QVERIFY2(heard.frames + m_server.stallFrames() > 22050 - 30 && heard.frames <= 22050,
            qPrintable(what));
        if (heard.gaps > 0)
            qInfo("%s", qPrintable(what));
    }

    // A stream that played to its end, played again, is heard from its start
    // to its end once more and then ends again; twice over, since the second
    // end leaves the output as the first did.
    void endedStreamPlaysAgain()
    {
        const uint32_t h = create("short.wav"); // 0.5 s of 440 Hz
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(support::waitStopped(h));
        for (int again = 1; again <= 2; ++again) {
            QVERIFY(m_server.startRecording());
            QCOMPARE(BASS_ChannelPlay(h, 0), 1);
            QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
            const bool ended = support::waitStopped(h);
            QVERIFY(m_server.waitRecordedPast(100));
            const std::vector<float> x = m_server.stopRecording();
            QVERIFY2(ended,
                qPrintable(QString("play %1: still playing at %2 s")
                               .arg(again)
                               .arg(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)))));
            QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
            // The whole half second arrives, its first and last frames
            // included; an underrun under load may split it, never lose any
            // (but what the machine's stalls cost).
            const recorded::Sounding heard = recorded::sounding(x);
            const size_t span = heard.last - heard.first;
            const QString what = QString("play %1: sound from %2 to %3, %4 frames in %5 gaps; %6")
                                     .arg(again)
                                     .arg(heard.first)
                                     .arg(heard.last)
                                     .arg(heard.frames)
                                     .arg(heard.gaps)
                                     .arg(describe(x, heard.first, span))
                + m_server.stallNote();
            QVERIFY2(heard.frames + m_server.stallFrames() > 22050 - 30 && heard.frames <= 22050,
                qPrintable(what));
            if (heard.gaps > 0)
                qInfo("%s", qPrintable(what));
            // The tone, in its first 50 ms (over the whole span, a gap would
            // lower a count of periods and shift the phase of the rest).
            QVERIFY2(
                recorded::toneAmplitude(x, heard.first, kRate / 20, 440) > 0.4, qPrintable(what));
        }
    }

    // A file freed while it plays leaves nothing behind for the next file of the
    // same format (which may play on the server stream it leaves): the next
    // one is heard whole from its first frame, and none of the last.
    void nextFileHearsNothingOfTheLast()
    {
        const uint32_t first = create("halves.wav"); // 1000 Hz from 3 s on
        QVERIFY(first != 0);
        QCOMPARE(BASS_ChannelSetPosition(first, BASS_ChannelSeconds2Bytes(first, 4.0f)), 1);
        QCOMPARE(BASS_ChannelPlay(first, 0), 1);
        QElapsedTimer clock;
        clock.start();
        while (BASS_ChannelBytes2Seconds(first, BASS_ChannelGetPosition(first)) < 4.2
            && clock.elapsed() < 10000)
            QThread::msleep(5);
        QCOMPARE(BASS_ChannelIsActive(first), bass::kPlaying);
        BASS_ChannelStop(first);
        BASS_StreamFree(first);

        QVERIFY(m_server.startRecording());
        const uint32_t h = create("short.wav"); // 0.5 s of 440 Hz, the same format
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        const bool ended = support::waitStopped(h);
        QVERIFY(m_server.waitRecordedPast(100));
        const std::vector<float> x = m_server.stopRecording();
        QVERIFY(ended);
        QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
        // A leak of the last file is its 1,000 Hz anywhere in the recording;
        // 50 ms windows hold whole periods of both tones, so the 440 Hz adds
        // nothing to the 1,000 Hz bin (but at its edges, a little).
        const size_t window = kRate / 20;
        double old = 0;
        size_t oldAt = 0;
        for (size_t i = 0; i + window <= x.size(); i += window / 4) {
            const double a = recorded::toneAmplitude(x, i, window, 1000);
            if (a > old) {
                old = a;
                oldAt = i;
            }
        }
        const recorded::Sounding heard = recorded::sounding(x);
        const QString what = QString("1000 Hz at most %1 (at %2); sound from %3 to %4, %5 frames "
                                     "in %6 gaps")
                                 .arg(old)
                                 .arg(oldAt)
                                 .arg(heard.first)
                                 .arg(heard.last)
                                 .arg(heard.frames)
                                 .arg(heard.gaps)
            + m_server.stallNote();
        QVERIFY2(old < 0.03, qPrintable(what));
        // All of the new file and nothing more. An underrun under load may
        // split it (a gap, counted by bench_audio_gaps), never lose any of it
        // but what the machine's stalls cost.
        QVERIFY2(heard.frames + m_server.stallFrames() > 22050 - 30 && heard.frames <= 22050,
            qPrintable(what));
        if (heard.gaps > 0)
            qInfo("%s", qPrintable(what));
        // The first 50 ms: the new file's tone.
        const double tone = recorded::toneAmplitude(x, heard.first, window, 440);
        QVERIFY2(tone > 0.4, qPrintable(QString("440 Hz at %1; ").arg(tone) + what));
    }

    // The position moves while the server plays, stands still while paused,
    // and moves on from there after the resume; a seek while paused is where
    // it stands then, also when it comes at once after the pause, while the
    // server's figures are still those of the playing stream.
    void positionFollowsPauseAndSeek_data()
    {
        QTest::addColumn<int>("pausedMs");
        QTest::newRow("seek after 300 ms of pause") << 300;
        QTest::newRow("seek at once after the pause") << 0;
    }

    void positionFollowsPauseAndSeek()
    {
        QFETCH(int, pausedMs);
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        const auto seconds
            = [h] { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)); };
        const auto waitPast = [&seconds](double at) {
            QElapsedTimer clock;
            clock.start();
            while (seconds() < at && clock.elapsed() < 10000)
                QThread::msleep(5);
            return seconds() >= at;
        };
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(waitPast(0.3));
        QCOMPARE(BASS_ChannelPause(h), 1);
        const double paused = seconds();
        QThread::msleep(ulong(pausedMs));
        QCOMPARE(seconds(), paused);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPaused);

        QCOMPARE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 2.0f)), 1);
        QCOMPARE(seconds(), 2.0);
        // Long enough for the new frames to reach the server and for its
        // figures to be refreshed twice over.
        for (int i = 0; i < 60; ++i) {
            QThread::msleep(5);
            QCOMPARE(seconds(), 2.0);
        }

        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY2(waitPast(2.3), qPrintable(QString::number(seconds())));
        const std::vector<float> x = m_server.record(300);
        const size_t at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size())));
    }

    // The position moves on with the clock between the server's reports
    // (libpulse asks for them at doubling intervals up to 1.5 s): read every
    // 2 ms or more apart while the file plays, nearly every read is further on
    // than the one before. Reads may stand still only where the sound stood
    // still too: where the server ran dry (a busy machine starves its
    // protocol thread, which is no real-time thread) or the machine stood
    // still, each up to the server's next report after, or where a read came
    // before the clock moved a whole frame. The sink's monitor, recorded over
    // the reads, shows the first as gaps in the tone and the second as
    // stalls; stand-still reads beyond what those explain are the engine's.
    void positionMovesBetweenServerReports()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(support::waitHeard(h, 0.2));
        QVERIFY(m_server.startRecording());
        int moved = 0;
        int reads = 0;
        uint64_t last = BASS_ChannelGetPosition(h);
        QElapsedTimer clock;
        clock.start();
        qint64 lastAt = clock.nsecsElapsed();
        while (reads < 150) {
            QThread::usleep(2000);
            const uint64_t now = BASS_ChannelGetPosition(h);
            const qint64 at = clock.nsecsElapsed();
            if (at - lastAt < 2000000)
                continue;
            ++reads;
            moved += now > last;
            QVERIFY2(now >= last, "the position went back");
            last = now;
            lastAt = at;
        }
        QVERIFY(m_server.waitRecordedPast(100));
        const std::vector<float> x = m_server.stopRecording();
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        const recorded::Sounding heard = recorded::sounding(x);
        QVERIFY2(heard.first < x.size(), qPrintable(describe(x, 0, x.size())));
        // Each gap and stall stops the position for its length and up to the
        // server's next report after (50 ms).
        int explained = int(heard.gaps) * 25 + int(heard.gapFrames * 1000 / kRate) / 2;
        for (const support::StallWatch::Stall &stall : m_server.stalls())
            explained += int((stall.ms + 50) / 2);
        QVERIFY2(moved + explained > reads * 3 / 4,
            qPrintable(QString("%1 of %2 reads moved; the tone fell silent %3 times for %4 ms "
                               "in all%5")
                           .arg(moved)
                           .arg(reads)
                           .arg(heard.gaps)
                           .arg(heard.gapFrames * 1000 / kRate)
                           .arg(m_server.stallNote())));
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
        // Played at a wrong rate it would be 479 or 404 Hz.
        if (!clicks)
            QVERIFY2(std::abs(recorded::frequency(x, at, span) - 440) < 2,
                qPrintable(describe(x, at, span)));
        QVERIFY2(std::abs(recorded::amplitude(x, at, span) - 0.501) < 0.02,
            qPrintable(describe(x, at, span)));
    }

    // Each channel of a multichannel file arrives on its own speaker of a sink
    // made with that many channels. Channel k of each file carries 300 + 110 k
    // Hz (the LFE channel 60 Hz); `speakers` names the file's channels in
    // order, `sink` the sink's.
    void speakersInPlace_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("speakers");
        QTest::addColumn<QString>("sink");
        // Plain PCM without a mask: the standard quad order.
        QTest::newRow("4-channel WAV") << "speakers4.wav"
                                       << "front-left,front-right,rear-left,rear-right"
                                       << "front-left,front-right,rear-left,rear-right";
        // The mask says side, not back: the sink has sides.
        QTest::newRow("6-channel WAV, mask 5.1 side")
            << "speakers6.wav"
            << "front-left,front-right,front-center,lfe,side-left,side-right"
            << "front-left,front-right,front-center,lfe,side-left,side-right";
        QTest::newRow("8-channel WAV, mask 7.1")
            << "speakers8.wav"
            << "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right"
            << "front-left,front-right,front-center,lfe,rear-left,rear-right,side-left,side-right";
        // Vorbis order into a sink in the WAV order of 5.1.
        QTest::newRow("6-channel Vorbis")
            << "speakers6.ogg"
            << "front-left,front-center,front-right,rear-left,rear-right,lfe"
            << "front-left,front-right,front-center,lfe,rear-left,rear-right";
    }

    void speakersInPlace()
    {
        QFETCH(QString, file);
        QFETCH(QString, speakers);
        QFETCH(QString, sink);
        const QStringList fileOrder = speakers.split(',');
        const QStringList sinkOrder = sink.split(',');
        const int channels = int(sinkOrder.size());

        // The engine plays into a server of its own for this row, and comes back
        // to the shared one afterwards (declared first: runs last).
        const auto back = qScopeGuard([this] { support::useServer(m_server); });
        SoundServer server(m_server.kind());
        QVERIFY2(server.start(channels, sink), qPrintable(server.error()));
        QVERIFY(support::useServer(server));

        const uint32_t h = create(file);
        QVERIFY(h != 0);
        ChannelInfo info {};
        BASS_ChannelGetInfo(h, &info);
        QCOMPARE(int(info.channels), int(fileOrder.size()));
        QVERIFY(server.startRecording(channels, sink));
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        // The stream's own clock says when enough has been heard for the
        // window below and for room after breaks, however late a busy
        // machine starts it.
        QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)) > 1.2
                || BASS_ChannelIsActive(h) == bass::kStopped,
            60000);
        QVERIFY(server.waitRecordedPast(100));
        const std::vector<float> x = server.stopRecording();
        BASS_StreamFree(h);

        std::vector<double> tones;
        for (int k = 0; k < int(fileOrder.size()); ++k)
            tones.push_back(fileOrder[k] == "lfe" ? 60.0 : 300.0 + 110.0 * k);
        for (int k = 0; k < int(fileOrder.size()); ++k) {
            const int at = int(sinkOrder.indexOf(fileOrder[k]));
            QVERIFY(at >= 0);
            const std::vector<float> y = recorded::channel(x, channels, at);
            // 0.2 s from 50 ms after the first sound (whole periods of every
            // tone), or after the last gap or break within them: an underrun
            // under load leaves silence that would shift the phase of what
            // follows it, and a cycle dropped while the machine stood still
            // a jump of phase.
            const size_t count = kRate / 5;
            const size_t from = recorded::afterGaps(
                y, recorded::firstSound(y, 0.05f) + kRate / 20, count, tones[size_t(k)]);
            QVERIFY2(from + count <= y.size(),
                qPrintable(QString("%1: %2 samples").arg(fileOrder[k]).arg(y.size())));
            for (size_t t = 0; t < tones.size(); ++t) {
                const double a = recorded::toneAmplitude(y, from, count, tones[t]);
                const QString what = QString("%1 (channel %2) carries %3 Hz at %4")
                                         .arg(sinkOrder[at])
                                         .arg(at)
                                         .arg(tones[t])
                                         .arg(a);
                if (int(t) == k)
                    QVERIFY2(a > 0.2 && a < 0.5, qPrintable(what));
                else
                    QVERIFY2(a < 0.03, qPrintable(what));
            }
        }
    }

    // Volume 100 to 50 while a 440 Hz tone at 0.501 plays: the sink sees no step
    // between neighbouring samples beyond what the sine itself makes (0.0314)
    // plus a ramp's share, and the change is over within about 10 ms.
    void volumeChangeRamps()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QVERIFY(m_server.startRecording());
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QThread::msleep(400);
        QCOMPARE(BASS_SetVolume(50), 1);
        QVERIFY(m_server.waitRecordedPast(400));
        const std::vector<float> x = m_server.stopRecording();
        BASS_StreamFree(h);

        const size_t start = recorded::firstSound(x);
        QVERIFY2(start + size_t(kRate / 2) < x.size(), qPrintable(describe(x, 0, x.size())));
        // The loudest step, leaving out the edges of any gap the server left
        // (runs of exact zeros, where a busy machine let it run dry), and,
        // when the machine stood still while it recorded, the edges of the
        // graph's cycles: a cycle the server dropped whole leaves a step there
        // (a PipeWire recording begins on a cycle's edge).
        const bool stood = m_server.stallFrames() > 0;
        float step = 0;
        size_t stepAt = 0;
        for (size_t i = start + 1; i + 1 < x.size() - kRate / 20; ++i) {
            const bool gap
                = (x[i - 1] == 0 && (i < 2 || x[i - 2] == 0)) || (x[i] == 0 && x[i + 1] == 0);
            const bool dropped = stood && i % SoundServer::kCycleFrames == 0;
            if (!gap && !dropped && std::fabs(x[i] - x[i - 1]) > step) {
                step = std::fabs(x[i] - x[i - 1]);
                stepAt = i;
            }
        }
        QVERIFY2(step < 0.04,
            qPrintable(
                QString("a step of %1 at sample %2").arg(step).arg(stepAt) + m_server.stallNote()));

        // Peaks of each period (100 samples): full before, half after, and at
        // most five periods (11 ms) on the way.
        int between = 0;
        bool sawFull = false;
        bool sawHalf = false;
        for (size_t from = start; from + 100 < x.size() - kRate / 20; from += 100) {
            float peak = 0;
            for (size_t i = from; i < from + 100; ++i)
                peak = std::max(peak, std::fabs(x[i]));
            if (peak > 0.48f)
                sawFull = true;
            else if (peak > 0.23f && peak < 0.27f)
                sawHalf = sawFull;
            else if (peak > 0.27f && sawFull && !sawHalf)
                ++between;
        }
        QVERIFY(sawFull && sawHalf);
        QVERIFY2(between <= 5, qPrintable(QString::number(between)));
    }

    // A server without a sink: the stream does not sit in "playing" at 0.
    void noSinkStopsTheStream()
    {
        const auto back = qScopeGuard([this] { support::useServer(m_server); });
        SoundServer server(m_server.kind());
        QVERIFY2(server.startWithoutSink(), qPrintable(server.error()));
        QVERIFY(support::useServer(server));
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        BASS_ChannelPlay(h, 0);
        QVERIFY(support::waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QCOMPARE(BASS_ChannelGetLevel(h), 0u);
        BASS_StreamFree(h);
    }

    // A sink suspended for good plays nothing: the stream is reported stopped
    // after a few seconds instead of "playing" at its start for ever.
    // (PipeWire plays on regardless, so there is nothing to see there.)
    void suspendedSinkStopsTheStream()
    {
        if (m_server.isPipeWire())
            QSKIP("PipeWire keeps a suspended sink running while a stream plays");
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QCOMPARE(QProcess::execute("pactl", { "suspend-sink", "zsink", "1" }), 0);
        const auto resume = qScopeGuard([] {
            QProcess::execute("pactl", { "suspend-sink", "zsink", "0" });
        });
        BASS_ChannelPlay(h, 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(support::waitStopped(h));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QVERIFY2(clock.elapsed() > 2500, qPrintable(QString::number(clock.elapsed())));
        BASS_StreamFree(h);
    }

    // Reads that take four seconds starve the stream: it falls silent but stays
    // playing, and plays on once the reads come back.
    void starvedStreamPlaysOn()
    {
        support::SlowDisk disk;
        uint32_t h = 0;
        {
            const auto wrapping = disk.wrapNewStreams();
            h = create("tone440.wav");
        }
        QVERIFY(h != 0);
        const auto fast = qScopeGuard([&disk, h] {
            BASS_StreamFree(h);
            disk.drain(support::kStreamDeadlineMs);
        });
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QThread::msleep(300);
        disk.close();
        QThread::msleep(4000);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        disk.open();
        QThread::msleep(300);
        const std::vector<float> x = m_server.record(300);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        const size_t at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size() - at)));
    }

    // A disk that sleeps just before a file's end starves the stream, and
    // the server runs dry (before the last frames exist); once they come,
    // the stream plays them and ends, however the server tells of its end.
    void starvedNearItsEndStillEnds()
    {
        support::SlowDisk disk;
        uint32_t h = 0;
        {
            const auto wrapping = disk.wrapNewStreams();
            h = create("tone440.wav"); // 10 s
        }
        QVERIFY(h != 0);
        const auto fast = qScopeGuard([&disk, h] {
            BASS_StreamFree(h);
            disk.drain(support::kStreamDeadlineMs);
        });
        // The decoder fills its half second ahead from 0.8 s before the end,
        // then finds the disk asleep when it wants the rest.
        QVERIFY(BASS_ChannelSetPosition(h, uint32_t(BASS_ChannelSeconds2Bytes(h, 9.2f))));
        QThread::msleep(300);
        disk.close();
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(disk.waitForHeldReads(1, 5000));
        QThread::msleep(1200); // the server has played all it had
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        disk.open();
        QVERIFY2(support::waitStopped(h, 5000),
            qPrintable(QString("still playing at %1 of %2 s")
                           .arg(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)))
                           .arg(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h)))));
        QCOMPARE(BASS_ChannelGetPosition(h), BASS_ChannelGetLength(h));
    }

    // Natively, a file that plays on steadily asks the graph for long cycles
    // (each cycle wakes the program and the daemon), and the stream it leaves
    // asks for short ones again before the next file plays, which then starts
    // as fast as the first did.
    void steadyStreamAsksForLongCycles()
    {
        if (!native())
            QSKIP("the pulse front decides its own cycles");
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QCOMPARE(nodeLatencies(false), QStringLiteral("256/44100"));
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(support::waitHeard(h, 0.6));
        QTRY_COMPARE_WITH_TIMEOUT(nodeLatencies(true), QStringLiteral("2048/44100"), 5000);
        BASS_StreamFree(h);
        QTRY_COMPARE_WITH_TIMEOUT(nodeLatencies(false), QStringLiteral("256/44100"), 5000);

        const uint32_t next = create("tone440.wav");
        QVERIFY(next != 0);
        const auto freeAtEnd = qScopeGuard([next] { BASS_StreamFree(next); });
        QCOMPARE(BASS_ChannelPlay(next, 0), 1);
        QVERIFY(support::waitHeard(next, 0.3));
        const std::vector<float> x = m_server.record(300);
        const size_t at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size() - at)));
    }

    // The server restarts while a file plays: the position stands where the
    // sound stopped and the stream still plays; once the server is back the
    // sound goes on from that frame, without a call to the engine. (The
    // native PipeWire output ends the stream instead: serverKilledAndBack.)
    void serverBackSoonPlaysOn()
    {
        if (native())
            QSKIP("the native PipeWire output ends a stream whose daemon went away");
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        const auto freeAtEnd = qScopeGuard([h] { BASS_StreamFree(h); });
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(support::waitHeard(h, 0.5));

        m_server.kill();
        QThread::msleep(500);
        const double stood = support::positionSeconds(h);
        QThread::msleep(500);
        QCOMPARE(support::positionSeconds(h), stood);
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        QVERIFY2(stood >= 0.5 && stood < 1.5, qPrintable(QString::number(stood)));

        QVERIFY2(m_server.restart(), qPrintable(m_server.error()));
        QVERIFY(support::waitHeard(h, stood + 0.3));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        const std::vector<float> x = m_server.record(300);
        const size_t at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size() - at)));
    }

    // A server away for longer than the stream waits (on the native PipeWire
    // output, which does not wait, any time away): the stream stops and
    // cannot play again; a new one plays once the server is back.
    void serverKilledAndBack()
    {
        const uint32_t h = create("tone440.wav");
        QVERIFY(h != 0);
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        QVERIFY(support::waitHeard(h, 0.3));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kPlaying);
        QVERIFY(BASS_ChannelGetLevel(h) != 0);

        QElapsedTimer away;
        away.start();
        m_server.kill();
        QVERIFY(support::waitStopped(h));
        // The pulse output waited for the server for 10 s (from when it saw
        // the server go, which may be a moment after the kill began).
        if (!native())
            QVERIFY2(away.elapsed() >= 9900, qPrintable(QString::number(away.elapsed())));
        QCOMPARE(BASS_ChannelIsActive(h), bass::kStopped);
        QCOMPARE(BASS_ChannelGetLevel(h), 0u);
        QCOMPARE(BASS_ChannelPlay(h, 0), 0); // nowhere to play
        BASS_StreamFree(h);
        QCOMPARE(create("tone440.wav"), 0u); // nobody there yet

        QVERIFY2(m_server.restart(), qPrintable(m_server.error()));
        const uint32_t again = create("tone440.wav");
        QVERIFY(again != 0);
        QCOMPARE(BASS_ChannelPlay(again, 0), 1);
        QVERIFY(support::waitHeard(again, 0.3));
        const std::vector<float> x = m_server.record(400);
        BASS_StreamFree(again);
        const size_t at = recorded::firstSound(x);
        QVERIFY2(at < x.size() && std::abs(recorded::frequency(x, at, x.size() - at) - 440) < 2,
            qPrintable(describe(x, at, x.size() - at)));
    }

private:
    bool native() const { return m_server.kind() == SoundServer::Kind::PipeWireNative; }

    // The cycles the program's streams ask the daemon for (node.latency), as
    // the daemon has them: of the streams that run, or of all of them, the
    // one kept for the next file included.
    QString nodeLatencies(bool runningOnly) const
    {
        QProcess dump;
        dump.start("pw-dump", {});
        if (!dump.waitForFinished(10000) || dump.exitCode() != 0)
            return QStringLiteral("pw-dump failed");
        QStringList found;
        const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
        for (const QJsonValue &object : objects) {
            const QJsonObject info = object["info"].toObject();
            const QJsonObject props = info["props"].toObject();
            if (object["type"].toString() == QLatin1String("PipeWire:Interface:Node")
                && props["application.name"].toString() == QLatin1String("Zamvero")
                && (!runningOnly || info["state"].toString() == QLatin1String("running")))
                found << props["node.latency"].toString();
        }
        found.removeDuplicates();
        return found.join('|');
    }

    SoundServer m_server;
};

QTEST_GUILESS_MAIN(TestAudioPulse)
#include "tst_audio_pulse.moc"
