#include "SoundServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kStartMs = 15000;

// Should the test die without cleaning up, the kernel ends the child too.
void endWithUs(QProcess &process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

SoundServer::Kind SoundServer::kindFromEnvironment()
{
    const QString name = qEnvironmentVariable("ZAMVERO_TEST_SOUND_SERVER").toLower();
    if (name == QLatin1String("pipewire"))
        return Kind::PipeWire;
    if (name == QLatin1String("pipewire-native"))
        return Kind::PipeWireNative;
    if (!name.isEmpty() && name != QLatin1String("pulseaudio"))
        qWarning("ZAMVERO_TEST_SOUND_SERVER=%s is none of pulseaudio, pipewire and "
                 "pipewire-native; using pulseaudio",
            qPrintable(name));
    return Kind::PulseAudio;
}

SoundServer::SoundServer(Kind kind)
    : m_kind(kind)
{ }

SoundServer::~SoundServer()
{
    stop();
}

QString SoundServer::kindName() const
{
    switch (m_kind) {
    case Kind::PipeWire:
        return QStringLiteral("pipewire");
    case Kind::PipeWireNative:
        return QStringLiteral("pipewire-native");
    case Kind::PulseAudio:
        break;
    }
    return QStringLiteral("pulseaudio");
}

QByteArray SoundServer::engineOutput() const
{
    return m_kind == Kind::PipeWireNative ? "pipewire" : "pulse";
}

void SoundServer::useFromHere()
{
    exportAddresses();
    qputenv("ZAMVERO_AUDIO", engineOutput());
}

void SoundServer::exportAddresses()
{
    qputenv("PULSE_SERVER", m_address.toUtf8());
    qputenv("PULSE_RUNTIME_PATH", m_clientEnv.value("PULSE_RUNTIME_PATH").toUtf8());
    if (isPipeWire())
        qputenv("PIPEWIRE_REMOTE", pipeWireSocket().toUtf8());
    else
        qunsetenv("PIPEWIRE_REMOTE");
    m_exported = true;
}

bool SoundServer::start()
{
    return startWith(Sink {});
}

bool SoundServer::start(int channels, const QString &channelMap)
{
    return startWith(Sink { true, channels, channelMap });
}

bool SoundServer::startWithoutSink()
{
    return startWith(Sink { false, 0, {} });
}

bool SoundServer::startWith(const Sink &sink)
{
    stop();
    m_sink = sink;
    m_error.clear();
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (isPipeWire() && !writeConfiguration())
        return false;

    // The servers see only the private folder: their sockets, state and
    // configuration live there, and no variable of a running desktop session
    // leads them or their clients elsewhere.
    m_serverEnv = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE",
             "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR", "DBUS_SESSION_BUS_ADDRESS" })
        m_serverEnv.remove(name);
    const QString root = m_dir.path();
    m_serverEnv.insert("HOME", root);
    m_serverEnv.insert("XDG_RUNTIME_DIR", root);
    m_serverEnv.insert("XDG_CONFIG_HOME", root + "/config");
    m_serverEnv.insert("XDG_STATE_HOME", root + "/state");
    // pipewire-pulse puts its socket in PULSE_RUNTIME_PATH; PulseAudio is told
    // where by its script.
    const QString pulseRuntime = isPipeWire() ? root + "/pulse" : root;
    m_serverEnv.insert("PULSE_RUNTIME_PATH", pulseRuntime);
    m_serverEnv.insert("PULSE_STATE_PATH", root + "/state");
    // What each PipeWire process did last, for a failure's message: the pulse
    // front's commands, the session manager's decisions.
    m_serverEnv.insert("PIPEWIRE_DEBUG", "3");
    m_serverEnv.insert("WIREPLUMBER_DEBUG", "3");

    m_address = "unix:" + pulseRuntime + "/native";
    m_clientEnv = QProcessEnvironment::systemEnvironment();
    m_clientEnv.insert("PULSE_SERVER", m_address);
    m_clientEnv.insert("HOME", root);
    m_clientEnv.insert("XDG_RUNTIME_DIR", root);
    m_clientEnv.insert("PULSE_RUNTIME_PATH", pulseRuntime);
    m_clientEnv.remove("PULSE_SINK");
    m_clientEnv.remove("PULSE_SOURCE");
    m_clientEnv.remove("PIPEWIRE_RUNTIME_DIR");
    if (isPipeWire())
        m_clientEnv.insert("PIPEWIRE_REMOTE", pipeWireSocket());
    else
        m_clientEnv.remove("PIPEWIRE_REMOTE");

    if (!launch() || !setUpSink()) {
        const QString why = m_error;
        stop();
        m_error = why;
        return false;
    }
    exportAddresses();
    return true;
}

