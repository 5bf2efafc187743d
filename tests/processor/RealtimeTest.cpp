// The audio thread never allocates and never takes a lock. This binary counts
// both (RealtimeCounters) while the plug-in processes audio.

#include "RealtimeCounters.h"
#include "processor/FxProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

using vemo::realtime::Counting;

TEST(Realtime, TheCountersSeeAllocationsAndLocks)
{
    // Without this the tests below could pass by counting nothing.
    {
        const Counting scope;
        auto vec = std::make_unique<std::vector<int>>(10);
        std::mutex m;
        const std::lock_guard<std::mutex> guard(m);
        EXPECT_GE(Counting::allocations(), 1);
        EXPECT_GE(Counting::locks(), 1);
    }
}

TEST(Realtime, ProcessingNeitherAllocatesNorLocks)
{
    std::unique_ptr<juce::AudioProcessor> plugin(createPluginFilter());
    auto& fx = dynamic_cast<vemo::FxProcessor&>(*plugin);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    juce::MidiBuffer midi;

    for (const double rate : {44100.0, 96000.0})
    {
        plugin->prepareToPlay(rate, 512);
        // Block sizes below, at and above the prepared size, as hosts send them.
        for (const int block : {1, 7, 64, 512, 4096})
        {
            juce::AudioBuffer<float> buffer(2, block);
            for (int round = 0; round < 8; ++round)
            {
                // Host automation of every parameter between blocks.
                for (auto* p : plugin->getParameters())
                    p->setValueNotifyingHost(unit(rng));
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample(c, i, unit(rng) - 0.5f);

                const Counting scope;
                plugin->processBlock(buffer, midi);
                ASSERT_EQ(Counting::allocations(), 0) << "rate " << rate << " block " << block;
                ASSERT_EQ(Counting::locks(), 0) << "rate " << rate << " block " << block;
            }
        }
    }
    EXPECT_GE(fx.takeOutputPeak(), 0.0f);
}

// Silence long enough for the engine to come to rest (it rests within 2.5 s
// whatever came before; here nothing came before), a change of a parameter
// and a click at rest, each of which wakes it, and silence again: no block
// allocates or locks, and the silence comes out as silence.
TEST(Realtime, RestingAndWakingNeitherAllocatesNorLocks)
{
    std::unique_ptr<juce::AudioProcessor> plugin(createPluginFilter());
    juce::MidiBuffer midi;
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    auto& drive = *plugin->getParameters()[0];
    float largestOutput = 0.0f;
    for (int block = 0; block < 1200; ++block)
    {
        if (block == 400)
            drive.setValueNotifyingHost(0.8f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, block == 800 && i == 100 ? 0.5f : 0.0f);

        const Counting scope;
        plugin->processBlock(buffer, midi);
        ASSERT_EQ(Counting::allocations(), 0) << "block " << block;
        ASSERT_EQ(Counting::locks(), 0) << "block " << block;
        if (block < 800)
            largestOutput = std::max(largestOutput, buffer.getMagnitude(0, 512));
    }
    EXPECT_EQ(largestOutput, 0.0f);
}

} // namespace
