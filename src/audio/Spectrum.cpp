#include "Spectrum.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

void Spectrum::Free::operator()(kiss_fftr_state *cfg) const
{
    kiss_fftr_free(cfg);
}

Spectrum::Spectrum()
    : m_cfg(kiss_fftr_alloc(kSize, 0, nullptr, nullptr))
    , m_window(kSize)
    , m_input(kSize)
    , m_output(2 * (kBins + 1))
{
    // Periodic Hann window: its mean is exactly 0.5, which the scale below
    // assumes.
    for (int n = 0; n < kSize; ++n)
        m_window[n] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kSize));
}

Spectrum::~Spectrum() = default;

void Spectrum::compute(const float *interleaved, size_t frames, size_t channels, float *magnitudes)
{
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
    std::fill(m_input.begin() + std::ptrdiff_t(count), m_input.end(), 0.0f);
    auto *out = reinterpret_cast<kiss_fft_cpx *>(m_output.data());
    kiss_fftr(m_cfg.get(), m_input.data(), out);
    constexpr float scale = 2.0f / kSize;
    // Sample values stay within a few thousand, so the plain square root cannot
    // overflow and is several times cheaper than hypot.
    for (int k = 0; k < kBins; ++k)
        magnitudes[k] = std::sqrt(out[k].r * out[k].r + out[k].i * out[k].i) * scale;
}

} // namespace audio
