// The producer's click test: a sine plays while every continuous parameter
// jumps at random every few milliseconds and the switches, the drive
// character, the factory presets and the bypass flip, at four sample rates and
// five host block sizes. The output must stay finite and free of steps.
//
// What counts as a step. A sine of period T through any fixed setting gives a
// periodic output, whose sample-to-sample differences repeat every period,
// however steep its saturated edges are. Parameter changes reshape it only
// through fades and glides of 15 ms and more, so the largest difference
// within the neighbouring periods bounds each difference, up to a factor for
// the reshaping between neighbouring periods, plus what a 30 ms fade between
// two signals can add: at most twice the local peak times the fade's steepest
// slope (a smoothstep's 1.5, the bypass's raised cosine pi/2) per fade
// length. A click breaks the periodicity: it shows as one difference far
// beyond those around it.

#include "PluginFixture.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using testing_support::PluginTest;

constexpr double toneHz = 110.0;
// -12 dBFS: the drive reaches deep saturation at high settings.
constexpr float toneLevel = 0.25f;
constexpr double seconds = 0.5;
// Reshaping allowed between neighbouring periods: a glide or fade can make
// the wave this much steeper within one period of the tone (9 ms at 110 Hz).
constexpr float reshapeFactor = 3.0f;
// Twice the local peak times pi/2 (the raised cosine's steepest slope) per
// 30 ms fade length.
constexpr double fadeSlope = std::numbers::pi;
constexpr double fadeSeconds = 0.03;
// The neighbourhood a difference is compared with excludes the sample and
// this many on each side, so a click cannot excuse itself.
constexpr int guard = 2;

// Maximum over any index range in constant time (a sparse table).
class RangeMax
{
  public:
    explicit RangeMax(std::vector<float> values)
    {
        levels.push_back(std::move(values));
        for (std::size_t width = 1; 2 * width <= levels[0].size(); width *= 2)
        {
            const auto& below = levels.back();
            std::vector<float> level(below.size() - width);
            for (std::size_t i = 0; i < level.size(); ++i)
                level[i] = std::max(below[i], below[i + width]);
            levels.push_back(std::move(level));
        }
    }

    // Largest value in [from, to]; 0 for an empty range.
    float operator()(int from, int to) const
    {
        from = std::max(from, 0);
        to = std::min(to, static_cast<int>(levels[0].size()) - 1);
        if (from > to)
            return 0.0f;
        const auto span = static_cast<unsigned>(to - from + 1);
        const auto k = static_cast<std::size_t>(std::bit_width(span) - 1);
        return std::max(levels[k][static_cast<std::size_t>(from)],
                        levels[k][static_cast<std::size_t>(to + 1 - (1 << k))]);
    }

  private:
    std::vector<std::vector<float>> levels;
};

// Indexes of differences beyond the bound; empty when the signal is clean.
std::vector<int> steps(const std::vector<float>& y, double rate)
{
    const int n = static_cast<int>(y.size());
    const int period = static_cast<int>(std::ceil(rate / toneHz));
    // The local peak covers a whole 50 ms crossfade on either side.
    const int peakReach = static_cast<int>(0.06 * rate);
    std::vector<float> diff(y.size(), 0.0f);
    std::vector<float> magnitude(y.size(), 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        magnitude[k] = std::abs(y[k]);
        if (i > 0)
            diff[k] = std::abs(y[k] - y[k - 1]);
    }
    const RangeMax diffMax(diff);
    const RangeMax peakMax(magnitude);

    std::vector<int> found;
    for (int i = 1; i < n; ++i)
    {
        const float neighbours =
            std::max(diffMax(i - period, i - guard - 1), diffMax(i + guard + 1, i + period));
        const float peak = peakMax(i - peakReach, i + peakReach);
        const auto fade = static_cast<float>(static_cast<double>(peak) * fadeSlope / (fadeSeconds * rate));
        // The floor keeps single-precision rounding of near-silence out.
        const float bound = reshapeFactor * neighbours + fade + 1e-6f;
        if (diff[static_cast<std::size_t>(i)] > bound)
            found.push_back(i);
    }
    return found;
}

std::string describe(const std::vector<float>& y, const std::vector<int>& at)
{
    std::string text;
    for (std::size_t k = 0; k < std::min<std::size_t>(at.size(), 5); ++k)
    {
        const auto i = static_cast<std::size_t>(at[k]);
        text += " [" + std::to_string(i) + "] " + std::to_string(y[i - 1]) + " -> " + std::to_string(y[i]);
    }
    return text;
}

std::vector<float> tone(double rate, int length)
{
    std::vector<float> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] =
            toneLevel * static_cast<float>(std::sin(2.0 * std::numbers::pi * toneHz * i / rate));
    return x;
}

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
    EXPECT_TRUE(found.empty()) << found.size() << " steps:" << describe(out, found);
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
