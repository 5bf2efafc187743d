// The Colour EQ's driver through the real plug-in: one snapshot per host
// block, glide or crossfade by block size, pending records, the first block
// after prepare and reset, and bulk changes that are never taken half.
//
// With the mix at 0 the output is the input delayed by 112 samples times the
// output gain, exactly, so with a constant input of 1 the output shows which
// gain is heard and how two paths are mixed.

#include "PluginFixture.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using testing_support::PluginTest;

float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// The smoothstep weight at sample k of a crossfade of 20 ms + 30 ms at 48 kHz.
float fadeWeight(int k)
{
    constexpr int hold = 960;
    constexpr int fade = 1440;
    if (k <= hold)
        return 0.0f;
    const float p = std::min(static_cast<float>(k - hold) / fade, 1.0f);
    return (3.0f - 2.0f * p) * p * p;
}

class ColorEQPlugin : public PluginTest
{
  protected:
    // Prepares at 48 kHz with the mix at 0 and the given output gain, then
    // runs past the latency.
    // Returns the last output sample.
    float start(int blockSize, float outputDb)
    {
        block = blockSize;
        setPlain("mix", 0.0f);
        setPlain("output", outputDb);
        fx->prepareToPlay(48000.0, blockSize);
        return run(1 + 256 / blockSize).back();
    }

    // Runs host blocks of a constant 1 and returns the left channel.
    std::vector<float> run(int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, block);
            fx->processBlock(buffer, midi);
            out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        }
        return out;
    }

    // Leading samples equal to `value`, or within `tolerance` of it.
    static int held(const std::vector<float>& out, float value, float tolerance = 0.0f)
    {
        int n = 0;
        while (n < static_cast<int>(out.size()) &&
               std::abs(out[static_cast<std::size_t>(n)] - value) <= tolerance)
            ++n;
        return n;
    }

    int block = 512;
};

// Hosts and validators read the latency before they prepare the plug-in (and
// some only once); it is the same at every rate, so it is there from the start.
TEST_F(ColorEQPlugin, ReportsItsLatencyBeforeItIsPreparedAndAtEveryRate)
{
    EXPECT_EQ(fx->getLatencySamples(), 112);
    for (const double rate : {22050.0, 44100.0, 96000.0, 192000.0})
    {
        fx->prepareToPlay(rate, 256);
        EXPECT_EQ(fx->getLatencySamples(), 112) << rate;
        fx->releaseResources();
    }
}

TEST_F(ColorEQPlugin, PageValuesGiveTwentyMillisecondsOfTheOldSoundThenASmoothstep)
{
    start(512, 0.0f);
    auto values = std::make_unique<juce::DynamicObject>();
    values->setProperty("output", -6.0);
    fx->applyPageValues(juce::var(values.release()));

    const auto out = run(6);
    const float g = dbToGain(-6.0f);
    for (int k = 0; k < static_cast<int>(out.size()); ++k)
        ASSERT_NEAR(out[static_cast<std::size_t>(k)], 1.0f + (g - 1.0f) * fadeWeight(k), 1e-6f) << k;
    EXPECT_EQ(held(out, 1.0f), 961);
    // Reached at 2400, inside the fifth block.
    EXPECT_NEAR(out[2400], g, 1e-6f);
    EXPECT_GT(std::abs(out[2399] - g), 0.0f);
}

struct BlockCase
{
    const char* name;
    int blockSize;
    // Output gains set before successive blocks; the first is the start.
    std::vector<float> steps;
    // Samples after the last step that still carry the old gain exactly.
    int heldAtLeast;
    int heldAtMost;
    // Where the new gain is reached exactly (a crossfade), or -1 for a glide.
    int reachedAt;
};

class BlockSizes
    : public ColorEQPlugin
    , public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(BlockSizes, DecideBetweenGlideAndCrossfade)
{
    const BlockCase& c = GetParam();
    float before = start(c.blockSize, c.steps.front());
    std::vector<float> out;
    for (std::size_t i = 1; i < c.steps.size(); ++i)
    {
        if (!out.empty())
            before = out.back();
        setPlain("output", c.steps[i]);
        out = run(i + 1 == c.steps.size() ? 8 : 1);
    }
    const int n = held(out, before);
    EXPECT_GE(n, c.heldAtLeast);
    EXPECT_LE(n, c.heldAtMost);
    if (c.reachedAt >= 0)
    {
        EXPECT_NEAR(out[static_cast<std::size_t>(c.reachedAt)], dbToGain(c.steps.back()), 1e-6f);
        EXPECT_GT(std::abs(out[static_cast<std::size_t>(c.reachedAt - 1)] - dbToGain(c.steps.back())), 0.0f);
    }
}

