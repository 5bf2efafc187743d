/*
 * Tests a multistage oversampler by round-tripping signals. `run` feeds each chunk through
 * upsample, can copy the top-rate level, then calls downsample and reads the base-rate level, so
 * each round trip acts as one filter delayed by `latency`. prepare(stages) fixes the geometry:
 * stage half-lengths, the pad ring and the level buffers. The first tests check that geometry
 * field by field. The parameterised tests then check impulse timing and symmetry, chunk-size
 * independence, unity DC gain, how closely the top rate interpolates the input, and that reset or
 * re-prepare start from silence.
 */
#include "dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using vemo::dsp::Oversampler;

// Runs `input` through upsample, (nothing at the top), downsample in chunks
// cycling through `chunkSizes`; returns the base-rate output and, if asked,
// the top-level signal.
std::vector<float> run(Oversampler& os, const std::vector<float>& input,
                       const std::vector<int>& chunkSizes = {16}, std::vector<float>* top = nullptr)
{
    std::vector<float> output;
    std::size_t pos = 0;
    std::size_t chunk = 0;
    while (pos < input.size())
    {
        // Chunk sizes are taken round-robin and the last one is cut to what remains: with {1, 16,
        // 5} and 20 input samples the calls get 1, 16, then 3.
        const int n = static_cast<int>(std::min<std::size_t>(
            static_cast<std::size_t>(chunkSizes[chunk++ % chunkSizes.size()]), input.size() - pos));
        os.upsample(input.data() + pos, n);
        if (top != nullptr)
            top->insert(top->end(), os.level(os.numStages), os.level(os.numStages) + (n << os.numStages));
        os.downsample(n);
        // Level 0 is the base rate; after downsample its first n samples are this chunk's output.
        output.insert(output.end(), os.level(0), os.level(0) + n);
        pos += static_cast<std::size_t>(n);
    }
    return output;
}

std::vector<float> impulse(std::size_t length, std::size_t at = 0)
{
    std::vector<float> x(length, 0.0f);
    x[at] = 1.0f;
    return x;
}

std::vector<float> noise(std::size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(length);
    for (float& v : x)
        v = dist(rng);
    return x;
}

TEST(OversamplerStage, BesselSeries)
{
    // I0(0) is exactly 1, so this comparison is exact; 13.0 is the same argument the tap design
    // below uses.
    EXPECT_EQ(Oversampler::Stage::besselI0(0.0), 1.0);
    EXPECT_DOUBLE_EQ(Oversampler::Stage::besselI0(13.0), 49444.48958221758);
    EXPECT_NEAR(Oversampler::Stage::besselI0(5.0), std::cyl_bessel_i(0.0, 5.0), 1e-12);
}

TEST(OversamplerStage, TapsAreTheNormalisedKaiserHalfBand)
{
    for (int a : {48, 12, 9})
    {
        SCOPED_TRACE(a);
        Oversampler::Stage stage;
        stage.design(a);
        ASSERT_EQ(stage.taps.size(), static_cast<std::size_t>(2 * a));

        // Independent design with the library Bessel function, in double.
        std::vector<double> want(static_cast<std::size_t>(2 * a));
        double sum = 0.0;
        for (int j = 0; j < 2 * a; ++j)
        {
            // n runs over the odd integers from -(2a - 1) to 2a - 1, e.g. -95 to 95 for a = 48, so
            // r spans -1 to 1 and the window is 1 at the centre and 1 / I0(13) at r = ±1.
            const int n = 2 * j - 2 * a + 1;
            const double r = static_cast<double>(n) / (2 * a - 1);
            const double w =
                std::cyl_bessel_i(0.0, 13.0 * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, 13.0);
            want[static_cast<std::size_t>(j)] =
                std::sin(std::numbers::pi * n / 2) / (std::numbers::pi * n) * w;
            sum += want[static_cast<std::size_t>(j)];
        }
        double tapSum = 0.0;
        for (int j = 0; j < 2 * a; ++j)
        {
            const auto jj = static_cast<std::size_t>(j);
            // Two roundings to float (before and after normalising): two ulps.
            EXPECT_NEAR(stage.taps[jj], want[jj] * 0.5 / sum, 2.4e-7 * std::abs(want[jj])) << j;
            // Taps mirror exactly: tap j equals tap 2a - 1 - j.
            EXPECT_EQ(stage.taps[jj], stage.taps[static_cast<std::size_t>(2 * a - 1 - j)]);
            tapSum += static_cast<double>(stage.taps[jj]);
        }
        // With the centre tap of one half, DC passes at one.
        EXPECT_NEAR(tapSum, 0.5, 1e-7);
    }
}

