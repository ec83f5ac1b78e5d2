#pragma once

// Small helpers shared by the audio benchmarks: medians, running tools, making
// test files in a temporary folder.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs a tool to completion; false (with its output on stderr) when it fails.
inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

// An MP3 of `seconds` at `kbps` made of `seconds / 10` copies of one 10 s
// segment of pink noise (no gapless tag, so the copies join into one valid
// stream). Encoding 10 s instead of the whole file keeps set-up short.
inline bool makeMp3(const QString &folder, const QString &name, int seconds, int kbps)
{
    const QString wav = folder + "/segment.wav";
    const QString segment = folder + "/segment.mp3";
    if (!run("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "pinknoise", "sine",
                "440", "vol", "0.5" }))
        return false;
    if (!run("lame", { "--quiet", "-t", "-b", QString::number(kbps), wav, segment }))
        return false;
    QFile in(segment);
    QFile out(folder + "/" + name);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = in.readAll();
    for (int i = 0; i < seconds / 10; ++i)
        out.write(bytes);
    return true;
}

} // namespace bench
