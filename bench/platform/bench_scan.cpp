// The scan of a large tree: 100,000 files in 1,000 folders, about 60% audio
// with extensions in mixed case, scanned with subfolders into LBFiles by
// Button2Click, against find with the same three masks piped to sort -f over
// the same tree. Median of 5 runs each, warm cache, peak memory at the end.
//
// Usage: bench_scan [folder for the generated tree]
#include "Main.h"
#include "Measure.h"
#include "Tools.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// 10 x 10 x 10 folders, 100 files in each leaf; 60 of every 100 are audio.
int makeTree(const QString &root)
{
    static const char *audio[] = { "mp3", "MP3", "Mp3", "wav", "WAV", "ogg", "Ogg", "OGG" };
    static const char *other[] = { "txt", "jpg", "flac", "m3u", "JPG", "nfo" };
    int files = 0;
    for (int a = 0; a < 10; ++a) {
        for (int b = 0; b < 10; ++b) {
            for (int c = 0; c < 10; ++c) {
                const QString folder = QStringLiteral("%1/Artist %2/Album %3/Disc %4")
                                           .arg(root)
                                           .arg(a * 37 % 10)
                                           .arg(b)
                                           .arg(c);
                QDir().mkpath(folder);
                for (int i = 0; i < 100; ++i) {
                    const int n = files + i;
                    const char *ext = i % 5 < 3 ? audio[n % 8] : other[n % 6];
                    const QByteArray path = QFile::encodeName(
                        QStringLiteral("%1/%2 track %3 %4.%5")
                            .arg(folder)
                            .arg(n % 7 ? QStringLiteral("a") : QStringLiteral("B"))
                            .arg((n * 7919) % 100000, 5, 10, QLatin1Char('0'))
                            .arg(i)
                            .arg(QLatin1String(ext)));
                    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (fd >= 0)
                        ::close(fd);
                }
                files += 100;
            }
        }
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZAMVERO_AUDIO"))
        qputenv("ZAMVERO_AUDIO", "none");
    QApplication app(argc, argv);

    QTemporaryDir tmp(argc > 1
            ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/zamvero-bench-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/zamvero-bench-XXXXXX"));
    QTemporaryDir settings;
    if (!tmp.isValid() || !settings.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString root = tmp.filePath(QStringLiteral("inbox"));
    std::printf("generating the tree in %s ...\n", qPrintable(root));
    std::fflush(stdout);
    const int files = makeTree(root);

    TFormAF window(settings.path());
    window.show();
    window.EDir->setText(root);
    window.CBSubDir->setChecked(true);
    QApplication::processEvents();
    const long rssBefore = currentRssKiB();

    // find lists regular files only, as the scan does; hidden entries do not
    // occur in the generated tree.
    const QString baseline
        = QStringLiteral("find %1 -type f \\( -iname '*.mp3' -o -iname '*.wav' -o -iname "
                         "'*.ogg' \\) | sort -f")
              .arg(support::shellQuote(root));

    // Warm the cache with one run of each.
    QByteArray listed;
    support::timeShell(baseline, &listed);
    window.Button2Click();
    QApplication::processEvents();

    std::vector<double> ours, base;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        window.Button2Click();
        QApplication::processEvents(); // the list shown, as the user sees it
        ours.push_back(t.nsecsElapsed() / 1e6);
        base.push_back(support::timeShell(baseline));
    }
    const int entries = window.LBFiles->count();
    const int found = listed.count('\n');
    std::printf("tree: %d files in 1000 folders; listed: zamvero %d, find %d%s\n", files, entries,
        found, entries == found ? "" : "  (COUNTS DIFFER)");
    support::reportRatio("scan with subfolders (Button2Click)", ours, base, 2.0);
    std::printf("memory: resident before the scans %ld KiB, after %ld KiB, peak %ld KiB\n",
        rssBefore, currentRssKiB(), peakRssKiB());
    return entries == found ? 0 : 1;
}
