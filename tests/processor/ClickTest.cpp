// The producer's click test: a sine plays while every continuous parameter
// jumps at random every few milliseconds and the switches, the drive
// character, the factory presets and the bypass flip, at four sample rates and
// five host block sizes. The output must stay finite and free of steps (see
// StepDetector.h for what counts as one).

#include "PluginFixture.h"
#include "StepDetector.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{

using testing_support::PluginTest;
using testing_support::steps;
using testing_support::tone;
using testing_support::toneLevel;

constexpr double seconds = 0.5;

TEST(ClickDetector, FindsAStepOfEightPercentAndPassesACleanTone)
{
    constexpr double rate = 48000.0;
    auto y = tone(rate, 24000);
    EXPECT_TRUE(steps(y, rate).empty());
    // At 48 kHz the bound lets a step of up to about 5 % of the tone's level
    // pass where the tone is steepest (sample 12000 is a zero crossing),
    // much less near its peaks. A step of 8 % must be found.
    for (std::size_t i = 12000; i < y.size(); ++i)
        y[i] += 0.08f * toneLevel;
    const auto found = steps(y, rate);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], 12000);
}

struct ClickCase
{
    double rate;
    int blockSize;
};

class Clicks
    : public PluginTest
    , public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(Clicks, RandomAutomationLeavesNoSteps)
{
    const double rate = GetParam().rate;
    const int blockSize = GetParam().blockSize;
    const int length = static_cast<int>(seconds * rate);
    const auto input = tone(rate, length);
    fx->prepareToPlay(rate, blockSize);

    std::mt19937 random(static_cast<unsigned>(rate) + static_cast<unsigned>(blockSize));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const char* continuous[] = {"low", "mid",     "midfreq", "high",  "drive",
                                "mix", "hpffreq", "lpffreq", "output"};
    const char* switches[] = {"hpf", "lpf", "curve"};
    const int presets = static_cast<int>(fx->getFactoryPresets().size());
    ASSERT_GT(presets, 1);

    // Event periods in samples: parameter jumps every 4 ms, a switch or the
    // drive character every 45 ms, bypass every 70 ms, a preset every 110 ms.
    const auto every = [rate](double ms) { return std::max(1, static_cast<int>(ms * 0.001 * rate)); };
    const int jumpEvery = every(4.0);
    const int switchEvery = every(45.0);
    const int bypassEvery = every(70.0);
    const int presetEvery = every(110.0);

    std::vector<float> out(static_cast<std::size_t>(length));
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int switchTurn = 0;
    for (int pos = 0; pos < length; pos += blockSize)
    {
        // Every event due within this block is delivered before it, as a
        // host delivers automation at block boundaries.
        const int n = std::min(blockSize, length - pos);
        for (int t = pos; t < pos + n; ++t)
        {
            if (t % jumpEvery == 0)
                param(continuous[random() % std::size(continuous)]).setValueNotifyingHost(unit(random));
            if (t % switchEvery == 0 && t > 0)
            {
                if (switchTurn++ % 4 == 3)
                    setPlain("mode", static_cast<float>((static_cast<int>(plain("mode")) + 1) % 3));
                else
                {
                    auto& p = param(switches[random() % std::size(switches)]);
                    p.setValueNotifyingHost(p.getValue() > 0.5f ? 0.0f : 1.0f);
                }
            }
            if (t % bypassEvery == 0 && t > 0)
                setPlain("bypass", plain("bypass") > 0.5f ? 0.0f : 1.0f);
            if (t % presetEvery == 0 && t > 0)
                fx->setCurrentProgram((fx->getCurrentProgram() + 1 + static_cast<int>(random() % 5)) %
                                      presets);
        }

        buffer.setSize(2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.begin() + pos, n, buffer.getWritePointer(c));
        fx->processBlock(buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)) && std::isfinite(buffer.getSample(1, i)))
                << "sample " << pos + i;
            ASSERT_EQ(buffer.getSample(0, i), buffer.getSample(1, i)) << "sample " << pos + i;
        }
        std::copy_n(buffer.getReadPointer(0), n, out.begin() + pos);
    }

    float peak = 0.0f;
    for (const float v : out)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f) << "the tone must be heard";
    const auto found = steps(out, rate);
    EXPECT_TRUE(found.empty()) << found.size() << " steps:" << testing_support::describeSteps(out, found);
}

std::vector<ClickCase> clickCases()
{
    std::vector<ClickCase> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
        for (const int block : {1, 7, 64, 512, 4096})
            cases.push_back({rate, block});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Clicks, ::testing::ValuesIn(clickCases()),
                         [](const auto& p) {
                             return std::to_string(static_cast<int>(p.param.rate)) + "Hz_block" +
                                    std::to_string(p.param.blockSize);
                         });

} // namespace
