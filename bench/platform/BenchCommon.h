#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// Helpers shared by the platform benchmarks: medians of wall-clock times and
// baseline commands run through the shell.
namespace bench {

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs a shell command and returns its wall-clock time in milliseconds; the
// command's output is returned in out.
inline double timeShell(const QString &command, QByteArray *out = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    p.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "baseline command failed: %s\n%s\n", qPrintable(command),
            p.readAllStandardError().constData());
    if (out)
        *out = p.readAllStandardOutput();
    return ms;
}

inline QString shellQuote(const QString &s)
{
    QString q = s;
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

inline void report(
    const char *what, const std::vector<double> &ours, const std::vector<double> &base, double goal)
{
    const double a = median(ours);
    const double b = median(base);
    std::printf("%-44s zamvero %9.1f ms   baseline %9.1f ms   ratio %.2f (goal <= %.1f) %s\n", what,
        a, b, a / b, goal, a / b <= goal ? "met" : "NOT MET");
}

} // namespace bench
