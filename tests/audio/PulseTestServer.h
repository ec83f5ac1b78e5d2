#pragma once

// A private PulseAudio server for tests and benchmarks: its own runtime folder,
// one null sink "zsink" (norewinds=1) as the default sink, and no other module.
// The process is started by start() and ended by the destructor; nothing else
// on the machine is touched. Also records the sink's monitor with parec.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

class PulseTestServer
{
public:
    static constexpr int kRate = 44100;

    PulseTestServer() = default;
    PulseTestServer(const PulseTestServer &) = delete;
    PulseTestServer &operator=(const PulseTestServer &) = delete;
    ~PulseTestServer() { stop(); }

    // Starts the server and points this process's libpulse clients at it.
    // Returns false, with the reason in error(), when it cannot be started.
    bool start()
    {
        if (!m_dir.isValid())
            return fail("no temporary folder");
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
            return fail("pulseaudio is not installed");
        const QString socket = m_dir.filePath("native");
        QFile script(m_dir.filePath("default.pa"));
        if (!script.open(QIODevice::WriteOnly))
            return fail("cannot write the server script");
        script.write(QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                             "load-module module-null-sink sink_name=zsink norewinds=1 "
                             "rate=%2 channels=2\n"
                             "set-default-sink zsink\n")
                         .arg(socket)
                         .arg(kRate)
                         .toUtf8());
        script.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH",
                 "PULSE_STATE_PATH", "XDG_CONFIG_HOME" })
            env.insert(name, m_dir.path());
        env.remove("PULSE_SERVER");
        m_server.setProcessEnvironment(env);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        endWithUs(m_server);
        m_server.setStandardOutputFile(m_dir.filePath("server.log"));
        // Running as root, the server warns that it should not; it still runs.
        // -n: no default script; -F: ours; no idle exit; no daemonising.
        m_server.start("pulseaudio",
            { "-n", "-F", script.fileName(), "--exit-idle-time=-1", "--daemonize=no",
                "--use-pid-file=no", "--system=false", "--disable-shm=yes",
                "--log-target=stderr" });
        if (!m_server.waitForStarted(5000))
            return fail("pulseaudio did not start");

        m_address = "unix:" + socket;
        m_clientEnv = QProcessEnvironment::systemEnvironment();
        m_clientEnv.insert("PULSE_SERVER", m_address);
        m_clientEnv.insert("HOME", m_dir.path());
        m_clientEnv.insert("XDG_RUNTIME_DIR", m_dir.path());
        m_clientEnv.insert("PULSE_RUNTIME_PATH", m_dir.path());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            if (m_server.state() != QProcess::Running)
                return fail("pulseaudio exited: " + log());
            if (QFile::exists(socket) && run("pactl", { "info" }))
                break;
            QThread::msleep(50);
        }
        if (!run("pactl", { "info" }))
            return fail("pulseaudio does not answer: " + log());
        qputenv("PULSE_SERVER", m_address.toUtf8());
        qputenv("PULSE_RUNTIME_PATH", m_dir.path().toUtf8());
        return true;
    }

    void stop()
    {
        stopRecording();
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(3000);
            }
        }
        qunsetenv("PULSE_SERVER");
    }

    QString error() const { return m_error; }
    QString address() const { return m_address; }
    QString log() const
    {
        QFile f(m_dir.filePath("server.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).right(2000) : QString();
    }

    // Starts recording the sink's monitor as mono 32-bit float at kRate into a
    // file (so that a stalled test thread cannot make parec lose data), and
    // waits until the first samples are there.
    bool startRecording()
    {
        m_recordPath = m_dir.filePath(QString("record-%1.raw").arg(++m_recordings));
        m_recorder.setProcessEnvironment(m_clientEnv);
        endWithUs(m_recorder);
        m_recorder.start("parec",
            { "-d", "zsink.monitor", "--format=float32le", QString("--rate=%1").arg(kRate),
                "--channels=1", "--latency-msec=10", "--raw", m_recordPath });
        if (!m_recorder.waitForStarted(5000))
            return false;
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(m_recordPath).size() == 0 && waited.elapsed() < 5000)
            QThread::msleep(5);
        return QFileInfo(m_recordPath).size() > 0;
    }

    // Ends the recording and returns its samples.
    std::vector<float> stopRecording()
    {
        if (m_recorder.state() == QProcess::NotRunning)
            return {};
        m_recorder.terminate();
        if (!m_recorder.waitForFinished(3000)) {
            m_recorder.kill();
            m_recorder.waitForFinished(3000);
        }
        QFile f(m_recordPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    }

    // Records for `ms` milliseconds.
    std::vector<float> record(int ms)
    {
        if (!startRecording())
            return {};
        QThread::msleep(ms);
        return stopRecording();
    }

private:
    // Should this process die without cleaning up, the kernel ends the child too.
    static void endWithUs(QProcess &process)
    {
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }

    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(m_clientEnv);
        p.start(program, args);
        return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit
            && p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_recorder;
    QProcessEnvironment m_clientEnv;
    QString m_address;
    QString m_error;
    QString m_recordPath;
    int m_recordings = 0;
};

// Measurements on recorded mono samples at PulseTestServer::kRate.
namespace recorded {

inline size_t firstSound(const std::vector<float> &x, float threshold = 0.01f, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return i;
    return x.size();
}

inline double rms(const std::vector<float> &x, size_t from, size_t count)
{
    if (from >= x.size())
        return 0;
    count = std::min(count, x.size() - from);
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(x[i]) * x[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Peak amplitude of a sine: RMS x sqrt(2).
inline double amplitude(const std::vector<float> &x, size_t from, size_t count)
{
    return rms(x, from, count) * std::sqrt(2.0);
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double frequency(const std::vector<float> &x, size_t from, size_t count)
{
    count = std::min(count, x.size() > from ? x.size() - from : 0);
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * PulseTestServer::kRate / (last - first);
}

} // namespace recorded
