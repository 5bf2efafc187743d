// The drive kernel run over whole chunks (several samples or moment queries
// at a time, in four lanes of one or two registers) against the per-sample
// kernel: every output bit and every bit of the state after each chunk, over
// signals that send the moment queries down every route (tiny steps, one
// segment, a few knots, longer direct sums, tiles, the global frame,
// plateaus, far away, NaN and infinity) and every kind of character fade.

#include "dsp/DriveChunk.h"
#include "dsp/DriveKernel.h"
#include "dsp/Lanes.h"
#include "dsp/color_aa/Table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace
{

using vemo::dsp::DriveControl;
using vemo::dsp::DriveState;
namespace kernel = vemo::dsp::kernel;

enum class Signal
{
    programme, // three partials near full scale
    walk,      // a random walk with steps from 1e-9 to 10
    beyond,    // far outside the tables, up to 1e7
    specials,  // the walk with held values, NaN, infinities and denormals
    quiet,     // stretches of noise from -130 dBFS down to 1e-30 and digital silence
};

std::vector<float> makeSignal(Signal kind, std::size_t length, std::mt19937& rng)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<float> x(length);
    double level = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double step = std::pow(10.0, -9.0 + 10.0 * unit(rng)) * (unit(rng) < 0.5 ? -1.0 : 1.0);
        switch (kind)
        {
        case Signal::programme:
        {
            const double t = static_cast<double>(i) / 384000.0;
            level = 0.5 * std::sin(2 * std::numbers::pi * 110 * t) +
                    0.3 * std::sin(2 * std::numbers::pi * 1234.5 * t) +
                    0.15 * std::sin(2 * std::numbers::pi * 7654.3 * t);
            break;
        }
        case Signal::walk:
            level = std::clamp(level + step, -60.0, 60.0);
            break;
        case Signal::beyond:
            level = (unit(rng) < 0.1 ? 1e7 : 200.0) * (2.0 * unit(rng) - 1.0);
            break;
        case Signal::quiet:
        {
            // A new level every 40 samples (some chunks all tiny paths,
            // some mixed), now and then a value held.
            const double levels[] = {0.0, 1e-30, 1e-12, 3e-8, 3e-7, 1e-6};
            const double at = levels[(i / 40 + i / 97) % 6];
            if (unit(rng) < 0.2 && i > 0)
                x[i] = x[i - 1];
            else
                x[i] = static_cast<float>(at * (2.0 * unit(rng) - 1.0));
            continue;
        }
        case Signal::specials:
        {
            const double pick = unit(rng);
            if (pick < 0.01)
                x[i] = std::numeric_limits<float>::quiet_NaN();
            else if (pick < 0.02)
                x[i] = (pick < 0.015 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
            else if (pick < 0.05)
                x[i] = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 7);
            else if (pick < 0.3 && i > 0)
                x[i] = x[i - 1];
            else
                x[i] = static_cast<float>(level = std::clamp(level + step, -60.0, 60.0));
            continue;
        }
        }
        x[i] = static_cast<float>(level);
    }
    return x;
}

struct Fade
{
    const char* name;
    float start;
    int fadeFrom; // -1: a mixture
};

DriveControl control(int mode, float gainFrom, float gainTo, const Fade& fade)
{
    DriveControl c;
    c.driveGainFrom = gainFrom;
    c.driveGainTo = gainTo;
    c.currentMode = mode;
    c.fadeFromMode = fade.fadeFrom;
    c.modeWeights = {0.25, 0.0, 0.75};
    c.compGainFrom = {1.5f, 0.75f, 1.25f};
    c.compGainTo = {1.25f, 1.0f, 0.5f};
    return c;
}

// The same bits, or both NaN: which of two NaN operands an addition passes
// on (and so a NaN's sign) is the compiler's choice, in either form.
bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

::testing::AssertionResult sameState(const DriveState& a, const DriveState& b)
{
    for (std::size_t k = 0; k < 5; ++k)
        if (!sameBits(a.driveHistory[k], b.driveHistory[k]))
            return ::testing::AssertionFailure() << "history " << k;
    for (std::size_t k = 0; k < 3; ++k)
        if (!sameBits(a.splineAcc[k], b.splineAcc[k]))
            return ::testing::AssertionFailure() << "spline " << k;
    for (std::size_t k = 0; k < 6; ++k)
        if (!sameBits(a.compLine[k], b.compLine[k]))
            return ::testing::AssertionFailure() << "compensation line " << k;
    if (!sameBits(a.compOut, b.compOut))
        return ::testing::AssertionFailure() << "compensation output";
    return ::testing::AssertionSuccess();
}

