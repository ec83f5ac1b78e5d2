/*
 * Runs outside programs for the tests and reduces their outcome to a bool, a time or a finished
 * file. makeMp3 gets its segment through two runTool calls, which pass arguments as a list with no
 * shell between. timeShell hands a whole line to /bin/sh instead, so a path placed in that line
 * needs shellQuote first.
 */
#include "Tools.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

#include <ftw.h>
#include <sys/stat.h>

namespace support {

QString fixture(const QString &name)
{
    return qEnvironmentVariable("ZAMVERO_FIXTURES") + QLatin1Char('/') + name;
}

// FTW_DEPTH reports a folder after its contents, since remove() takes only empty folders; FTW_PHYS
// keeps the walk from following links out of the tree.
bool removeTree(const QByteArray &root)
{
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int, FTW *) {
            ::remove(path);
            return 0; // go on: remove what can be removed
        },
        16, FTW_DEPTH | FTW_PHYS);
    struct stat st;
    return ::lstat(root.constData(), &st) != 0;
}

bool runTool(const QString &program, const QStringList &args)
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

double timeShell(const QString &command, QByteArray *out)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // A failure is only printed: the time is returned all the same.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "baseline command failed: %s\n%s\n", qPrintable(command),
            p.readAllStandardError().constData());
    if (out)
        *out = p.readAllStandardOutput();
    return ms;
}

QString shellQuote(const QString &s)
{
    QString q = s;
    // it's becomes 'it'\''s': close the quotes, add an escaped quote, open them again.
    q.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

bool makeMp3(const QString &folder, const QString &name, int seconds, int kbps)
{
    const QString wav = folder + "/segment.wav";
    const QString segment = folder + "/segment.mp3";
    if (!runTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "10", "pinknoise", "sine",
                "440", "vol", "0.5" }))
        return false;
    if (!runTool("lame", { "--quiet", "-t", "-b", QString::number(kbps), wav, segment }))
        return false;
    QFile in(segment);
    QFile out(folder + "/" + name);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // Whole segments only: 25 seconds gives 2 copies, under 10 gives an empty file.
    for (int i = 0; i < seconds / 10; ++i)
        out.write(bytes);
    return true;
}

} // namespace support
