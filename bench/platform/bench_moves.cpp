// Moves: 1,000 files moved one at a time by MoveToLibrary within one file
// system, against mv of each file; and one 200 MB file moved across file
// systems by MoveToLibrary, against cp followed by sync and rm. Medians of 5
// runs each, interleaved with the baseline.
//
// Usage: bench_moves [folder on disk] [folder on another file system]
// (defaults: the system's temporary folder and /dev/shm)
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
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates or truncates the file and fills it by writing one 1 MiB patterned block repeatedly. A
// failed open, write or close gives false.
bool writeFile(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Sets every byte of the uninitialized block; the cast keeps the low 8 bits, so i = 1 gives
    // 131 >> 3 = 16 and i = 2 gives 32.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 131 >> 3);
    bool ok = true;
    for (qint64 left = size; left > 0 && ok;) {
        // The last piece may be shorter than the block: 4096 bytes take one short piece, 200 MiB
        // takes 200 full ones.
        const qint64 n = qMin<qint64>(left, block.size());
        // A short write counts as failure too and ends the loop.
        ok = ::write(fd, block.constData(), size_t(n)) == n;
        left -= n;
    }
    // close() comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

dev_t deviceOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_dev;
}

// Deletes the folder with everything in it, so pass only folders the benchmark itself owns.
void fresh(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is constructed, which picks the platform plugin; a value
    // from the caller's environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZAMVERO_AUDIO"))
        qputenv("ZAMVERO_AUDIO", "none");
    QApplication app(argc, argv);

    const QString diskBase = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString otherBase
        = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/dev/shm");
    QTemporaryDir disk(diskBase + QStringLiteral("/zamvero-bench-XXXXXX"));
    QTemporaryDir other(otherBase + QStringLiteral("/zamvero-bench-XXXXXX"));
    QTemporaryDir settings;
    if (!disk.isValid() || !other.isValid() || !settings.isValid()) {
        std::fprintf(stderr, "no temporary folders\n");
        return 1;
    }
    // Declared after the temporary folders, so it is destroyed before they are removed.
    TFormAF window(settings.path());
    window.CBSubDir->setChecked(false);
    window.CBDirSave->setChecked(false);
    bool allMoved = true;

    // --- 1,000 files within one file system
    {
        const QString src = disk.filePath(QStringLiteral("inbox"));
        const QString lib = disk.filePath(QStringLiteral("library"));
        // Rebuilds both folders before each timed half, since a run empties the inbox and fills
        // the library. Names run from "track 0000.mp3" to "track 0999.mp3".
        auto prepare = [&] {
            fresh(src);
            fresh(lib);
            for (int i = 0; i < 1000; ++i)
                writeFile(
                    QStringLiteral("%1/track %2.mp3").arg(src).arg(i, 4, 10, QLatin1Char('0')),
                    4096);
        };
        window.EDir->setText(src);
        window.EDirTo->setText(lib);
        std::vector<double> ours, base;
        for (int run = 0; run < 5; ++run) {
            prepare();
            // Follows prepare(), so the new files exist by then, and stays outside the timed span.
            window.Button2Click();
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 1000; ++i) {
                // Index 0 every time: the check below expects an empty list after 1,000 moves, so
                // each move has to take its entry off.
                window.setListIndex(0);
                window.MoveToLibrary();
            }
            ours.push_back(t.nsecsElapsed() / 1e6);
            // Once false, the flag stays false through later runs. entryList() does not descend,
            // so the files must lie directly in the library.
            allMoved = allMoved && window.LBFiles->count() == 0
                && QDir(lib).entryList(QDir::Files).size() == 1000;

            prepare();
            // Starts one mv per file. The * stays outside the quoted folder so that the shell
            // expands it, and "$f" is quoted because the names contain a space.
            base.push_back(
                support::timeShell(QStringLiteral("for f in %1/*; do mv -- \"$f\" %2/; done")
                                       .arg(support::shellQuote(src), support::shellQuote(lib))));
        }
        support::reportRatio("1,000 files, one file system (MoveToLibrary)", ours, base, 1.5);
    }

    // --- one 200 MB file across file systems, both ways
    if (deviceOf(disk.path()) == deviceOf(other.path())) {
        std::printf("the two folders are on one file system: cross move skipped\n");
    } else {
        const qint64 size = 200ll << 20;
        struct Way
        {
            const char *name;
            QString from;
            QString to;
        };
        const Way ways[] = {
            { "200 MB, tmpfs to disk (MoveToLibrary)", other.filePath(QStringLiteral("in")),
                disk.filePath(QStringLiteral("lib")) },
            { "200 MB, disk to tmpfs (MoveToLibrary)", disk.filePath(QStringLiteral("in")),
                other.filePath(QStringLiteral("lib")) },
        };
        for (const Way &way : ways) {
            const QString source = way.from + QStringLiteral("/big.mp3");
            auto prepare = [&] {
                fresh(way.from);
                fresh(way.to);
                writeFile(source, size);
                ::sync(); // nothing of the preparation left for the timed sync
            };
            window.EDir->setText(way.from);
            window.EDirTo->setText(way.to);
            std::vector<double> ours, base;
            for (int run = 0; run < 5; ++run) {
                prepare();
                // Listing and selecting happen before the timer starts, so only the move itself is
                // measured.
                window.Button2Click();
                window.setListIndex(0);
                QElapsedTimer t;
                t.start();
                window.MoveToLibrary();
                ours.push_back(t.nsecsElapsed() / 1e6);
                // A copy that leaves the source behind fails, as does a partial or missing target,
                // for which size() differs or is 0.
                allMoved = allMoved && !QFile::exists(source)
                    && QFileInfo(way.to + QStringLiteral("/big.mp3")).size() == size;

                prepare();
                // The && chain removes the source only after cp and sync succeed, and counts the
                // flush to disk in the baseline's time.
                base.push_back(support::timeShell(
                    QStringLiteral("cp -- %1 %2/ && sync && rm -- %1")
                        .arg(support::shellQuote(source), support::shellQuote(way.to))));
            }
            support::reportRatio(way.name, ours, base, 1.2);
        }
    }
    if (!allMoved)
        std::printf("SOME FILES WERE NOT MOVED\n");
    // The exit status reflects only whether the files were moved; a ratio above its goal does not
    // change it.
    return allMoved ? 0 : 1;
}
