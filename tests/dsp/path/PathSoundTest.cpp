// The path's sound against its design: the magnitude response against the
// analogue prototypes of the filter table, and aliasing measured as the field
// does (a sine that does not divide the rate, a windowed FFT of a steady
// stretch, everything that is not a harmonic), beside a plain sample-by-sample
// waveshaper through the same oversampler.
//
// With AMBREL_PLOT_DIR set, the measurements are also written there as data
// files for tools/dsp-plots.

#include "dsp/ColorEQPath.h"
#include "dsp/Oversampler.h"
#include "dsp/color_aa/Curves.h"
#include "dsp/color_aa/Table.h"
#include "support/Analysis.h"
#include "support/PathRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using vemo::dsp::ColorEQParams;
using vemo::dsp::ColorEQPath;
using vemo::dsp::Oversampler;
namespace aa = vemo::dsp::color_aa;
namespace t = vemo::dsp::testing;
using Complex = std::complex<double>;

const char* plotDir()
{
    return std::getenv("AMBREL_PLOT_DIR");
}

class Sound : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        for (int mode = 0; mode < 3; ++mode)
            (void)aa::table(mode);
    }
};

// ---------------------------------------------------------------------------
// Analogue prototypes, written from the filter table: corner frequencies and
// Q values per curve, the usual second-order shelf and bell forms in s
// (A = 10^(dB/40)), Butterworth high- and low-pass, and the DC blocker's
// 8 Hz first-order high-pass.

struct Design
{
    const char* name;
    ColorEQParams params;
};

Complex lowShelf(Complex s, double f0, double db, double q)
{
    const double a = std::pow(10.0, db / 40.0);
    const Complex w = s / (2.0 * std::numbers::pi * f0);
    const double r = std::sqrt(a) / q;
    return a * (w * w + r * w + a) / (a * w * w + r * w + 1.0);
}

Complex highShelf(Complex s, double f0, double db, double q)
{
    const double a = std::pow(10.0, db / 40.0);
    const Complex w = s / (2.0 * std::numbers::pi * f0);
    const double r = std::sqrt(a) / q;
    return a * (a * w * w + r * w + 1.0) / (w * w + r * w + a);
}

Complex bell(Complex s, double f0, double db, double q)
{
    const double a = std::pow(10.0, db / 40.0);
    const Complex w = s / (2.0 * std::numbers::pi * f0);
    return (w * w + w * (a / q) + 1.0) / (w * w + w / (a * q) + 1.0);
}

Complex butterworthHighPass(Complex s, double f0)
{
    const Complex w = s / (2.0 * std::numbers::pi * f0);
    return w * w / (w * w + std::numbers::sqrt2 * w + 1.0);
}

Complex butterworthLowPass(Complex s, double f0)
{
    const Complex w = s / (2.0 * std::numbers::pi * f0);
    return 1.0 / (w * w + std::numbers::sqrt2 * w + 1.0);
}

// The drive's small-signal level at drive 0 (-18 dB): the loudness
// compensation of Tape, rms over the rms of tanh(g x)/g for the modelled
// symmetric exponential amplitude (standard deviation 0.1), here by a fine
// trapezoidal integral of the density rather than the path's Simpson rule.
double smallSignalLevel()
{
    const double g = std::pow(10.0, -18.0 / 20.0);
    const double scale = 0.1 / std::sqrt(2.0);
    const int steps = 20000;
    const double top = 12.0 * scale;
    double mass = 0.0;
    double in2 = 0.0;
    double out2 = 0.0;
    for (int i = 0; i <= steps; ++i)
    {
        const double x = top * i / steps;
        const double w = (i == 0 || i == steps ? 0.5 : 1.0) * std::exp(-x / scale);
        const double y = std::tanh(g * x) / g;
        mass += w;
        in2 += w * x * x;
        out2 += w * y * y;
    }
    return std::sqrt(in2 / out2);
}

