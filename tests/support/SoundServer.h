#pragma once

// A private sound server for tests and benchmarks: PulseAudio itself, or a
// PipeWire session (its own D-Bus session bus, pipewire, wireplumber and
// pipewire-pulse) as Debian's desktop runs it. Either way it lives in its own
// runtime folder, has one null sink "zsink" as the default sink, and is
// reached by this process's libpulse clients through PULSE_SERVER, and by its
// libpipewire clients through PIPEWIRE_REMOTE (PipeWire only). The
// processes are started by start() and ended by stop() or the destructor;
// nothing else on the machine is touched. Also records the sink's monitor
// with parec.

#include "StallWatch.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

class QProcess;

class SoundServer
{
public:
    static constexpr int kRate = 44100;

    // PipeWireNative is the same PipeWire session as PipeWire; the engine
    // plays to it through libpipewire instead of its pulse server.
    enum class Kind { PulseAudio, PipeWire, PipeWireNative };

    // ZAMVERO_TEST_SOUND_SERVER=pulseaudio|pipewire|pipewire-native;
    // PulseAudio when unset.
    static Kind kindFromEnvironment();

    explicit SoundServer(Kind kind = kindFromEnvironment());
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;
    ~SoundServer();

    Kind kind() const { return m_kind; }
    QString kindName() const; // "pulseaudio", "pipewire" or "pipewire-native"
    bool isPipeWire() const { return m_kind != Kind::PulseAudio; }
    // The engine's output for this kind, as ZAMVERO_AUDIO names it: "pulse"
    // or "pipewire".
    QByteArray engineOutput() const;
    // Points this process's clients at this server, as start() does
    // (PULSE_SERVER, PIPEWIRE_REMOTE), and the engine's default device at
    // the output of this kind (ZAMVERO_AUDIO).
    void useFromHere();

    // Starts the server with a stereo "zsink" at kRate as the default sink and
    // points this process's libpulse clients at it (PULSE_SERVER). Returns
    // false, with the reason in error(), when it cannot be started.
    bool start();
    // The same with a sink of `channels` channels in the order of a pactl
    // channel map ("front-left,front-right,rear-left,rear-right"); an empty
    // map takes the server's default order for that many channels.
    bool start(int channels, const QString &channelMap);
    // A server without any sink: clients connect, streams find nowhere to play.
    bool startWithoutSink();

    // Ends every process of the server at once with SIGKILL, as a crash would;
    // PULSE_SERVER and PIPEWIRE_REMOTE stay set so that clients try the same
    // address again.
    void kill();
    // Starts the server again on the same address with the same sink.
    bool restart();
    // Ends the server and the recording, and unsets PULSE_SERVER and
    // PIPEWIRE_REMOTE.
    void stop();

    QString error() const { return m_error; }
    // CPU seconds (user + system) the server's processes have used so far.
    double cpuSeconds() const;
    QString address() const { return m_address; }
    // The PipeWire daemon's socket (PipeWire only).
    QString pipeWireSocket() const { return m_dir.path() + "/pipewire-0"; }
    // The tail of the server processes' output, for failure messages.
    QString log() const;

    // Starts recording the sink's monitor as 32-bit float at kRate into a file
    // (so that a stalled test thread cannot make parec lose data), interleaved
    // in `channelMap` order, and waits until the first samples are there.
    // One channel without a map is the mean of the sink's channels, the same
    // on both servers (their own down-mixes differ).
    bool startRecording(int channels = 1, const QString &channelMap = {});
    // Waits until the recording holds what the sink played up to `ms`
    // milliseconds after this call: parec writes behind the sink, the more so
    // on a busy machine, and stopping it drops what it has not written yet.
    // false when that has not come after a long while (a server that lost
    // time).
    bool waitRecordedPast(int ms);
    // Ends the recording and returns its samples.
    std::vector<float> stopRecording();
    // Records for `ms` milliseconds.
    std::vector<float> record(int ms, int channels = 1, const QString &channelMap = {});

    // The frames of the last recording that the machine's stalls (see
    // StallWatch) may have cost: for each stall its length and one cycle
    // more, in whole cycles of the graph (kCycleFrames). 0 when the machine
    // never stood still while it recorded, which is the rule.
    size_t stallFrames() const;
    // The milliseconds the machine stood still while it recorded.
    int64_t stalledMs() const;
    // Each of those stalls, in their order.
    const std::vector<support::StallWatch::Stall> &stalls() const { return m_stalls; }
    // For a failure message: "" when the machine never stood still, else
    // what it lost and when.
    QString stallNote() const;
    // The shortest cycle of the private PipeWire graph; a server that misses
    // a cycle loses whole ones.
    static constexpr size_t kCycleFrames = 1024;

private:
    struct Sink
    {
        bool present = true;
        int channels = 2;
        QString channelMap;
    };

    bool startWith(const Sink &sink);
    void exportAddresses();
    bool launch();
    bool launchPulseAudio();
    bool launchPipeWire();
    bool setUpSink();
    QProcess *spawn(const QString &program, const QStringList &args, const QString &logName);
    bool waitFor(const std::function<bool()> &ready, int ms, const QString &what);
    bool pactl(const QStringList &args, QByteArray *output = nullptr) const;
    bool processesRunning() const;
    bool writeConfiguration();
    QString sinkObject() const;
    bool makeDefault();
    static QString busiest();
    QString stacks() const;
    bool fail(const QString &why);

