// The engine's cost by input level: digital silence, noise at 1e-30 and at
// -140 to -6 dBFS peak, a sine and a programme, at four drives and in each
// character, 48 kHz stereo in 512-sample blocks, denormals flushed as a host
// does. `rest:0` keeps the engine computing throughout (where the engine has
// a rest mode at all), which shows what the computation itself costs at each
// level.

#include "dsp/ColorEQEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace
{

using vemo::dsp::ColorEQEngine;
using vemo::dsp::ColorEQParams;

constexpr double rate = 48000.0;
constexpr int block = 512;
// One second of each signal, played in a loop.
constexpr std::size_t length = 48000;
// Played before timing: long enough for an engine to come to rest in
// silence (a few blocks for the other signals, which never rest).
constexpr int settleBlocksSilent = 400;
constexpr int settleBlocks = 20;

enum Signal : int
{
    silence = 0,
    noiseTiny = 1, // 1e-30 peak
    // 2 to 9: noise at -140, -120, -100, -80, -60, -40, -20 and -6 dBFS peak
    sine = 10,      // 997 Hz at -6 dBFS
    programme = 11, // partials at 97, 1013 and 6007 Hz peaking at -0.9 dBFS
    numSignals = 12,
};

double noisePeak(int signal)
{
    if (signal == noiseTiny)
        return 1e-30;
    const double db[] = {-140.0, -120.0, -100.0, -80.0, -60.0, -40.0, -20.0, -6.0};
    return std::pow(10.0, db[signal - 2] / 20.0);
}

struct Stereo
{
    std::vector<float> left = std::vector<float>(length);
    std::vector<float> right = std::vector<float>(length);
};

Stereo makeSignal(int signal)
{
    Stereo s;
    std::uint32_t lcg = 2463534242u;
    auto uniform = [&lcg]
    {
        lcg = lcg * 1664525u + 1013904223u;
        return static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
    };
    constexpr double twoPi = 6.283185307179586;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double l = 0.0;
        double r = 0.0;
        if (signal == sine)
        {
            l = 0.5 * std::sin(twoPi * 997.0 * t);
            r = 0.5 * std::sin(twoPi * 997.0 * t + 1.0);
        }
        else if (signal == programme)
        {
            // Peaks at -0.9 dBFS (0.9): three partials of 0.45, 0.3 and 0.15.
            l = 0.45 * std::sin(twoPi * 97.0 * t) + 0.3 * std::sin(twoPi * 1013.0 * t) +
                0.15 * std::sin(twoPi * 6007.0 * t);
            r = 0.45 * std::sin(twoPi * 97.0 * t + 1.3) + 0.3 * std::sin(twoPi * 1013.0 * t + 0.4) +
                0.15 * std::sin(twoPi * 6007.0 * t + 2.2);
        }
        else if (signal != silence)
        {
            const double peak = noisePeak(signal);
            l = peak * uniform();
            r = peak * uniform();
        }
        s.left[i] = static_cast<float>(l);
        s.right[i] = static_cast<float>(r);
    }
    return s;
}

template <typename E>
void allowRest(E& engine, bool allowed)
{
    if constexpr (requires { engine.restEnabled; })
        engine.restEnabled = allowed;
}

// Arguments: signal, drive in percent, character, rest allowed.
void levelSweep(benchmark::State& state)
{
    const unsigned savedCsr = _mm_getcsr();
    _mm_setcsr(savedCsr | 0x8040u); // flush to zero, denormals are zero
    const auto signal = static_cast<int>(state.range(0));
    const Stereo input = makeSignal(signal);
    auto engine = std::make_unique<ColorEQEngine>();
    engine->prepare(rate, block);
    allowRest(*engine, state.range(3) != 0);
    ColorEQParams p;
    p.drive = static_cast<float>(state.range(1)) / 100.0f;
    p.mode = static_cast<std::int32_t>(state.range(2));
    std::vector<float> left(block);
    std::vector<float> right(block);
    std::size_t position = 0;
    auto next = [&]
    {
        if (position + block > length)
            position = 0;
        std::copy_n(input.left.begin() + static_cast<std::ptrdiff_t>(position), block, left.begin());
        std::copy_n(input.right.begin() + static_cast<std::ptrdiff_t>(position), block, right.begin());
        position += block;
        engine->decide(p);
        engine->run(left.data(), right.data(), block);
    };
    for (int b = 0; b < (signal == silence ? settleBlocksSilent : settleBlocks); ++b)
        next();
    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize(left[0]);
    }
    // Seconds per stereo sample; x 4.8e6 gives the percentage of one core.
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(block),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    _mm_setcsr(savedCsr);
}
BENCHMARK(levelSweep)
    ->ArgsProduct({benchmark::CreateDenseRange(0, numSignals - 1, 1), {0, 25, 50, 100}, {0, 1, 2}, {1, 0}})
    ->ArgNames({"signal", "drive_pct", "mode", "rest"});

} // namespace
