#include "Spectrum.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

namespace audio {

namespace {

constexpr size_t kLine = 64;

size_t roundUp(size_t bytes)
{
    return (bytes + kLine - 1) / kLine * kLine;
}

} // namespace

void Spectrum::Free::operator()(void *memory) const
{
    std::free(memory);
}

Spectrum::Spectrum()
{
    size_t cfgBytes = 0;
    kiss_fftr_alloc(kSize, 0, nullptr, &cfgBytes); // asks for the size only
    const size_t windowBytes = roundUp(sizeof(float) * kSize);
    const size_t outputBytes = roundUp(sizeof(kiss_fft_cpx) * (kBins + 1));
    m_bytes = 2 * windowBytes + outputBytes + roundUp(cfgBytes);
    m_memory.reset(std::aligned_alloc(kLine, m_bytes));
    if (!m_memory)
        throw std::bad_alloc();
    auto *bytes = static_cast<unsigned char *>(m_memory.get());
    m_window = reinterpret_cast<float *>(bytes);
    m_input = reinterpret_cast<float *>(bytes + windowBytes);
    m_output = reinterpret_cast<float *>(bytes + 2 * windowBytes);
    size_t room = cfgBytes;
    m_cfg = kiss_fftr_alloc(kSize, 0, bytes + 2 * windowBytes + outputBytes, &room);
    if (!m_cfg)
        throw std::bad_alloc();
    // Periodic Hann window: its mean is exactly 0.5, which the scale below
    // assumes.
    for (int n = 0; n < kSize; ++n)
        m_window[n] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize));
}

Spectrum::~Spectrum() = default;

void Spectrum::compute(const float *interleaved, size_t frames, size_t channels, float *magnitudes)
{
    // The monitor asks for one transform per tick, with the rest of the
    // program running in between, so the tables are rarely still in the
    // processor's caches. The transform jumps about in them; asking for the
    // whole block up front, in order, brings it in with the loads overlapped
    // instead of one miss at a time.
    const auto *block = static_cast<const unsigned char *>(m_memory.get());
    for (size_t offset = 0; offset < m_bytes; offset += kLine)
        __builtin_prefetch(block + offset);

    // Mixing, windowing and the zero tail in one pass over the input.
    const size_t count = std::min(frames, size_t(kSize));
    if (channels == 1) {
        for (size_t n = 0; n < count; ++n)
            m_input[n] = interleaved[n] * m_window[n];
    } else if (channels == 2) {
        for (size_t n = 0; n < count; ++n)
            m_input[n] = (interleaved[2 * n] + interleaved[2 * n + 1]) / 2.0f * m_window[n];
    } else {
        for (size_t n = 0; n < count; ++n) {
            float sum = 0;
            for (size_t c = 0; c < channels; ++c)
                sum += interleaved[n * channels + c];
            m_input[n] = sum / float(channels) * m_window[n];
        }
    }
    std::fill(m_input + count, m_input + kSize, 0.0f);
    auto *out = reinterpret_cast<kiss_fft_cpx *>(m_output);
    kiss_fftr(m_cfg, m_input, out);
    constexpr float scale = 2.0f / kSize;
    // Sample values stay within a few thousand, so the plain square root cannot
    // overflow and is several times cheaper than hypot.
    for (int k = 0; k < kBins; ++k)
        magnitudes[k] = std::sqrt(out[k].r * out[k].r + out[k].i * out[k].i) * scale;
}

} // namespace audio
