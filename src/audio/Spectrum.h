#pragma once

// Magnitude spectrum of 2048 samples: Hann window, real FFT (KissFFT), and
// |X[k]| x 2 / 2048 for k = 0..1023, so a full-scale sine on a bin centre gives
// about 0.5. One instance per thread; it keeps its buffers between calls.

#include <cstddef>
#include <memory>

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
    void compute(const float *samples, float *magnitudes) { compute(samples, kSize, 1, magnitudes); }
    // frames interleaved frames of channels values each, averaged to mono;
    // frames past the given count (up to kSize) count as silence.
    void compute(const float *interleaved, size_t frames, size_t channels, float *magnitudes);

private:
    struct Free
    {
        void operator()(void *memory) const;
    };
    // Everything a transform reads or writes besides the caller's buffers, in
    // one block: the window, the windowed input, the output (kBins + 1
    // complex values) and the FFT's own tables and work space.
    std::unique_ptr<void, Free> m_memory;
    size_t m_bytes = 0;
    float *m_window = nullptr;
    float *m_input = nullptr;
    float *m_output = nullptr; // re/im pairs
    kiss_fftr_state *m_cfg = nullptr;
};

} // namespace audio
