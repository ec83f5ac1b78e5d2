/*
 * Builds 16-bit PCM WAV files in memory. toneWav computes the samples and passes them to wavBytes,
 * which puts a 44-byte header before them; writeFile stores any bytes on disk.
 */
#include "WavWriter.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace support {

namespace {

// Low byte first, the order RIFF files use, whatever the machine's own order is.
void append16(QByteArray &out, uint16_t v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void append32(QByteArray &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

QByteArray wavBytes(int rate, int channels, const std::vector<int16_t> &samples)
{
    const auto dataBytes = uint32_t(samples.size() * 2);
    QByteArray out;
    out.reserve(qsizetype(44 + dataBytes));
    out.append("RIFF");
    // The RIFF size leaves out the 8 bytes up to its own end: 44 - 8 = 36.
    append32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    append32(out, 16);
    append16(out, 1); // PCM
    append16(out, uint16_t(channels));
    append32(out, uint32_t(rate));
    append32(out, uint32_t(rate * channels * 2));
    append16(out, uint16_t(channels * 2));
    append16(out, 16);
    out.append("data");
    append32(out, dataBytes);
    for (const int16_t s : samples)
        append16(out, uint16_t(s));
    return out;
}

QByteArray toneWav(double seconds, int rate, int channels, double peak, double frequency)
{
    const auto frames = size_t(std::llround(seconds * rate));
    std::vector<int16_t> samples;
    samples.reserve(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        const double v = 32768 * peak * std::sin(2 * M_PI * frequency * double(i) / rate);
        // A peak of 1.0 reaches 32768, one more than int16_t holds, so it is clamped to 32767.
        const auto s = int16_t(std::clamp(v, -32768.0, 32767.0));
        for (int c = 0; c < channels; ++c)
            samples.push_back(s);
    }
    return wavBytes(rate, channels, samples);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace support