    Kind m_kind;
    Sink m_sink;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<QProcess>> m_processes; // in the order started
    std::unique_ptr<QProcess> m_recorder;
    QProcessEnvironment m_serverEnv;
    QProcessEnvironment m_clientEnv;
    QString m_address;
    QString m_error;
    QString m_recordPath;
    int m_recordChannels = 0;
    QElapsedTimer m_recordingSince; // the first samples were there
    support::StallWatch m_stallWatch;
    std::vector<support::StallWatch::Stall> m_stalls; // of the last recording, merged

    bool m_mixToMono = false;
    int m_recordings = 0;
    bool m_exported = false;
};

// Measurements on recorded mono samples at SoundServer::kRate.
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

// Peak amplitude of a sine where it sounds: RMS x sqrt(2) over the samples
// outside runs of 64 or more exact zeros. The test's sound server drops a block
// now and then (a few hundred frames of silence in the middle of a tone, which
// no program caused); a tone never holds such a run. A test of gaps looks at
// every sample itself (rms).
inline double amplitude(const std::vector<float> &x, size_t from, size_t count)
{
    constexpr size_t kHole = 64;
    if (from >= x.size())
        return 0;
    const size_t end = from + std::min(count, x.size() - from);
    double sum = 0;
    size_t sounding = 0;
    for (size_t i = from; i < end;) {
        size_t zeros = 0;
        while (i + zeros < end && x[i + zeros] == 0.0f)
            ++zeros;
        if (zeros < kHole)
            sounding += zeros; // a tone's own zero samples count
        i += zeros;
        if (i < end) {
            sum += double(x[i]) * x[i];
            ++sounding;
            ++i;
        }
    }
    return sounding ? std::sqrt(sum / double(sounding)) * std::sqrt(2.0) : 0;
}

// Frequency from the rising zero crossings, interpolated between samples: the
// median period between neighbouring crossings. A block the test's sound
// server drops now and then (a few hundred frames of silence in the middle of
// the tone) makes one long period, which the median leaves out.
inline double frequency(const std::vector<float> &x, size_t from, size_t count)
{
    count = std::min(count, x.size() > from ? x.size() - from : 0);
    std::vector<double> periods;
    double last = -1;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double at = double(i - 1) + x[i - 1] / double(x[i - 1] - x[i]);
            if (last >= 0)
                periods.push_back(at - last);
            last = at;
        }
    }
    if (periods.empty())
        return 0;
    const auto middle = periods.begin() + std::ptrdiff_t(periods.size() / 2);
    std::nth_element(periods.begin(), middle, periods.end());
    return SoundServer::kRate / *middle;
}

// Amplitude of the `hz` component of x[from, from + count): one bin of a
// Fourier transform, exact when the span holds whole periods of it.
inline double toneAmplitude(const std::vector<float> &x, size_t from, size_t count, double hz)
{
    double re = 0;
    double im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 2 * std::numbers::pi * hz * double(i) / SoundServer::kRate;
        re += x[from + i] * std::cos(w);
        im += x[from + i] * std::sin(w);
    }
    return 2 * std::hypot(re, im) / double(count);
}

// Where a measuring window of `count` samples from `from` may start so that
// no gap lies in it: after the last run of 8 or more silent (exactly zero)
// samples within it. An underrun under load leaves such a gap, and a tone
// measured across it comes out weaker, its phase shifted after the gap.
// Given the frequency of the one tone the window is to measure, also after
// the last break of that sine: a cycle that the server dropped whole while
// the machine stood still leaves no silence, only a jump of phase, which a
// sine's recurrence x[i] = 2 cos(w) x[i-1] - x[i-2] shows.
inline size_t afterGaps(const std::vector<float> &x, size_t from, size_t count, double hz = 0)
{
    const double twoCos = 2 * std::cos(2 * std::numbers::pi * hz / SoundServer::kRate);
    for (size_t i = from, quiet = 0; i < x.size() && i < from + count; ++i) {
        quiet = x[i] == 0.0f ? quiet + 1 : 0;
        if (quiet >= 8)
            from = i + 1;
        else if (hz > 0 && i >= 2 && std::fabs(x[i] - twoCos * x[i - 1] + x[i - 2]) > 0.02)
            from = i + 1;
    }
    return from;
}

// Where a recording sounds: its first and last sounding sample, and between
// them how many frames sound and in how many gaps it falls silent. A gap is a
// run of at least kGapFrames samples under the threshold: a tone of a tenth of
// full scale or more stays under 0.01 for a sample or two at its zero
// crossings, never for eight.
struct Sounding
{
    size_t first = 0;
    size_t last = 0;
    size_t frames = 0;
    size_t gaps = 0;
    size_t gapFrames = 0;
};

inline Sounding sounding(const std::vector<float> &x, float threshold = 0.01f)
{
    constexpr size_t kGapFrames = 8;
    Sounding s;
    s.first = firstSound(x, threshold);
    if (s.first == x.size())
        return s;
    s.last = s.first;
    size_t quiet = 0;
    for (size_t i = s.first; i < x.size(); ++i) {
        if (std::fabs(x[i]) > threshold) {
            if (quiet >= kGapFrames) {
                ++s.gaps;
                s.gapFrames += quiet;
            }
            quiet = 0;
            s.last = i;
        } else {
            ++quiet;
        }
    }
    s.frames = s.last + 1 - s.first - s.gapFrames;
    return s;
}

// One channel of interleaved samples.
inline std::vector<float> channel(const std::vector<float> &x, int channels, int index)
{
    std::vector<float> out;
    out.reserve(x.size() / size_t(channels));
    for (size_t i = size_t(index); i < x.size(); i += size_t(channels))
        out.push_back(x[i]);
    return out;
}

} // namespace recorded
