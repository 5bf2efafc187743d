#include "dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using vemo::dsp::Oversampler;

// Up and down per base-rate sample, in chunks of 16 as the driver cuts them.
void oversamplerUpDown(benchmark::State& state)
{
    Oversampler os;
    os.prepare(static_cast<int>(state.range(0)));
    std::vector<float> input(Oversampler::maxChunk);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));

    for (auto _ : state)
    {
        os.upsample(input.data(), Oversampler::maxChunk);
        benchmark::ClobberMemory();
        os.downsample(Oversampler::maxChunk);
        benchmark::DoNotOptimize(os.level(0)[0]);
    }
    state.SetItemsProcessed(state.iterations() * Oversampler::maxChunk);
    state.counters["ns_per_sample"] = benchmark::Counter(
        Oversampler::maxChunk, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(oversamplerUpDown)->DenseRange(1, 3)->ArgName("stages");

} // namespace
