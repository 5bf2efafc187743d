// processBlock of the real plug-in at 48 kHz, stereo, 512-sample blocks: in
// steady state (one path), during a path crossfade (both paths) and during a
// drive character fade (the drive kernel mixing two characters).

#include "processor/FxProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

enum class Load
{
    steady,
    crossfade,
    modeFade,
};

void processBlock(benchmark::State& state, Load load)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
    auto& fx = dynamic_cast<vemo::FxProcessor&>(*plugin);
    fx.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> input(2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            input.setSample(c, i, 0.3f * std::sin(0.0575f * static_cast<float>(i + 7 * c)));
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    auto& mode = *fx.getParameterTree().getParameter("mode");

    long block = 0;
    for (auto _ : state)
    {
        // A crossfade lasts 2400 samples; announcing a new value set every
        // four blocks (2048 samples) keeps both paths running throughout. A
        // character fade lasts 1440 samples: a new character every two blocks.
        if ((load == Load::crossfade && block % 4 == 0) || (load == Load::modeFade && block % 2 == 0))
        {
            state.PauseTiming();
            if (load == Load::crossfade)
            {
                auto values = std::make_unique<juce::DynamicObject>();
                values->setProperty("output", (block / 4) % 2 == 0 ? -1.0 : -2.0);
                fx.applyPageValues(juce::var(values.release()));
            }
            else
            {
                mode.setValueNotifyingHost(mode.convertTo0to1(static_cast<float>((block / 2) % 3)));
            }
            state.ResumeTiming();
        }
        ++block;
        buffer.makeCopyOf(input, true);
        fx.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[blockSize - 1]);
    }
    state.counters["ns_per_sample"] = benchmark::Counter(
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime_percent"] =
        benchmark::Counter(blockSize / rate / 100.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void processBlockSteady(benchmark::State& state)
{
    processBlock(state, Load::steady);
}
void processBlockCrossfade(benchmark::State& state)
{
    processBlock(state, Load::crossfade);
}
void processBlockModeFade(benchmark::State& state)
{
    processBlock(state, Load::modeFade);
}
// Many instances of the plug-in in one process, all fed digital silence (as
// a host feeds tracks that play nothing), after long enough for them to come
// to rest: the cost of the whole group, per second of audio.
void processBlockSilentInstances(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<juce::AudioProcessor>> plugins;
    for (std::size_t i = 0; i < count; ++i)
    {
        plugins.emplace_back(createPluginFilter());
        plugins.back()->prepareToPlay(rate, blockSize);
    }
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const auto processAll = [&]
    {
        for (auto& plugin : plugins)
        {
            // Zeros written by the host, not a buffer marked as cleared.
            for (int c = 0; c < 2; ++c)
                std::fill_n(buffer.getWritePointer(c), blockSize, 0.0f);
            plugin->processBlock(buffer, midi);
        }
    };
    // Three seconds: the instances come to rest.
    for (int b = 0; b < 300; ++b)
        processAll();
    for (auto _ : state)
    {
        processAll();
        benchmark::DoNotOptimize(buffer.getReadPointer(0)[blockSize - 1]);
    }
    state.counters["realtime_percent"] =
        benchmark::Counter(blockSize / rate / 100.0,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(processBlockSteady)->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockSilentInstances)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->ArgName("instances")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockCrossfade)->Unit(benchmark::kMicrosecond);
BENCHMARK(processBlockModeFade)->Unit(benchmark::kMicrosecond);

} // namespace
