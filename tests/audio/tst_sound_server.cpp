// The private sound server the end-to-end tests play into, on its own: what
// a client plays reaches the monitor on the right channel, a killed server is
// gone and comes back on the same address, and a server can have no sink.

#include "SoundServer.h"
#include "WavWriter.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

bool runClient(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    const bool ok
        = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = p.readAllStandardOutput();
    return ok;
}

// Raw 16-bit frames with a 440 Hz tone at half scale on channel `loud` alone.
QByteArray toneOnChannel(int channels, int loud, double seconds)
{
    const auto frames = size_t(seconds * SoundServer::kRate);
    std::vector<int16_t> samples(frames * size_t(channels), 0);
    for (size_t i = 0; i < frames; ++i)
        samples[i * size_t(channels) + size_t(loud)]
            = int16_t(16384 * std::sin(2 * M_PI * 440 * double(i) / SoundServer::kRate));
    return support::wavBytes(SoundServer::kRate, channels, samples).mid(44);
}

} // namespace

class TestSoundServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SoundServer probe;
        if (!probe.start())
            QSKIP(qPrintable("cannot start a " + probe.kindName() + " server: " + probe.error()));
    }

    void channelArrivesInPlace_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("map");
        QTest::addColumn<int>("loud");
        QTest::newRow("stereo right") << 2 << QString() << 1;
        QTest::newRow("quad rear-left")
            << 4 << QStringLiteral("front-left,front-right,rear-left,rear-right") << 2;
        QTest::newRow("5.1 LFE") << 6
                                 << QStringLiteral("front-left,front-right,front-center,lfe,"
                                                   "rear-left,rear-right")
                                 << 3;
    }

    // The monitor records each of the sink's channels apart, and one channel
    // without a map is their mean.
    void channelArrivesInPlace()
    {
        QFETCH(int, channels);
        QFETCH(QString, map);
        QFETCH(int, loud);
        SoundServer server;
        // The monitor is recorded through the pulse server on every kind: on
        // PipeWire the rows of the pulse registration cover it.
        if (server.kind() == SoundServer::Kind::PipeWireNative)
            QSKIP("the same session as the pipewire registration");
        QVERIFY2(server.start(channels, map), qPrintable(server.error()));
        QTemporaryDir dir;
        const QString file = dir.filePath("tone.raw");
        QVERIFY(support::writeFile(file, toneOnChannel(channels, loud, 0.6)));
        // pacat plays the frames in the sink's own order, unmixed.
        QStringList play { "--playback", "--raw", "--format=s16le",
            QString("--rate=%1").arg(SoundServer::kRate), QString("--channels=%1").arg(channels),
            file };
        if (!map.isEmpty())
            play.insert(play.size() - 1, "--channel-map=" + map);
        QByteArray sinks;
        QVERIFY(runClient("pactl", { "list", "short", "sinks" }, &sinks));
        QVERIFY2(sinks.contains("zsink"), sinks.constData());

        QVERIFY2(server.startRecording(channels, map), qPrintable(server.error()));
        QVERIFY(runClient("pacat", play));
        QThread::msleep(100);
        const std::vector<float> x = server.stopRecording();
        QCOMPARE(x.size() % size_t(channels), size_t(0));
        for (int c = 0; c < channels; ++c) {
            const std::vector<float> one = recorded::channel(x, channels, c);
            const size_t at = recorded::firstSound(one);
            if (c == loud) {
                QVERIFY2(at < one.size(), qPrintable(QString("channel %1 silent").arg(c)));
                const size_t span = SoundServer::kRate / 4;
                QVERIFY(one.size() - at > span);
                QVERIFY2(std::abs(recorded::amplitude(one, at, span) - 0.5) < 0.02,
                    qPrintable(QString::number(recorded::amplitude(one, at, span))));
                QVERIFY(std::abs(recorded::frequency(one, at, span) - 440) < 2);
            } else {
                QVERIFY2(at == one.size(), qPrintable(QString("sound on channel %1").arg(c)));
            }
        }

        QVERIFY(server.startRecording());
        QVERIFY(runClient("pacat", play));
        const std::vector<float> mono = server.stopRecording();
        const size_t at = recorded::firstSound(mono, 0.01f);
        QVERIFY(at < mono.size());
        QVERIFY2(
            std::abs(recorded::amplitude(mono, at, SoundServer::kRate / 4) - 0.5 / channels) < 0.02,
            qPrintable(QString::number(recorded::amplitude(mono, at, SoundServer::kRate / 4))));
    }

    // kill() leaves nothing answering at the address; restart() brings the
    // same sink back at the same address, ready to play.
    void killAndRestart()
    {
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        const QString address = server.address();
        QCOMPARE(qEnvironmentVariable("PULSE_SERVER"), address);
        // On PipeWire natively, a libpipewire client plays (pw-play), found by
        // PIPEWIRE_REMOTE.
        const bool native = server.kind() == SoundServer::Kind::PipeWireNative;
        if (server.isPipeWire())
            QCOMPARE(qEnvironmentVariable("PIPEWIRE_REMOTE"), server.pipeWireSocket());

        server.kill();
        QVERIFY(!runClient("pactl", { "info" }));
        QCOMPARE(qEnvironmentVariable("PULSE_SERVER"), address);

        QVERIFY2(server.restart(), qPrintable(server.error()));
        QCOMPARE(server.address(), address);
        QByteArray info;
        QVERIFY(runClient("pactl", { "info" }, &info));
        QVERIFY2(info.contains("Default Sink: zsink"), info.constData());

        QTemporaryDir dir;
        const QString file = dir.filePath("tone.wav");
        QVERIFY(support::writeFile(file, support::toneWav(0.5)));
        QVERIFY(server.startRecording());
        QVERIFY(runClient(native ? "pw-play" : "paplay", { file }));
        const std::vector<float> x = server.stopRecording();
        QVERIFY(recorded::firstSound(x) < x.size());

        server.stop();
        QVERIFY(qEnvironmentVariableIsEmpty("PULSE_SERVER"));
        QVERIFY(qEnvironmentVariableIsEmpty("PIPEWIRE_REMOTE"));
    }

    void withoutSink()
    {
        SoundServer server;
        QVERIFY2(server.startWithoutSink(), qPrintable(server.error()));
        QByteArray sinks;
        QVERIFY(runClient("pactl", { "list", "short", "sinks" }, &sinks));
        QCOMPARE(sinks.trimmed(), QByteArray());
    }

    // While this process stands still (stopped by a signal, as a host stops a
    // virtual machine's processor, every thread with it), a recording notes
    // the stall and the frames it may cost; the next recording starts clean.
    void stallWhileRecordingIsNoted()
    {
        support::StallWatch probe;
        probe.start();
        probe.stop();
        if (!probe.active())
            QSKIP("no real-time priority here: a late wake may be only a busy processor");
        SoundServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        QVERIFY(server.startRecording());
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QVERIFY(QProcess::startDetached(
            "sh", { "-c", "kill -STOP " + pid + "; sleep 0.3; kill -CONT " + pid }));
        QThread::msleep(1000);
        QVERIFY(server.waitRecordedPast(100));
        server.stopRecording();
        const QString note = server.stallNote();
        QVERIFY2(server.stalledMs() >= 250, qPrintable(note));
        QVERIFY2(server.stallFrames() >= size_t(SoundServer::kRate * 3 / 10), qPrintable(note));
        QVERIFY(!note.isEmpty());

        QVERIFY(server.startRecording());
        QCOMPARE(server.stallFrames(), size_t(0));
        server.stopRecording();
    }
};

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_sound_server.moc"
