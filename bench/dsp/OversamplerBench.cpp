#include "dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using vemo::dsp::Oversampler;

// Up and down per base-rate sample, in chunks of 16 as the driver cuts them;
// window sums in SSE2 (wide 0) or AVX2 (wide 1, where the processor has it).
void oversamplerUpDown(benchmark::State& state)
{
    Oversampler os;
    os.prepare(static_cast<int>(state.range(0)));
    if (state.range(1) == 1 && !Oversampler::hasAvx2())
    {
        state.SkipWithError("no AVX2");
        return;
    }
    os.avx2 = state.range(1) == 1;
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
BENCHMARK(oversamplerUpDown)->ArgsProduct({{1, 2, 3}, {0, 1}})->ArgNames({"stages", "wide"});

} // namespace
