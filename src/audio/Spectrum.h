#pragma once

// Magnitude spectrum of 2048 samples: Hann window, real FFT (KissFFT), and
// |X[k]| x 2 / 2048 for k = 0..1023, so a full-scale sine on a bin centre gives
// about 0.5. One instance per thread; it keeps its buffers between calls.

#include <cstddef>
#include <memory>
#include <vector>

struct kiss_fftr_state;

namespace audio {

class Spectrum
{
public:
    static constexpr int kSize = 2048;
    static constexpr int kBins = kSize / 2;

    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum &) = delete;
    Spectrum &operator=(const Spectrum &) = delete;

    // samples: kSize mono values; magnitudes: room for kBins floats.
    void compute(const float *samples, float *magnitudes)
    {
        compute(samples, kSize, 1, magnitudes);
    }
    // frames interleaved frames of channels values each, averaged to mono;
    // frames past the given count (up to kSize) count as silence.
    void compute(const float *interleaved, size_t frames, size_t channels, float *magnitudes);

private:
    struct Free
    {
        void operator()(kiss_fftr_state *cfg) const;
    };
    std::unique_ptr<kiss_fftr_state, Free> m_cfg;
    std::vector<float> m_window;
    std::vector<float> m_input;
    std::vector<float> m_output; // kBins + 1 complex values, as re/im pairs
};

} // namespace audio
