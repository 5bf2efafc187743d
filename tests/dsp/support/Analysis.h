#pragma once

// Signal analysis for the sound tests: a radix-2 FFT, a low-leakage window,
// the response at one frequency by a direct DFT, and the spectral sums of an
// aliasing measurement. Double precision throughout.

#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace vemo::dsp::testing
{

using Complex = std::complex<double>;

// In-place iterative radix-2 FFT (forward, no scaling); size a power of two.
inline void fft(std::vector<Complex>& a)
{
    const std::size_t n = a.size();
    assert(n > 0 && (n & (n - 1)) == 0);
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                // Twiddles computed directly rather than by recurrence, so
                // rounding does not build up along long transforms.
                const Complex w = std::polar(1.0, angle * static_cast<double>(k));
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// The DFT of x at frequency f (Hz) for sample rate fs: sum of x[n] e^(-j w n).
// The phasor turns by multiplication and is set exactly every 256 samples, so
// its rounding never builds up beyond a few hundred steps.
inline Complex dftAt(const std::vector<double>& x, double f, double fs)
{
    const double w = 2.0 * std::numbers::pi * f / fs;
    const Complex turn = std::polar(1.0, -w);
    Complex phasor{1.0, 0.0};
    Complex sum{};
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        if (n % 256 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += x[n] * phasor;
        phasor *= turn;
    }
    return sum;
}

// Seven-term Blackman-Harris window (side lobes near -180 dB, main lobe
// +-7 bins wide): leakage of the fundamental stays far below the -100 dB the
// aliasing measurement has to resolve.
inline std::vector<double> blackmanHarris7(std::size_t n)
{
    static constexpr double a[7] = {0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                                    0.01081174209837, 0.00077658482522, 0.00001388721735};
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        double v = 0.0;
        for (int k = 0; k < 7; ++k)
            v += (k % 2 == 0 ? 1.0 : -1.0) * a[k] * std::cos(k * x);
        w[i] = v;
    }
    return w;
}

// Power spectrum (bins 0 .. n/2) of x under the window.
inline std::vector<double> powerSpectrum(const std::vector<double>& x, const std::vector<double>& window)
{
    std::vector<Complex> a(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * window[i];
    fft(a);
    std::vector<double> p(x.size() / 2 + 1);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm(a[i]);
    return p;
}

// A distortion measurement of a sine at `f0`: energies relative to the
// fundamental's, in dB.
struct Distortion
{
    // Everything in 20 Hz..20 kHz outside the fundamental and its in-band
    // harmonics (aliases, noise).
    double nonHarmonicDb = 0.0;
    // The harmonics 2, 3, ... below the Nyquist frequency.
    double thdDb = 0.0;
};

// `guard` bins either side of each harmonic belong to it (the window's main
// lobe plus the spread of a slightly off-bin tone). The non-harmonic band
// starts at `lowHz`.
inline Distortion measureDistortion(const std::vector<double>& power, double f0, double fs, int guard = 10,
                                    double lowHz = 20.0)
{
    const double n = 2.0 * static_cast<double>(power.size() - 1);
    const double binHz = fs / n;
    std::vector<int> owner(power.size(), 0); // 0 none, 1 fundamental, 2 harmonic
    for (int h = 1; h * f0 < fs / 2.0; ++h)
    {
        const auto centre = static_cast<long>(std::lround(h * f0 / binHz));
        for (long b = centre - guard; b <= centre + guard; ++b)
            if (b >= 0 && b < static_cast<long>(power.size()))
                owner[static_cast<std::size_t>(b)] = h == 1 ? 1 : 2;
    }
    double fundamental = 0.0;
    double harmonics = 0.0;
    double rest = 0.0;
    for (std::size_t b = 0; b < power.size(); ++b)
    {
        const double f = static_cast<double>(b) * binHz;
        if (owner[b] == 1)
            fundamental += power[b];
        else if (owner[b] == 2)
            harmonics += power[b];
        else if (f >= lowHz && f <= 20000.0)
            rest += power[b];
    }
    auto db = [&](double e) { return 10.0 * std::log10(std::max(e, 1e-300) / fundamental); };
    return {db(rest), db(harmonics)};
}

} // namespace vemo::dsp::testing