bool SoundServer::writeConfiguration()
{
    // The PipeWire session's configuration is shared with session.sh: one
    // file of sections, each headed by the path it is written to.
    QFile source(QStringLiteral(ZAMVERO_PIPEWIRE_SESSION));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(source.fileName() + ": " + source.errorString());
    const QString config = m_dir.path() + "/config/";
    QString path;
    QString text;
    const auto flush = [&] { return path.isEmpty() || writeText(config + path, text); };
    const QStringList lines = QString::fromUtf8(source.readAll()).split('\n');
    for (const QString &line : lines) {
        if (line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            if (!flush())
                return fail("cannot write " + config + path);
            path = line.mid(1, line.size() - 2);
            text.clear();
        } else if (!path.isEmpty()) {
            text += QString(line).replace(QLatin1String("@RATE@"), QString::number(kRate)) + '\n';
        }
    }
    if (!flush())
        return fail("cannot write " + config + path);
    // The daemon makes the null sink itself as it starts. Loaded through the
    // Pulse front after a restart, the sink came up beside a client that was
    // already back and waiting for one, and under load the session manager
    // then left that client pending and the load unanswered for over 20 s.
    const QString sinkPath = config + "pipewire/pipewire.conf.d/60-zsink.conf";
    QFile::remove(sinkPath);
    if (m_sink.present && !writeText(sinkPath, sinkObject()))
        return fail("cannot write the null sink's configuration");
    return true;
}

QString SoundServer::sinkObject() const
{
    static const QHash<QString, QString> positions {
        { "mono", "MONO" },
        { "front-left", "FL" },
        { "front-right", "FR" },
        { "front-center", "FC" },
        { "lfe", "LFE" },
        { "rear-left", "RL" },
        { "rear-right", "RR" },
        { "rear-center", "RC" },
        { "side-left", "SL" },
        { "side-right", "SR" },
    };
    // The map in Pulse's names, or the standard order for the count.
    QStringList names = m_sink.channelMap.split(',', Qt::SkipEmptyParts);
    if (names.isEmpty())
        names = m_sink.channels == 1 ? QStringList { "mono" }
                                     : QStringList { "front-left", "front-right" };
    QStringList position;
    for (const QString &name : names)
        position << positions.value(name, name.toUpper());
    return QString("context.objects = [\n"
                   "    { factory = adapter\n"
                   "        args = {\n"
                   "            factory.name = support.null-audio-sink\n"
                   "            node.name = \"zsink\"\n"
                   "            node.description = \"zsink\"\n"
                   "            media.class = \"Audio/Sink\"\n"
                   "            audio.rate = %1\n"
                   "            audio.channels = %2\n"
                   "            audio.position = [ %3 ]\n"
                   "            monitor.channel-volumes = true\n"
                   "        }\n"
                   "    }\n"
                   "]\n")
        .arg(kRate)
        .arg(m_sink.channels)
        .arg(position.join(' '));
}

bool SoundServer::launch()
{
    return isPipeWire() ? launchPipeWire() : launchPulseAudio();
}

