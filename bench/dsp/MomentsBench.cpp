#include "dsp/color_aa/Moments.h"
#include "dsp/color_aa/Table.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{

namespace aa = vemo::dsp::color_aa;
using vemo::dsp::saturation::CurveTable;

// The drive kernel's view of a 1 kHz sine at 0.5 peak, 48 kHz oversampled 8
// times: per sample the ends and quarter points of the interval between the
// third and fourth of the last six samples (six-point Lagrange weights),
// scaled by the drive gain.
std::vector<std::array<double, 5>> kernelPoints(double gain)
{
    constexpr double rate = 48000.0 * 8;
    constexpr double frequency = 1000.0;
    constexpr int samples = 3840; // 10 ms, ten periods
    constexpr double quarter[6] = {77.0 / 8192,   -693.0 / 8192, 6930.0 / 8192,
                                   2310.0 / 8192, -495.0 / 8192, 63.0 / 8192};
    constexpr double half[6] = {3.0 / 256, -25.0 / 256, 150.0 / 256, 150.0 / 256, -25.0 / 256, 3.0 / 256};

    std::vector<double> x(samples + 5);
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = static_cast<double>(static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / rate)));

    std::vector<std::array<double, 5>> points(samples);
    for (std::size_t n = 0; n < points.size(); ++n)
    {
        const double* h = &x[n];
        double q1 = 0.0;
        double q2 = 0.0;
        double q3 = 0.0;
        for (std::size_t k = 0; k < 6; ++k)
        {
            q1 += quarter[k] * h[k];
            q2 += half[k] * h[k];
            q3 += quarter[5 - k] * h[k];
        }
        points[n] = {gain * h[2], gain * q1, gain * q2, gain * q3, gain * h[3]};
    }
    return points;
}

// Per call of `moments`, in chains of four with a fresh cache per sample.
void momentsChain(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const double gain = state.range(1) == 0 ? 0.27 : 7.9;
    (void)aa::table(mode);
    const auto points = kernelPoints(gain);

    for (auto _ : state)
    {
        double sum = 0.0;
        for (const auto& p : points)
        {
            CurveTable::MomentCache cache{};
            for (std::size_t q = 0; q < 4; ++q)
            {
                const auto m = aa::moments(p[q], p[q + 1], mode, cache);
                sum += m[0] + m[1] + m[2] + m[3];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    const auto calls = static_cast<double>(points.size() * 4);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(calls));
    state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
    state.SetLabel(std::string(mode == 0   ? "Tape"
                               : mode == 1 ? "Tube"
                                           : "Sat") +
                   (state.range(1) == 0 ? " gain 0.27" : " gain 7.9"));
}
BENCHMARK(momentsChain)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "gain"});

} // namespace