double prototypeDb(const ColorEQParams& p, double f)
{
    const Complex s(0.0, 2.0 * std::numbers::pi * f);
    const bool bold = p.curve == 1;
    Complex h = smallSignalLevel();
    h *= s / (s + 2.0 * std::numbers::pi * 8.0);
    if (p.hpf)
        h *= butterworthHighPass(s, static_cast<double>(p.hpfFreq));
    h *= lowShelf(s, 95.0, static_cast<double>(p.low), bold ? 1.2 : 0.5);
    h *= bell(s, static_cast<double>(p.midFreq), static_cast<double>(p.mid), bold ? 1.7 : 0.6);
    h *= highShelf(s, 3900.0, static_cast<double>(p.high), bold ? 1.06 : 0.46);
    if (p.lpf)
        h *= butterworthLowPass(s, static_cast<double>(p.lpfFreq));
    return 20.0 * std::log10(std::abs(h));
}

ColorEQParams eq(float low, float mid, float midFreq, float high, int curve, float hpf = 0.0f,
                 float lpf = 0.0f)
{
    ColorEQParams p;
    p.low = low;
    p.mid = mid;
    p.midFreq = midFreq;
    p.high = high;
    p.curve = curve;
    p.hpf = hpf > 0.0f;
    p.hpfFreq = hpf > 0.0f ? hpf : 80.0f;
    p.lpf = lpf > 0.0f;
    p.lpfFreq = lpf > 0.0f ? lpf : 12000.0f;
    p.drive = 0.0f;
    p.mix = 1.0f;
    return p;
}

const Design designs[] = {
    {"flat", eq(0, 0, 1000, 0, 0)},
    {"low_+12_gentle", eq(12, 0, 1000, 0, 0)},
    {"low_-12_bold", eq(-12, 0, 1000, 0, 1)},
    {"mid_+12_1k_gentle", eq(0, 12, 1000, 0, 0)},
    {"mid_-18_3k3_bold", eq(0, -18, 3300, 0, 1)},
    {"mid_+18_100_gentle", eq(0, 18, 100, 0, 0)},
    {"mid_+9_10k_bold", eq(0, 9, 10000, 0, 1)},
    {"high_+12_gentle", eq(0, 0, 1000, 12, 0)},
    {"high_-12_bold", eq(0, 0, 1000, -12, 1)},
    {"hpf_20", eq(0, 0, 1000, 0, 0, 20)},
    {"hpf_150", eq(0, 0, 1000, 0, 0, 150)},
    {"hpf_500", eq(0, 0, 1000, 0, 0, 500)},
    {"lpf_2k", eq(0, 0, 1000, 0, 0, 0, 2000)},
    {"lpf_8k", eq(0, 0, 1000, 0, 0, 0, 8000)},
    {"lpf_20k", eq(0, 0, 1000, 0, 0, 0, 20000)},
    {"all_bold", eq(6, -6, 500, 6, 1, 80, 15000)},
};

// The path's impulse response at drive 0, mix 1, from a 1e-3 impulse (small
// enough for the Tape curve to be a straight line).
std::vector<double> impulseResponse(const ColorEQParams& params, double rate, std::size_t length)
{
    ColorEQPath path;
    path.prepare(rate, 512);
    path.params = params;
    constexpr float amplitude = 1e-3f;
    std::vector<float> left(length, 0.0f);
    std::vector<float> right(length, 0.0f);
    left[0] = amplitude;
    t::runPath(path, left.data(), right.data(), static_cast<int>(length));
    std::vector<double> h(length);
    for (std::size_t i = 0; i < length; ++i)
        h[i] = static_cast<double>(left[i]) / static_cast<double>(amplitude);
    return h;
}

