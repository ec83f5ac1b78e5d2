#pragma once

// Test audio written in memory: 16-bit PCM WAV files.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace support {

// A 16-bit PCM WAV file of interleaved frames.
QByteArray wavBytes(int rate, int channels, const std::vector<int16_t> &samples);

// A 16-bit PCM WAV file of a sine of `frequency` Hz at `peak` of full scale
// (1.0 = 32768), the same on every channel.
QByteArray toneWav(
    double seconds, int rate = 44100, int channels = 1, double peak = 0.5, double frequency = 440);

// Writes bytes to path; false when the file cannot be written whole.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace support
