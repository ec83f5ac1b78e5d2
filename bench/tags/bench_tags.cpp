// bench_tags [FILES [ROUNDS]]: reads the ID3v2 and ID3v1 tags of FILES
// tagged files (2,000 by default) with the program's readers, and as the
// baseline opens each file, reads its first 10 and last 128 bytes and closes
// it. Rounds alternate between the two; the medians and their ratio are
// printed. Goal: the readers take at most 3 times the baseline.
#include "ID3v1.h"
#include "ID3v2.h"
#include "Measure.h"
#include "TagBytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tagbytes;

namespace {

// Three kinds of tag as taggers write them: 2.3 in UTF-16 with a cover
// picture first, 2.4 in UTF-8, 2.3 in Latin-1 with padding; each file has an
// ID3v1 trailer as well.
QByteArray taggedFile(int i)
{
    const QString title = QStringLiteral("Песня номер %1").arg(i);
    const QString artist = QStringLiteral("Исполнитель %1").arg(i % 97);
    const QString album = QStringLiteral("Альбом %1").arg(i % 31);
    QByteArray tagBytes;
    switch (i % 3) {
    case 0: {
        QByteArray picture(6000, '\0');
        for (int k = 0; k < picture.size(); ++k)
            picture[k] = char((k * 131 + i) & 0xFF);
        QByteArray frames = frame23("APIC", QByteArray("\0image/jpeg\0\x03\0", 14) + picture);
        frames += frame23("TIT2", text(1, utf16le(title)));
        frames += frame23("TPE1", text(1, utf16le(artist)));
        frames += frame23("TALB", text(1, utf16le(album)));
        frames += frame23("TYER", text(0, "1999"));
        frames += frame23("TRCK", text(0, QByteArray::number(i % 20 + 1) + "/20"));
        frames += frame23("TCON", text(0, "(17)Rock"));
        frames += frame23("COMM",
            text(1,
                "rus" + utf16le("") + QByteArray(2, 0) + utf16le(QStringLiteral("Комментарий"))));
        tagBytes = tag(3, frames, 0, 256);
        break;
    }
    case 1: {
        QByteArray frames = frame24("TIT2", text(3, title.toUtf8()));
        frames += frame24("TPE1", text(3, artist.toUtf8()));
        frames += frame24("TALB", text(3, album.toUtf8()));
        frames += frame24("TDRC", text(3, "2004-05-01"));
        frames += frame24("TCON", text(3, "Rock"));
        frames += frame24("TSSE", text(3, "Lavf59.27.100"));
        tagBytes = tag(4, frames, 0, 512);
        break;
    }
    default: {
        QByteArray frames = frame23("TIT2", text(0, "Song " + QByteArray::number(i)));
        frames += frame23("TPE1", text(0, "Artist"));
        frames += frame23("TALB", text(0, "Album"));
        frames += frame23("TYER", text(0, "1987"));
        frames += frame23("COMM", text(0, QByteArray("eng\0Nice", 8)));
        tagBytes = tag(3, frames, 0, 1024);
        break;
    }
    }
    QByteArray audio(12000, '\0');
    for (int k = 0; k < audio.size(); ++k)
        audio[k] = char((k * 7 + i) & 0xFF);
    QByteArray trailer = v1Block("Song", "Artist", "Album", "1999", "Comment", 17);
    return tagBytes + audio + trailer;
}

// The least any tag reader must do: open, read the first 10 and the last 128
// bytes, close.
int baseline(const std::vector<QByteArray> &names)
{
    int found = 0;
    char head[10];
    char tail[128];
    for (const QByteArray &name : names) {
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && ::pread(fd, head, 10, 0) == 10
            && ::pread(fd, tail, 128, st.st_size - 128) == 128)
            found += head[0] == 'I' && tail[0] == 'T';
        ::close(fd);
    }
    return found;
}

int readers(const QStringList &paths)
{
    int found = 0;
    for (const QString &path : paths) {
        TID3v2 v2;
        v2.ReadTagFrom(path);
        TID3v1 v1;
        v1.ReadTagFrom(path);
        found += !v2.TitleText.isEmpty() && v1.HasTag;
    }
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 9;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QStringList paths;
    std::vector<QByteArray> names;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.mp3").arg(i, 5, 10, QLatin1Char('0')));
        if (!writeFile(path, taggedFile(i)))
            return 1;
        paths << path;
        names.push_back(QFile::encodeName(path));
    }
    // One pass of each to fill the page cache and settle the allocator.
    if (baseline(names) != count || readers(paths) != count) {
        std::fprintf(stderr, "bench_tags: the files do not read back as written\n");
        return 1;
    }

    std::vector<double> base, ours;
    QElapsedTimer timer;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        baseline(names);
        base.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        readers(paths);
        ours.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double b = support::median(base);
    const double o = support::median(ours);
    std::printf("files: %d, rounds: %d\n", count, rounds);
    std::printf(
        "baseline (open, first 10 and last 128 bytes, close): median %.2f ms (%.2f us a file)\n", b,
        1000 * b / count);
    std::printf(
        "readers (TID3v2 and TID3v1 ReadTagFrom):           median %.2f ms (%.2f us a file)\n", o,
        1000 * o / count);
    std::printf("ratio readers / baseline: %.2f (goal: at most 3)\n", o / b);
    return 0;
}