TEST_F(Sound, MagnitudeResponseFollowsTheAnaloguePrototypes)
{
    // What separates the path from the prototypes: the trapezoidal filters
    // are the bilinear transform at the oversampled rate (384 kHz here), so
    // each filter's shape is compressed by tan(pi f / fo) against pi f / fo
    // (0.7 % in frequency at 18 kHz, nothing at the prewarped corners); the
    // half-band stages roll off near the base rate's Nyquist frequency; the
    // drive kernel's B-spline and compensation filter leave a small treble
    // ripple; the DC blocker is an impulse-invariant pole against the
    // prototype's analogue one.
    constexpr int points = 96;
    for (const double rate : {48000.0, 96000.0})
    {
        // 0.34 s: the slowest part, the DC blocker's 20 ms time constant, has
        // decayed by 150 dB.
        const std::size_t length = rate > 50000.0 ? 32768 : 16384;
        std::printf("%-22s %8s %14s %14s\n", "setting", "rate", "max dB <=10k", "max dB <=18k");
        for (const Design& d : designs)
        {
            const std::vector<double> h = impulseResponse(d.params, rate, length);
            double worstLow = 0.0;
            double worstHigh = 0.0;
            std::FILE* out = nullptr;
            if (plotDir() != nullptr)
            {
                const std::string file = std::string(plotDir()) + "/response_" + d.name + "_" +
                                         std::to_string(static_cast<int>(rate / 1000)) + "k.dat";
                out = std::fopen(file.c_str(), "w");
            }
            for (int i = 0; i <= points; ++i)
            {
                const double f = 20.0 * std::pow(18000.0 / 20.0, static_cast<double>(i) / points);
                const double measured = 20.0 * std::log10(std::abs(t::dftAt(h, f, rate)));
                const double expected = prototypeDb(d.params, f);
                const double error = std::abs(measured - expected);
                if (f <= 10000.0)
                {
                    worstLow = std::max(worstLow, error);
                    EXPECT_LT(error, 0.1) << d.name << " at " << f << " Hz, " << rate;
                }
                worstHigh = std::max(worstHigh, error);
                EXPECT_LT(error, 0.5) << d.name << " at " << f << " Hz, " << rate;
                if (out != nullptr)
                    std::fprintf(out, "%.3f %.6f %.6f\n", f, measured, expected);
            }
            if (out != nullptr)
                std::fclose(out);
            std::printf("%-22s %8.0f %14.4f %14.4f\n", d.name, rate, worstLow, worstHigh);
        }
    }
}

// ---------------------------------------------------------------------------
// Aliasing.

constexpr float testAmplitude = 0.5f; // -6 dBFS

std::vector<double> steadyStretch(std::vector<float>& out, std::size_t skip, std::size_t n)
{
    return {out.begin() + static_cast<std::ptrdiff_t>(skip),
            out.begin() + static_cast<std::ptrdiff_t>(skip + n)};
}

std::vector<float> sine(double f, double rate, std::size_t n)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = testAmplitude *
               static_cast<float>(std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate));
    return x;
}

// The path at mix 1, flat EQ, in one character.
std::vector<float> throughPath(const std::vector<float>& input, double rate, int mode, float drive)
{
    ColorEQPath path;
    path.prepare(rate, 512);
    path.params.drive = drive;
    path.params.mode = mode;
    std::vector<float> left = input;
    std::vector<float> right(input.size(), 0.0f);
    t::runPath(path, left.data(), right.data(), static_cast<int>(left.size()));
    return left;
}

// The same curve applied sample by sample at the same 8x through the same
// oversampler, at the same drive gain (+18 dB) with the gain divided out.
std::vector<float> throughPlainShaper(const std::vector<float>& input, int mode)
{
    Oversampler os;
    os.prepare(3);
    const double g = std::pow(10.0, 18.0 / 20.0);
    std::vector<float> out(input.size());
    for (std::size_t done = 0; done < input.size(); done += Oversampler::maxChunk)
    {
        const int n = static_cast<int>(std::min<std::size_t>(Oversampler::maxChunk, input.size() - done));
        os.upsample(input.data() + done, n);
        float* top = os.level(3);
        for (int i = 0; i < n * 8; ++i)
            top[i] = static_cast<float>(aa::curve(mode, g * static_cast<double>(top[i])) / g);
        os.downsample(n);
        std::copy(os.level(0), os.level(0) + n, out.begin() + static_cast<std::ptrdiff_t>(done));
    }
    return out;
}

TEST_F(Sound, WindowAndFftResolveFarBelowTheTarget)
{
    // The measuring chain itself: a clean double-precision sine at an awkward
    // frequency must show nothing within 50 dB of the -100 dB target (the
    // window's far side lobes leave about -160 dB), and the FFT must agree
    // with a direct DFT.
    const double rate = 48000.0;
    const std::size_t n = 32768;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = 0.5 * std::sin(2.0 * std::numbers::pi * 4987.0 * static_cast<double>(i) / rate + 0.3);
    const auto d = t::measureDistortion(t::powerSpectrum(x, t::blackmanHarris7(n)), 4987.0, rate);
    EXPECT_LT(d.nonHarmonicDb, -150.0);
    EXPECT_LT(d.thdDb, -150.0);

    std::vector<t::Complex> a(1024);
    std::vector<double> y(1024);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = y[i] = std::cos(0.37 * static_cast<double>(i * i % 101));
    t::fft(a);
    for (const std::size_t bin : {0u, 1u, 17u, 300u, 512u, 1000u})
        EXPECT_LT(std::abs(a[bin] - t::dftAt(y, static_cast<double>(bin), 1024.0)), 1e-9) << bin;
}