// At 48 kHz: 512-sample blocks make the fast threshold about 0.53 of a range,
// 2048-sample blocks about 2.13, so there no move counts as fast.
INSTANTIATE_TEST_SUITE_P(
    Table, BlockSizes,
    ::testing::Values(
        // A full-range jump (24 dB of the output's 24) in one 512 block: crossfade.
        BlockCase{"FullJumpIn512Crossfades", 512, {-12.0f, 12.0f}, 961, 961, 2400},
        // Half the range: the heard path glides from the next control period.
        BlockCase{"HalfRangeIn512Glides", 512, {0.0f, 12.0f}, 0, 16, -1},
        // 22 dB up in a new direction in a 2048 block: held muted for the
        // whole block, confirmed by the next, then faded over 30 ms.
        BlockCase{"NewLargeMoveIn2048WaitsForTheNextBlock", 2048, {-12.0f, 10.0f}, 2049, 2049, 2048 + 1440},
        // The same move continuing a rise: the heard path follows it.
        BlockCase{"ContinuingMoveIn2048Glides", 2048, {-12.0f, -10.0f, 12.0f}, 0, 16, -1}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ColorEQPlugin, OnlyTheLastChangeDuringACrossfadeCounts)
{
    start(512, 0.0f);
    auto values = std::make_unique<juce::DynamicObject>();
    values->setProperty("output", -12.0);
    fx->applyPageValues(juce::var(values.release()));
    run(1);
    setPlain("output", 6.0f);
    run(1);
    setPlain("output", -8.0f);
    // The crossfade ends at 2400; then the heard path glides to -8 dB, never
    // towards the superseded +6 dB.
    const auto out = run(30);
    const std::size_t end = 2400 - 1024;
    EXPECT_NEAR(out[end], dbToGain(-12.0f), 1e-4f);
    float highest = 0.0f;
    for (std::size_t k = end; k < out.size(); ++k)
        highest = std::max(highest, out[k]);
    EXPECT_LE(highest, dbToGain(-8.0f) + 1e-6f);
    EXPECT_NEAR(out.back(), dbToGain(-8.0f), 1e-5f);
}

TEST_F(ColorEQPlugin, FirstBlockAfterPrepareOrResetTakesTheParametersAtOnce)
{
    block = 512;
    setPlain("mix", 0.0f);
    setPlain("output", -12.0f);
    setPlain("curve", 1.0f);
    fx->prepareToPlay(48000.0, 512);
    auto out = run(1);
    EXPECT_EQ(held(out, 0.0f), 112);
    EXPECT_EQ(held(std::vector<float>(out.begin() + 112, out.end()), dbToGain(-12.0f), 1e-6f), 512 - 112);

    // A jump that would crossfade, then a reset: the next block has it at once.
    setPlain("output", 12.0f);
    fx->reset();
    out = run(1);
    EXPECT_EQ(held(out, 0.0f), 112);
    EXPECT_EQ(held(std::vector<float>(out.begin() + 112, out.end()), dbToGain(12.0f), 1e-6f), 512 - 112);
}

TEST_F(ColorEQPlugin, BulkChangeUnderWayIsNotTaken)
{
    start(256, 0.0f);
    {
        const vemo::FxProcessor::ScopedBulkChange bulk(*fx);
        setPlain("output", -12.0f);
        setPlain("low", 12.0f);
        const auto out = run(8);
        EXPECT_EQ(held(out, 1.0f), static_cast<int>(out.size())) << "nothing of the change is heard";
    }
    // Ended: the next block takes it (half the output range: a glide).
    const auto out = run(60);
    EXPECT_LT(held(out, 1.0f), 16);
    EXPECT_NEAR(out.back(), dbToGain(-12.0f), 1e-5f);
}

TEST_F(ColorEQPlugin, BulkChangeThatStartsDuringTheReadIsNotTaken)
{
    // Each bulk change passes through +12 dB and ends where it began, so a
    // snapshot that took any of it would glide away from unity. One-sample
    // blocks read the parameters as often as possible while another thread
    // writes; a reader that only checked for an odd counter before the reads
    // would take the +12 dB now and then.
    start(1, 0.0f);
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread writer(
        [&]
        {
            auto& output = param("output");
            const float up = output.convertTo0to1(12.0f);
            const float level = output.convertTo0to1(0.0f);
            while (!stop.load())
            {
                const vemo::FxProcessor::ScopedBulkChange bulk(*fx);
                output.setValueNotifyingHost(up);
                output.setValueNotifyingHost(level);
                changes.fetch_add(1);
            }
        });
    const auto out = run(60000);
    stop.store(true);
    writer.join();
    EXPECT_GT(changes.load(), 1000);
    EXPECT_EQ(held(out, 1.0f), static_cast<int>(out.size()));
}

} // namespace