// Runs `x` through both forms in chunks of random length (1 to 128
// samples, a control period of 128) and reports the first difference.
template <typename V>
::testing::AssertionResult matches(const std::vector<float>& x, const DriveControl& c, const Fade& fade,
                                   std::mt19937& rng)
{
    constexpr int period = 128;
    constexpr float perSample = 1.0f / period;
    constexpr float fadeStep = 1.0f / 300.0f;
    auto scratch = std::make_unique<kernel::ChunkScratch>();
    DriveState perSampleState;
    DriveState chunkState;
    float chunkFade = fade.start;
    float sampleFade = fade.start;
    std::uniform_int_distribution<int> length(1, period);
    std::size_t done = 0;
    int position = 0;
    while (done < x.size())
    {
        const int n = std::min({length(rng), period - position, static_cast<int>(x.size() - done)});
        std::vector<float> expected(x.begin() + static_cast<std::ptrdiff_t>(done),
                                    x.begin() + static_cast<std::ptrdiff_t>(done) + n);
        std::vector<float> actual = expected;
        for (int j = 0; j < n; ++j)
        {
            const float t = static_cast<float>(position + 1 + j) * perSample;
            expected[static_cast<std::size_t>(j)] = vemo::dsp::driveKernel(
                expected[static_cast<std::size_t>(j)], t, sampleFade, c, perSampleState);
            if (sampleFade < 1.0f)
                sampleFade = std::min(sampleFade + fadeStep, 1.0f);
        }
        chunkFade = kernel::prepareChunk(*scratch, n, position + 1, perSample, chunkFade, fadeStep, c);
        kernel::driveChunk<V>(*scratch, actual.data(), n, c, chunkState);

        for (int j = 0; j < n; ++j)
        {
            const float e = expected[static_cast<std::size_t>(j)];
            const float a = actual[static_cast<std::size_t>(j)];
            if (std::bit_cast<std::uint32_t>(e) != std::bit_cast<std::uint32_t>(a) &&
                !(std::isnan(e) && std::isnan(a)))
                return ::testing::AssertionFailure()
                       << "sample " << done + static_cast<std::size_t>(j) << ": "
                       << expected[static_cast<std::size_t>(j)] << " per sample, "
                       << actual[static_cast<std::size_t>(j)] << " by chunk";
        }
        auto state = sameState(perSampleState, chunkState);
        if (!state)
            return state << " after the chunk ending at " << done + static_cast<std::size_t>(n);
        if (!sameBits(chunkFade, sampleFade))
            return ::testing::AssertionFailure()
                   << "fade position after " << done + static_cast<std::size_t>(n);
        done += static_cast<std::size_t>(n);
        position = (position + n) % period;
    }
    return ::testing::AssertionSuccess();
}

class DriveChunk : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        for (int mode = 0; mode < 3; ++mode)
            (void)vemo::dsp::color_aa::table(mode);
    }
};

TEST_F(DriveChunk, MatchesThePerSampleKernelBitForBit)
{
    const Fade fades[] = {{"steady", 1.0f, 0},
                          {"from another character", 0.0f, 1},
                          {"from the same character", 0.2f, -2},
                          {"from a mixture", 0.0f, -1}};
    const Signal signals[] = {Signal::programme, Signal::walk, Signal::beyond, Signal::specials,
                              Signal::quiet};
    // Drive gains from below the default to beyond full, and one moving.
    const std::pair<float, float> gains[] = {{0.27f, 0.27f}, {1.0f, 1.0f}, {7.9f, 7.9f}, {2.0f, 40.0f}};
    std::mt19937 rng(20261217);
    for (const Signal signal : signals)
        for (const auto& [from, to] : gains)
            for (const Fade& f : fades)
                for (int mode = 0; mode < 3; ++mode)
                {
                    Fade fade = f;
                    if (fade.fadeFrom == -2)
                        fade.fadeFrom = mode;
                    const DriveControl c = control(mode, from, to, fade);
                    const auto x = makeSignal(signal, 1500, rng);
                    const std::string what = std::string(fade.name) + ", mode " + std::to_string(mode) +
                                             ", gain " + std::to_string(from) + " to " + std::to_string(to) +
                                             ", signal " + std::to_string(static_cast<int>(signal));
                    EXPECT_TRUE(matches<vemo::dsp::SplitFour>(x, c, fade, rng))
                        << "four lanes in two registers, " << what;
                    EXPECT_TRUE(matches<vemo::dsp::Four>(x, c, fade, rng)) << "four lanes, " << what;
                }
}

} // namespace