TEST_F(Sound, AliasingAgainstAPlainWaveshaper)
{
    // Beside each figure, the path's own floor: the same measurement at drive
    // 0, where the curve is nearly a straight line and hardly any harmonic,
    // and so hardly any alias, exists. What it shows is the rounding of the
    // single-precision EQ states, oversampler and samples. When the driven
    // figure sits on that floor, the kernel's aliasing is below it. The last
    // column leaves out 20..300 Hz, where the rounding noise of the DC
    // blocker's recursion (pole 0.9989, single precision) piles up.
    const char* names[] = {"Tape", "Tube", "Sat"};
    std::printf("%-5s %7s %6s | %11s %9s | %11s %9s | %11s | %11s\n", "mode", "rate", "f", "path non-h",
                "path THD", "plain non-h", "plain THD", "floor (d=0)", "path >300Hz");
    for (const double rate : {48000.0, 44100.0})
        for (const double f : {4987.0, 997.0})
        {
            const std::size_t n = 32768;
            // Half a second lets the DC blocker clear Tube's offset.
            const auto skip = static_cast<std::size_t>(0.5 * rate);
            const std::vector<float> input = sine(f, rate, skip + n);
            const std::vector<double> window = t::blackmanHarris7(n);
            std::vector<float> linear = throughPath(input, rate, 0, 0.0f);
            const auto floor =
                t::measureDistortion(t::powerSpectrum(steadyStretch(linear, skip, n), window), f, rate);
            EXPECT_LT(floor.nonHarmonicDb, -120.0) << rate << " " << f;
            for (int mode = 0; mode < 3; ++mode)
            {
                std::vector<float> wet = throughPath(input, rate, mode, 1.0f);
                std::vector<float> plainOut = throughPlainShaper(input, mode);
                const auto pathSpectrum = t::powerSpectrum(steadyStretch(wet, skip, n), window);
                const auto plainSpectrum = t::powerSpectrum(steadyStretch(plainOut, skip, n), window);
                const auto path = t::measureDistortion(pathSpectrum, f, rate);
                const auto plain = t::measureDistortion(plainSpectrum, f, rate);
                const auto above = t::measureDistortion(pathSpectrum, f, rate, 10, 300.0);
                std::printf("%-5s %7.0f %6.0f | %11.1f %9.2f | %11.1f %9.2f | %11.1f | %11.1f\n", names[mode],
                            rate, f, path.nonHarmonicDb, path.thdDb, plain.nonHarmonicDb, plain.thdDb,
                            floor.nonHarmonicDb, above.nonHarmonicDb);

                // The target, and the same curve: the kernel's smoothing must
                // not change the harmonics the curve makes.
                EXPECT_LT(path.nonHarmonicDb, -100.0) << names[mode] << " " << rate << " " << f;
                EXPECT_NEAR(path.thdDb, plain.thdDb, 0.5) << names[mode] << " " << rate << " " << f;

                if (plotDir() != nullptr)
                {
                    const std::string file = std::string(plotDir()) + "/spectrum_" + names[mode] + "_" +
                                             std::to_string(static_cast<int>(f)) + "_" +
                                             std::to_string(static_cast<int>(rate)) + ".dat";
                    std::ofstream out(file);
                    const double top = *std::max_element(pathSpectrum.begin(), pathSpectrum.end());
                    const double plainTop = *std::max_element(plainSpectrum.begin(), plainSpectrum.end());
                    for (std::size_t b = 1; b < pathSpectrum.size(); ++b)
                        out << static_cast<double>(b) * rate / static_cast<double>(n) << ' '
                            << 10.0 * std::log10(std::max(pathSpectrum[b] / top, 1e-30)) << ' '
                            << 10.0 * std::log10(std::max(plainSpectrum[b] / plainTop, 1e-30)) << '\n';
                }
            }
        }
}

} // namespace