bool SoundServer::launchPulseAudio()
{
    if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
        return fail(QStringLiteral("pulseaudio is not installed"));
    const QString socket = m_dir.filePath("native");
    const QString script = m_dir.filePath("default.pa");
    if (!writeText(script,
            QString("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                .arg(socket)))
        return fail(QStringLiteral("cannot write the server script"));
    // Running as root, the server warns that it should not; it still runs.
    // -n: no default script; -F: ours; no idle exit; no daemonising.
    QProcess *server = spawn("pulseaudio",
        { "-n", "-F", script, "--exit-idle-time=-1", "--daemonize=no", "--use-pid-file=no",
            "--system=false", "--disable-shm=yes", "--log-target=stderr" },
        "pulseaudio");
    if (!server)
        return false;
    return waitFor([&] { return QFile::exists(socket) && pactl({ "info" }); }, kStartMs,
        QStringLiteral("pulseaudio to answer"));
}

bool SoundServer::launchPipeWire()
{
    for (const char *tool : { "dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse" })
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return fail(QString("%1 is not installed").arg(tool));
    const QString root = m_dir.path();

    // A session bus of our own: the session manager needs one. A killed
    // daemon leaves its socket behind, which would keep a new one from binding.
    const QString bus = root + "/bus";
    QFile::remove(bus);
    if (!spawn("dbus-daemon",
            { "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus },
            "dbus-daemon"))
        return false;
    if (!waitFor([&] { return QFile::exists(bus); }, kStartMs, QStringLiteral("the session bus")))
        return false;
    m_serverEnv.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus);

    // The same for pipewire's sockets: a stale one would pass the wait below
    // before the new daemon listens, and the session manager, started too
    // early, would give up at once.
    for (const QString &name : QDir(root).entryList({ "pipewire-0*" }, QDir::System | QDir::Files))
        QFile::remove(root + '/' + name);
    if (!spawn("pipewire", {}, "pipewire"))
        return false;
    if (!waitFor([&] { return QFile::exists(root + "/pipewire-0"); }, kStartMs,
            QStringLiteral("pipewire's socket")))
        return false;
    if (!spawn("wireplumber", {}, "wireplumber"))
        return false;
    // The Pulse front opens only once the session manager has taken up the
    // sink (and made it the default). A client of the front whose stream came
    // while the session manager was still starting (the engine, back at once
    // after a restart) could leave that stream pending in the session manager
    // for good, and the front then answered no new client: the fixture's
    // next pactl hung, seen about once in three full runs under load.
    if (m_sink.present
        && !waitFor(
            [&] {
                QProcess meta;
                meta.setProcessEnvironment(m_clientEnv);
                meta.start("pw-metadata", { "-n", "default", "0", "default.audio.sink" });
                return meta.waitForFinished(20000) && meta.exitCode() == 0
                    && meta.readAllStandardOutput().contains("zsink");
            },
            kStartMs, QStringLiteral("the session manager to take up the sink")))
        return false;
    if (!spawn("pipewire-pulse", {}, "pipewire-pulse"))
        return false;
    if (!waitFor([&] { return QFile::exists(m_address.mid(5)) && pactl({ "info" }); }, kStartMs,
            QStringLiteral("pipewire-pulse to answer")))
        return false;
    // pipewire-pulse makes up a dummy sink whenever there is no other; a
    // server without sinks must not have it.
    if (!m_sink.present && !pactl({ "unload-module", "module-always-sink" }))
        return fail(QStringLiteral("cannot unload module-always-sink: ") + log());
    return true;
}

bool SoundServer::setUpSink()
{
    if (!m_sink.present) {
        return waitFor(
            [&] {
                QByteArray sinks;
                return pactl({ "list", "short", "sinks" }, &sinks) && sinks.trimmed().isEmpty();
            },
            kStartMs, QStringLiteral("a server without sinks"));
    }
    // The PipeWire daemon made the sink from its configuration, and the
    // launch waited until the session manager took it up.
    if (isPipeWire())
        return makeDefault();
    // norewinds: the engine writes ahead and never asks the server to rewrite
    // what it holds.
    QStringList args { "load-module", "module-null-sink", "sink_name=zsink", "norewinds=1",
        QString("rate=%1").arg(kRate), QString("channels=%1").arg(m_sink.channels) };
    if (!m_sink.channelMap.isEmpty())
        args << "channel_map=" + m_sink.channelMap;
    if (!pactl(args))
        return fail(QStringLiteral("cannot load the null sink: ") + log());
    return makeDefault();
}

bool SoundServer::makeDefault()
{
    // With PipeWire the session manager's choice of default follows a moment
    // after the sink appears; a stream made before then could go elsewhere.
    return waitFor(
        [&] {
            QByteArray info;
            return pactl({ "set-default-sink", "zsink" }) && pactl({ "info" }, &info)
                && info.contains("Default Sink: zsink\n");
        },
        kStartMs, QStringLiteral("zsink to become the default sink"));
}

QProcess *SoundServer::spawn(
    const QString &program, const QStringList &args, const QString &logName)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_serverEnv);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(m_dir.filePath(logName + ".log"), QIODevice::Append);
    endWithUs(*process);
    process->start(program, args);
    if (!process->waitForStarted(5000)) {
        fail(program + " did not start: " + process->errorString());
        return nullptr;
    }
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

bool SoundServer::waitFor(const std::function<bool()> &ready, int ms, const QString &what)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (!processesRunning())
            return fail("a server process exited while waiting for " + what + ":\n" + log());
        if (ready())
            return true;
        QThread::msleep(50);
    }
    // The whole story goes to stderr: a test's failure message is cut short.
    const QString story = "timed out waiting for " + what + ":\n" + log() + busiest() + stacks();
    std::fprintf(stderr, "%s\n", qPrintable(story));
    return fail("timed out waiting for " + what + " (the servers' logs are above)");
}

