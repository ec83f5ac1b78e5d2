// Multichannel files heard at a real sound server (ZAMVERO_TEST_SOUND_SERVER):
// each row plays into a sink of its own whose channel map matches the file,
// records the sink's monitor and finds each channel's tone on its speaker.

#include "Bass.h"
#include "EngineSupport.h"
#include "SoundServer.h"
#include "Tools.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

constexpr int kRate = SoundServer::kRate;

} // namespace

class TestAudioSpeakers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Started once to learn whether this machine can run the server at all.
        SoundServer probe;
        if (!probe.start())
            QSKIP(qPrintable("cannot start a " + probe.kindName() + " server: " + probe.error()));
        probe.stop();
    }

    void cleanupTestCase()
    {
        BASS_Free();
        qputenv("ZAMVERO_AUDIO", "none");
    }

    // Channel k of each file carries 300 + 110 k Hz at 0.3 (an LFE channel 60
    // Hz); `speakers` names the file's channels in order, `sink` the sink's.
    void channelsOnTheirSpeakers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("speakers");
        QTest::addColumn<QString>("sink");
        const QString quad = "front-left,front-right,rear-left,rear-right";
        const QString surround = "front-left,front-right,front-center,lfe,rear-left,rear-right";
        // ffmpeg writes the layout chunk first; the same files with the common
        // chunk first must play alike.
        QTest::newRow("quad AIFF, layout chunk first") << "chanfirst4.aiff" << quad << quad;
        QTest::newRow("quad AIFF, common chunk first") << "commfirst4.aiff" << quad << quad;
        QTest::newRow("5.1 AIFF, layout chunk first") << "chanfirst6.aiff" << surround << surround;
        QTest::newRow("5.1 AIFF, common chunk first") << "commfirst6.aiff" << surround << surround;
        // A mask that places no channel: the standard stereo order, heard.
        QTest::newRow("stereo WAV, mask 0") << "maskzero.wav"
                                            << "front-left,front-right"
                                            << "front-left,front-right";
        // Mapping family 255 names no speakers: its channels take the Vorbis
        // order's.
        QTest::newRow("Opus, mapping family 255") << "opus255.ogg"
                                                  << "front-left,front-center,front-right"
                                                  << "front-left,front-center,front-right";
    }

    void channelsOnTheirSpeakers()
    {
        QFETCH(QString, file);
        QFETCH(QString, speakers);
        QFETCH(QString, sink);
        const QStringList fileOrder = speakers.split(',');
        const QStringList sinkOrder = sink.split(',');
        const int channels = int(sinkOrder.size());

        SoundServer server;
        QVERIFY2(server.start(channels, sink), qPrintable(server.error()));
        const auto done = qScopeGuard([] { BASS_Free(); });
        QVERIFY(support::useServer(server));

        const QByteArray path = support::fixture(file).toUtf8();
        const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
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
            // tone), or after the last gap an underrun left within them, or
            // the last break a cycle dropped while the machine stood still
            // left.
            const size_t count = kRate / 5;
            const size_t from = recorded::afterGaps(
                y, recorded::firstSound(y, 0.05f) + kRate / 20, count, tones[size_t(k)]);
            QVERIFY2(from + count <= y.size(),
                qPrintable(QString("%1: %2 samples, %3 before the first sound")
                               .arg(fileOrder[k])
                               .arg(y.size())
                               .arg(from - kRate / 20)));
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

    // Files that place none or only some of their channels, and a WAV whose
    // data size was never filled in, heard on a plain stereo sink: every tone
    // listed reaches one side or both. A channel sent as an auxiliary one is
    // never played there by PulseAudio.
    void heardOnAStereoSink_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<double>>("tones");
        QTest::newRow("mono Opus, mapping family 255")
            << "opus255mono.ogg" << QList<double> { 440 };
        QTest::newRow("3-channel Opus, mapping family 255")
            << "opus255.ogg" << QList<double> { 300, 410, 520 };
        // Its fourth channel goes to the LFE, which a stereo sink may leave out.
        QTest::newRow("7-channel AIFF without a layout chunk")
            << "aiff7.aiff" << QList<double> { 300, 410, 520, 740, 850, 960 };
        QTest::newRow("4-channel WAV whose mask places two")
            << "mask2of4.wav" << QList<double> { 300, 410, 520, 630 };
        QTest::newRow("WAV, data size 0") << "zerodata.wav" << QList<double> { 440 };
    }

    void heardOnAStereoSink()
    {
        QFETCH(QString, file);
        QFETCH(QList<double>, tones);
        const QString sink = "front-left,front-right";
        SoundServer server;
        QVERIFY2(server.start(2, sink), qPrintable(server.error()));
        const auto done = qScopeGuard([] { BASS_Free(); });
        QVERIFY(support::useServer(server));

        const QByteArray path = support::fixture(file).toUtf8();
        const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
        QVERIFY(h != 0);
        QVERIFY(server.startRecording(2, sink));
        QCOMPARE(BASS_ChannelPlay(h, 0), 1);
        // The stream's own clock says when enough has played, however slowly
        // the machine goes.
        QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h)) > 0.7
                || BASS_ChannelIsActive(h) == bass::kStopped,
            60000);
        QThread::msleep(100);
        const std::vector<float> x = server.stopRecording();
        BASS_StreamFree(h);

        const std::vector<float> left = recorded::channel(x, 2, 0);
        const std::vector<float> right = recorded::channel(x, 2, 1);
        // 0.2 s from 50 ms after the first sound on either side, or after the
        // last gap within them: an underrun under load leaves silence that
        // would shift the phase of what follows it in the window.
        const size_t count = kRate / 5;
        const size_t first
            = std::min(recorded::firstSound(left, 0.01f), recorded::firstSound(right, 0.01f))
            + kRate / 20;
        // A gap silences both sides at once (one side alone may carry nothing).
        size_t from = first;
        for (size_t i = first, quiet = 0; i < left.size() && i < from + count; ++i) {
            quiet = left[i] == 0.0f && right[i] == 0.0f ? quiet + 1 : 0;
            if (quiet >= 8)
                from = i + 1;
        }
        QVERIFY2(from + count <= left.size(),
            qPrintable(QString("%1 samples, %2 before the first sound")
                           .arg(left.size())
                           .arg(from - kRate / 20)));
        for (const double hz : tones) {
            const double a = std::max(recorded::toneAmplitude(left, from, count, hz),
                recorded::toneAmplitude(right, from, count, hz));
            // Down-mixed, a tone comes out at a fraction of its 0.3 (PulseAudio
            // gives a rear channel of four 0.03); a channel never played, none.
            QVERIFY2(a > 0.01, qPrintable(QString("%1 Hz at %2").arg(hz).arg(a)));
        }
    }
};

QTEST_GUILESS_MAIN(TestAudioSpeakers)
#include "tst_audio_speakers.moc"