struct Geometry
{
    int stages, padSamples, latency, padRing;
    std::vector<int> halfLengths;
};

TEST(Oversampler, PrepareSetsGeometryAndLatency)
{
    // Each added stage appends a shorter half-length (48, then 12, then 9) and raises the latency
    // (95, 107, 111); padSamples is 2 from two stages on.
    for (const Geometry& g : {Geometry{0, 0, 0, 16, {}}, Geometry{1, 0, 95, 16, {48}},
                              Geometry{2, 2, 107, 16, {48, 12}}, Geometry{3, 2, 111, 16, {48, 12, 9}}})
    {
        SCOPED_TRACE(g.stages);
        Oversampler os;
        os.prepare(g.stages);
        EXPECT_EQ(os.numStages, g.stages);
        EXPECT_EQ(os.padSamples, g.padSamples);
        EXPECT_EQ(os.latency, g.latency);
        EXPECT_EQ(os.padRing.size(), static_cast<std::size_t>(g.padRing));
        // With a 16-entry pad ring the mask is 15, so ring indices wrap by masking.
        EXPECT_EQ(os.padMask, g.padRing - 1);
        ASSERT_EQ(os.stages.size(), g.halfLengths.size());
        for (std::size_t s = 0; s < g.halfLengths.size(); ++s)
            EXPECT_EQ(os.stages[s].halfLength, g.halfLengths[s]);
        // Level l holds 16 << l samples, e.g. 16, 32, 64 and 128 for three stages, and levels
        // above numStages stay empty.
        for (int l = 0; l <= Oversampler::maxStages; ++l)
            EXPECT_EQ(os.levels[static_cast<std::size_t>(l)].size(),
                      l <= g.stages ? static_cast<std::size_t>(16 << l) : 0u)
                << l;
    }
}

TEST(Oversampler, StageCountIsClampedToTheLevelBuffers)
{
    Oversampler os;
    // A request above maxStages is clamped to 3 stages, and a negative one to 0.
    os.prepare(7);
    EXPECT_EQ(os.numStages, 3);
    EXPECT_EQ(os.latency, 111);
    os.prepare(-2);
    EXPECT_EQ(os.numStages, 0);
}

class OversamplerStages : public ::testing::TestWithParam<int>
{
};

TEST_P(OversamplerStages, ImpulsePeaksAtTheLatencyAndIsSymmetric)
{
    Oversampler os;
    os.prepare(GetParam());
    const int latency = os.latency;
    // A length of 2 * latency + 40 leaves latency + 3 samples on both sides of the peak, which is
    // expected at 3 + latency.
    const std::vector<float> out = run(os, impulse(2 * static_cast<std::size_t>(latency) + 40, 3));

    const auto peak = static_cast<std::size_t>(std::max_element(out.begin(), out.end()) - out.begin());
    EXPECT_EQ(peak, static_cast<std::size_t>(3 + latency));
    EXPECT_GT(out[peak], 0.9f);
    // k up to latency + 3 reaches from the peak back to sample 0, e.g. from index 98 down to 0 for
    // one stage (latency 95).
    for (int k = 1; k <= latency + 3; ++k)
        EXPECT_NEAR(out[peak + static_cast<std::size_t>(k)], out[peak - static_cast<std::size_t>(k)], 1e-7f)
            << k;
    EXPECT_EQ(out[1], 0.0f) << "nothing comes out before the filters have filled";
}