QString SoundServer::stacks() const
{
    // Where each server process stands, when gdb is there to say.
    if (QStandardPaths::findExecutable("gdb").isEmpty())
        return {};
    QString out;
    for (const auto &p : m_processes) {
        QProcess gdb;
        gdb.start("gdb",
            { "-batch", "-p", QString::number(p->processId()), "-ex", "thread apply all bt 12" });
        if (!gdb.waitForFinished(20000))
            continue;
        out += "--- stacks of " + p->program() + "\n"
            + QString::fromUtf8(gdb.readAllStandardOutput()).right(4000) + '\n';
    }
    return out;
}

QString SoundServer::busiest()
{
    // What the machine was doing when the server did not answer: a server
    // starved by others looks the same as one that hangs.
    QProcess top;
    top.start("top", { "-H", "-b", "-n", "1", "-w", "160" });
    if (!top.waitForFinished(5000))
        return {};
    const QStringList lines = QString::fromUtf8(top.readAllStandardOutput()).split('\n');
    return "--- busiest threads\n" + lines.mid(0, 25).join('\n') + '\n';
}

bool SoundServer::fail(const QString &why)
{
    m_error = why;
    return false;
}

bool SoundServer::processesRunning() const
{
    for (const auto &p : m_processes)
        if (p->state() != QProcess::Running)
            return false;
    return true;
}

bool SoundServer::pactl(const QStringList &args, QByteArray *output) const
{
    QProcess p;
    p.setProcessEnvironment(m_clientEnv);
    p.start("pactl", args);
    // A server that has just started, on a busy machine, may take seconds to
    // answer; the deadline only says when to give up.
    const bool ok
        = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = p.readAllStandardOutput();
    return ok;
}

void SoundServer::kill()
{
    // All at once, the Pulse front first, so that clients see their
    // connection drop as they would in a crash.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        if ((*it)->state() != QProcess::NotRunning)
            ::kill(pid_t((*it)->processId()), SIGKILL);
    for (const auto &p : m_processes)
        p->waitForFinished(3000);
    m_processes.clear();
}

bool SoundServer::restart()
{
    kill();
    m_error.clear();
    if (!launch() || !setUpSink()) {
        const QString why = m_error;
        kill();
        m_error = why;
        return false;
    }
    return true;
}

void SoundServer::stop()
{
    stopRecording();
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    m_processes.clear();
    if (m_exported) {
        qunsetenv("PULSE_SERVER");
        qunsetenv("PULSE_RUNTIME_PATH");
        qunsetenv("PIPEWIRE_REMOTE");
        m_exported = false;
    }
}

