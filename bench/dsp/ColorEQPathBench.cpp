#include "dsp/ColorEQPath.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{

using vemo::dsp::ColorEQPath;

constexpr double rate = 48000.0;

// A busy stereo signal near full scale: three unrelated partials per channel.
std::vector<float> programme(std::size_t n, float f1, float f2, float f3)
{
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto t = static_cast<float>(i) / static_cast<float>(rate);
        x[i] = 0.3f * std::sin(6.2831853f * f1 * t) + 0.2f * std::sin(6.2831853f * f2 * t) +
               0.1f * std::sin(6.2831853f * f3 * t);
    }
    return x;
}

// One host block the way the driver runs it: control periods of 16 samples,
// `beginControl` at each period start.
void runBlock(ColorEQPath& path, float* left, float* right, int count) noexcept
{
    int done = 0;
    while (done < count)
    {
        if (path.controlCountdown == 0)
        {
            path.beginControl();
            path.controlCountdown = ColorEQPath::controlPeriod;
        }
        const int len = std::min(count - done, path.controlCountdown);
        path.processChunk(left + done, right + done, len, ColorEQPath::controlPeriod - path.controlCountdown);
        path.controlCountdown -= len;
        done += len;
    }
}

// Time per stereo base-rate sample; at 48 kHz, x 0.0048 gives the percentage
// of one core (48000 samples per second, 1e9 ns, 100 %).
void reportLoad(benchmark::State& state, int blockSize)
{
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(blockSize),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct Setup
{
    ColorEQPath path;
    std::vector<float> left = programme(48000, 110.0f, 1234.5f, 5432.1f);
    std::vector<float> right = programme(48000, 220.0f, 987.6f, 7654.3f);
    std::vector<float> blockLeft;
    std::vector<float> blockRight;
    std::size_t position = 0;

    Setup(int mode, float drive, int blockSize)
        : blockLeft(static_cast<std::size_t>(blockSize))
        , blockRight(static_cast<std::size_t>(blockSize))
    {
        path.prepare(rate, blockSize);
        path.params.mode = mode;
        path.params.drive = drive;
        path.params.low = 3.0f;
        path.params.mid = -4.0f;
        path.params.high = 2.0f;
    }

    // Copies the next stretch of the programme into the block buffers.
    void next()
    {
        const std::size_t n = blockLeft.size();
        if (position + n > left.size())
            position = 0;
        std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(position), n, blockLeft.begin());
        std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(position), n, blockRight.begin());
        position += n;
    }
};

// Steady state, one character: 48 kHz stereo in 512-sample blocks, on each
// instruction set the processor has (0 SSE2, 1 AVX2, 2 AVX-512).
void pathSteady(benchmark::State& state)
{
    constexpr int block = 512;
    Setup s(static_cast<int>(state.range(0)), static_cast<float>(state.range(1)) / 100.0f, block);
    if (!s.path.useIsa(static_cast<ColorEQPath::Isa>(state.range(2))))
    {
        state.SkipWithError("instruction set not available");
        return;
    }
    for (auto _ : state)
    {
        s.next();
        runBlock(s.path, s.blockLeft.data(), s.blockRight.data(), block);
        benchmark::DoNotOptimize(s.blockLeft[0]);
    }
    reportLoad(state, block);
}
BENCHMARK(pathSteady)->ArgsProduct({{0, 1, 2}, {25, 100}, {0, 1, 2}})->ArgNames({"mode", "drive_pct", "isa"});

// The costliest case: a character fade from a mixture, kept going by a new
// character every 15 ms (half-way through each 30 ms fade), so that all three
// characters are integrated for every sample.
void pathMixtureFade(benchmark::State& state)
{
    constexpr int block = 512;
    Setup s(0, static_cast<float>(state.range(0)) / 100.0f, block);
    int samples = 0;
    for (auto _ : state)
    {
        s.next();
        runBlock(s.path, s.blockLeft.data(), s.blockRight.data(), block);
        samples += block;
        if (samples >= 720)
        {
            samples = 0;
            s.path.params.mode = (s.path.params.mode + 1) % 3;
        }
        benchmark::DoNotOptimize(s.blockLeft[0]);
    }
    reportLoad(state, block);
    state.counters["mixture_fade"] = s.path.fadeFromMode < 0 ? 1.0 : 0.0;
}
BENCHMARK(pathMixtureFade)->Arg(25)->Arg(100)->ArgName("drive_pct");

// The 99.9th percentile of the time of one 64-sample block, as a fraction of
// the block's real-time period (1.33 ms), steady at drive 1 (mode argument)
// or, with mode 3, in a running mixture fade at drive 1.
void pathBlockPercentile(benchmark::State& state)
{
    constexpr int block = 64;
    const bool fading = state.range(0) == 3;
    Setup s(fading ? 0 : static_cast<int>(state.range(0)), 1.0f, block);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    int samples = 0;
    for (auto _ : state)
    {
        s.next();
        const auto start = std::chrono::steady_clock::now();
        runBlock(s.path, s.blockLeft.data(), s.blockRight.data(), block);
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double>(stop - start).count());
        samples += block;
        if (fading && samples >= 720)
        {
            samples = 0;
            s.path.params.mode = (s.path.params.mode + 1) % 3;
        }
        benchmark::DoNotOptimize(s.blockLeft[0]);
    }
    std::sort(times.begin(), times.end());
    const std::size_t at =
        std::min(times.size() - 1, static_cast<std::size_t>(0.999 * static_cast<double>(times.size())));
    const double period = block / rate;
    state.counters["p999_of_period"] = times[at] / period;
    state.counters["median_of_period"] = times[times.size() / 2] / period;
    reportLoad(state, block);
}
BENCHMARK(pathBlockPercentile)->DenseRange(0, 3)->ArgName("mode")->Iterations(30000);

} // namespace
