#include "Spectrum.h"

#include <kissfft/kiss_fftr.h>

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

void Spectrum::compute(const float *samples, float *magnitudes)
{
    for (int n = 0; n < kSize; ++n)
        m_input[n] = samples[n] * m_window[n];
    auto *out = reinterpret_cast<kiss_fft_cpx *>(m_output.data());
    kiss_fftr(m_cfg.get(), m_input.data(), out);
    constexpr float scale = 2.0f / kSize;
    // Sample values stay within a few thousand, so the plain square root cannot
    // overflow and is several times cheaper than hypot.
    for (int k = 0; k < kBins; ++k)
        magnitudes[k] = std::sqrt(out[k].r * out[k].r + out[k].i * out[k].i) * scale;
}

} // namespace audio
