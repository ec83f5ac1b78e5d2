// Opening a 10-minute 320 kbps MP3 with the pre-scan flag, against opening and
// scanning the same file with libmpg123 directly. Goal: ratio at most 1.2.
// Runs on the no-sound device: only creation is timed, never output.

#include "Bass.h"
#include "Measure.h"
#include "Tools.h"

#include <QTemporaryDir>

#include <mpg123.h>

#include <cstdio>
#include <cstdlib>

namespace {

// What any player must do at the least: open, find the format, scan, length.
double directScan(const QByteArray &path, off_t *length)
{
    const double start = support::nowSeconds();
    mpg123_handle *mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(mh, path.constData()) == MPG123_OK
        && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK
        && mpg123_scan(mh) == MPG123_OK)
        *length = mpg123_length(mh);
    mpg123_close(mh);
    mpg123_delete(mh);
    return support::nowSeconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    QTemporaryDir dir;
    if (!dir.isValid() || !support::makeMp3(dir.path(), "ten-minutes.mp3", 600, 320))
        return 1;
    const QByteArray path = (dir.path() + "/ten-minutes.mp3").toUtf8();

    qputenv("ZAMVERO_AUDIO", "none");
    mpg123_init();
    if (!BASS_Init(bass::kDefaultDevice, 44100, 0, nullptr, nullptr))
        return 1;

    std::vector<double> engine;
    std::vector<double> direct;
    off_t directLength = 0;
    uint64_t engineLength = 0;
    for (int i = -1; i < runs; ++i) { // the first round warms the file cache
        const double d = directScan(path, &directLength);
        const double start = support::nowSeconds();
        const uint32_t h = BASS_StreamCreateFile(0, path.constData(), 0, 0, bass::kStreamPrescan);
        const double e = support::nowSeconds() - start;
        if (!h)
            return 1;
        engineLength = BASS_ChannelGetLength(h) / 4;
        BASS_StreamFree(h);
        if (i >= 0) {
            direct.push_back(d);
            engine.push_back(e);
        }
    }
    BASS_Free();

    const double me = support::median(engine);
    const double md = support::median(direct);
    std::printf("open + pre-scan of a 10-minute 320 kbps MP3 (%d runs)\n", runs);
    std::printf("  libmpg123 directly        median %8.2f ms  (%lld frames)\n", md * 1e3,
        static_cast<long long>(directLength));
    std::printf("  BASS_StreamCreateFile     median %8.2f ms  (%llu frames)\n", me * 1e3,
        static_cast<unsigned long long>(engineLength));
    std::printf("  ratio engine / direct     %.3f  (goal <= 1.2)\n", me / md);
    return 0;
}