TEST_P(OversamplerStages, ChunkSizesDoNotChangeTheOutput)
{
    Oversampler whole;
    Oversampler pieces;
    whole.prepare(GetParam());
    pieces.prepare(GetParam());
    const std::vector<float> x = noise(1000, 1);
    // The chunk list mixes 1, odd sizes and the full 16; outputs must match bit for bit.
    EXPECT_EQ(run(whole, x), run(pieces, x, {1, 16, 5, 7, 3, 16, 2, 11}));
}

TEST_P(OversamplerStages, ConstantPassesAtUnityGain)
{
    Oversampler os;
    os.prepare(GetParam());
    const std::vector<float> out = run(os, std::vector<float>(600, 0.25f));
    // Skips 2 * latency samples of start-up before requiring the constant.
    for (std::size_t i = 2 * static_cast<std::size_t>(os.latency); i < out.size(); ++i)
        ASSERT_NEAR(out[i], 0.25f, 1e-6f) << i;
}

TEST_P(OversamplerStages, TopLevelInterpolatesTheBaseRateSignal)
{
    // A sine well inside the band and one near its edge: at the top rate the
    // way up delays by half the total (S / 2 top-rate samples), and images
    // of the base rate would show as errors.
    Oversampler os;
    os.prepare(GetParam());
    const int factor = 1 << os.numStages;
    // Half of latency * factor minus padSamples: (95 * 2) / 2 = 95 top-rate samples for one stage,
    // (107 * 4 - 2) / 2 = 213 for two, and (111 * 8 - 2) / 2 = 443 for three.
    const double upDelay = (os.latency * factor - os.padSamples) / 2.0;
    for (double cycles : {0.05, 0.4})
    {
        SCOPED_TRACE(cycles);
        os.reset();
        std::vector<float> x(800);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * cycles * static_cast<double>(i)));
        std::vector<float> top;
        run(os, x, {16}, &top);
        // Checking starts at three times the latency in top-rate samples, past the start-up
        // transient.
        for (std::size_t n = 3 * static_cast<std::size_t>(os.latency * factor); n < top.size(); ++n)
        {
            // Maps top-rate index n back to base-rate time by removing the way-up delay and
            // dividing by the factor.
            const double t = (static_cast<double>(n) - upDelay) / factor;
            ASSERT_NEAR(top[n], 0.5 * std::sin(2 * std::numbers::pi * cycles * t), 2e-5) << n;
        }
    }
}

TEST_P(OversamplerStages, ResetAndRepreparingStartFromSilence)
{
    Oversampler fresh;
    fresh.prepare(GetParam());
    const std::vector<float> x = noise(300, 2);
    const std::vector<float> want = run(fresh, x);

    Oversampler os;
    os.prepare(GetParam());
    // Dirties the state with other noise in chunks of 7 before reset; afterwards the output must
    // equal the fresh engine's exactly.
    run(os, noise(517, 3), {7});
    os.reset();
    EXPECT_EQ(run(os, x), want);

    // A sample-rate change: another stage count, then this one again.
    run(os, noise(333, 4), {9});
    // Switches to 1 stage, or to 3 when the parameter is 3, so the count really changes before it
    // returns.
    os.prepare(GetParam() == 3 ? 1 : 3);
    run(os, noise(333, 5), {9});
    os.prepare(GetParam());
    EXPECT_EQ(run(os, x), want);
}

INSTANTIATE_TEST_SUITE_P(Stages, OversamplerStages, ::testing::Values(1, 2, 3));

TEST(Oversampler, NoStagesPassesThrough)
{
    Oversampler os;
    os.prepare(0);
    const std::vector<float> x = noise(100, 6);
    // With no stages the round trip is the identity, exact to the bit, whatever the chunking.
    EXPECT_EQ(run(os, x, {16, 3}), x);
}

} // namespace