double SoundServer::cpuSeconds() const
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    double sum = 0;
    for (const auto &p : m_processes) {
        QFile f(QString("/proc/%1/stat").arg(p->processId()));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Fields 14 and 15 (utime, stime), counted after the command's
        // closing parenthesis, which may itself hold spaces.
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            sum += (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return sum;
}

QString SoundServer::log() const
{
    QString out;
    const QStringList logs = QDir(m_dir.path()).entryList({ "*.log" }, QDir::Files, QDir::Name);
    for (const QString &name : logs) {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out += "--- " + name + "\n" + QString::fromUtf8(f.readAll()).right(3000) + "\n";
    }
    return out;
}

bool SoundServer::startRecording(int channels, const QString &channelMap)
{
    stopRecording();
    m_stalls.clear();
    m_stallWatch.start();
    m_mixToMono = channels == 1 && channelMap.isEmpty() && m_sink.channels > 1;
    m_recordChannels = m_mixToMono ? m_sink.channels : channels;
    const QString map = m_mixToMono ? m_sink.channelMap : channelMap;
    m_recordPath = m_dir.filePath(QString("record-%1.raw").arg(++m_recordings));
    QStringList args { "-d", "zsink.monitor", "--format=float32le", QString("--rate=%1").arg(kRate),
        QString("--channels=%1").arg(m_recordChannels), "--latency-msec=10", "--raw" };
    if (!map.isEmpty())
        args << "--channel-map=" + map;
    args << m_recordPath;
    m_recorder = std::make_unique<QProcess>();
    m_recorder->setProcessEnvironment(m_clientEnv);
    endWithUs(*m_recorder);
    m_recorder->start("parec", args);
    if (!m_recorder->waitForStarted(5000))
        return fail("parec did not start: " + m_recorder->errorString());
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(m_recordPath).size() == 0 && waited.elapsed() < 5000
        && m_recorder->state() == QProcess::Running)
        QThread::msleep(5);
    if (QFileInfo(m_recordPath).size() > 0) {
        m_recordingSince.start();
        return true;
    }
    return fail("parec records nothing: " + QString::fromUtf8(m_recorder->readAll()));
}

bool SoundServer::waitRecordedPast(int ms)
{
    if (!m_recorder || !m_recordingSince.isValid())
        return false;
    // The sink plays in real time from the first samples on; the file has
    // them all once it is as long as the time since then.
    const qint64 frames = (m_recordingSince.elapsed() + ms) * kRate / 1000;
    const qint64 bytes = frames * m_recordChannels * qint64(sizeof(float));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(m_recordPath).size() < bytes && waited.elapsed() < 20000 + ms
        && m_recorder->state() == QProcess::Running)
        QThread::msleep(5);
    return QFileInfo(m_recordPath).size() >= bytes;
}

std::vector<float> SoundServer::stopRecording()
{
    if (!m_recorder)
        return {};
    m_stallWatch.stop();
    m_stalls = m_stallWatch.stalls();
    if (m_recorder->state() != QProcess::NotRunning) {
        m_recorder->terminate();
        if (!m_recorder->waitForFinished(3000)) {
            m_recorder->kill();
            m_recorder->waitForFinished(3000);
        }
    }
    m_recorder.reset();
    QFile f(m_recordPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Whole frames only: parec may end in the middle of one.
    const size_t frames = size_t(bytes.size()) / sizeof(float) / size_t(m_recordChannels);
    std::vector<float> samples(frames * size_t(m_recordChannels));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    if (!m_mixToMono)
        return samples;
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < m_recordChannels; ++c)
            sum += samples[i * size_t(m_recordChannels) + size_t(c)];
        mono[i] = sum / float(m_recordChannels);
    }
    return mono;
}

std::vector<float> SoundServer::record(int ms, int channels, const QString &channelMap)
{
    if (!startRecording(channels, channelMap))
        return {};
    // All of the `ms`, however far behind parec writes.
    waitRecordedPast(ms);
    return stopRecording();
}

size_t SoundServer::stallFrames() const
{
    size_t frames = 0;
    for (const support::StallWatch::Stall &stall : m_stalls) {
        const size_t stood = size_t(stall.ms) * size_t(kRate) / 1000;
        frames += ((stood + kCycleFrames - 1) / kCycleFrames + 1) * kCycleFrames;
    }
    return frames;
}

int64_t SoundServer::stalledMs() const
{
    int64_t ms = 0;
    for (const support::StallWatch::Stall &stall : m_stalls)
        ms += stall.ms;
    return ms;
}

QString SoundServer::stallNote() const
{
    if (m_stalls.empty())
        return {};
    QStringList each;
    for (const support::StallWatch::Stall &stall : m_stalls)
        each << QString("%1 ms at %2 ms on processor %3")
                    .arg(stall.ms)
                    .arg(stall.atMs)
                    .arg(stall.cpu);
    return QString("; the machine stood still while it recorded (%1), which may cost %2 frames")
        .arg(each.join(", "))
        .arg(stallFrames());
}
