// The signal path's structure, control-rate update and chunk processing:
// latency, chunk independence, smoothing, drive gains, the compensation rule,
// character fades, silence and reset.

#include "dsp/ColorEQPath.h"
#include "dsp/color_aa/Table.h"
#include "support/PathRunner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace
{

using vemo::dsp::ColorEQParams;
using vemo::dsp::ColorEQPath;
using vemo::dsp::testing::runPath;

std::vector<float> noise(std::size_t n, unsigned seed, float amplitude = 0.5f)
{
    // The generator is seeded, so a given seed yields the same samples every time within one
    // build; tests that render twice and compare bits rely on this to feed both runs identical
    // input, spread evenly over [-amplitude, amplitude).
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v)
        x = dist(rng);
    return v;
}

// Compares bit patterns rather than values, which is stricter than ==: +0.0 and -0.0 count as
// different, and any difference in the last bit of the mantissa fails.
bool bitwiseEqual(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            return false;
    return true;
}

class Path : public ::testing::Test
{
  protected:
    // Calls table for each of the three modes once before any test of the suite runs and discards
    // the result, so none of the tests makes the first call itself.
    static void SetUpTestSuite()
    {
        for (int mode = 0; mode < 3; ++mode)
            (void)vemo::dsp::color_aa::table(mode);
    }
};

TEST_F(Path, BothSignalsAreDelayedBy112SamplesAtEveryRate)
{
    struct Rate
    {
        double rate;
        int factor;
        int wetDelay;
    };
    // Each rate is oversampled to 352.8 or 384 kHz (44100 × 8, 88200 × 4, 176400 × 2, and likewise
    // for the 48 kHz family). The expected extra wet delay grows as the factor falls, while the
    // total latency stays at 112 for every rate.
    const Rate rates[] = {{44100, 8, 0}, {48000, 8, 0},   {88200, 4, 3},
                          {96000, 4, 3}, {176400, 2, 13}, {192000, 2, 13}};
    for (const Rate& r : rates)
    {
        ColorEQPath path;
        path.prepare(r.rate, 512);
        EXPECT_EQ(path.osFactor, r.factor) << r.rate;
        EXPECT_EQ(path.wetDelaySamples, r.wetDelay) << r.rate;
        EXPECT_EQ(path.latencySamples, 112) << r.rate;
        EXPECT_EQ(path.chans[0].dryRing.size(), 128u);

        // Dry: mix 0 is the input 112 samples late, times the output gain
        // (+6 dB), whatever the wet path does meanwhile (drive 1).
        path.params.mix = 0.0f;
        path.params.output = 6.0f;
        path.params.drive = 1.0f;
        const std::vector<float> in = noise(400, 7);
        const auto out = runPath(path, in, in);
        // +6 dB is a gain of 10^(6/20), about 1.995.
        const double gain = std::pow(10.0, 6.0 / 20.0);
        for (std::size_t n = 0; n < in.size(); ++n)
        {
            const double expected = n < 112 ? 0.0 : static_cast<double>(in[n - 112]) * gain;
            ASSERT_NEAR(static_cast<double>(out.left[n]), expected, 1e-6) << r.rate << " " << n;
            // Both channels receive the same noise, so they must come out bit-identical.
            ASSERT_EQ(out.left[n], out.right[n]);
        }

        // Wet: with flat EQ and a small impulse the path is linear phase
        // (oversampler and kernel) apart from the 8 Hz DC blocker; its peak
        // sits at 112, and once the blocker is undone (its inverse run over
        // the output) the response is symmetric about 112.
        path.params = ColorEQParams{};
        // Drive 0 is the bottom of the travel, -18 dB or a gain of about 0.126 (see
        // DriveGainsAndCompensation), which keeps the tiny impulse small inside the character
        // stage.
        path.params.drive = 0.0f;
        // Clears the memories left by the dry run above, so the impulse response starts from
        // silence.
        path.reset();
        std::vector<float> impulse(400, 0.0f);
        impulse[0] = 1e-3f;
        const auto wet = runPath(path, impulse, impulse);
        std::size_t peak = 0;
        for (std::size_t n = 0; n < wet.left.size(); ++n)
            if (std::abs(wet.left[n]) > std::abs(wet.left[peak]))
                peak = n;
        EXPECT_EQ(peak, 112u) << r.rate;
        // The impulse is 1e-3, so a peak above 0.8e-3 means most of it arrives in that single
        // sample.
        EXPECT_GT(wet.left[112], 0.8e-3f) << r.rate;
        // The blocker is undone as y[n] = x[n] - x[n-1] + a*y[n-1], giving x[n] = x[n-1] + y[n] -
        // a*y[n-1]; previousOut carries x[n-1] and previousIn carries y[n-1].
        const auto a = static_cast<double>(path.chans[0].dcCoeff);
        std::vector<double> unblocked(wet.left.size());
        double previousIn = 0.0;
        double previousOut = 0.0;
        for (std::size_t n = 0; n < wet.left.size(); ++n)
        {
            const auto y = static_cast<double>(wet.left[n]);
            unblocked[n] = previousOut + y - a * previousIn;
            previousIn = y;
            previousOut = unblocked[n];
        }
        for (std::size_t k = 1; k < 100; ++k)
            ASSERT_NEAR(unblocked[112 - k], unblocked[112 + k], 2e-9) << r.rate << " lag " << k;
        // The symmetry check reaches 99 samples either side of 112, so samples 0 to 12 lie before
        // the span and must be essentially zero.
        for (std::size_t n = 0; n < 112 - 99; ++n)
            ASSERT_LT(std::abs(wet.left[n]), 1e-12f)
                << "nothing before the filters' span; " << r.rate << " " << n;
    }
}

TEST_F(Path, SplittingAPeriodIntoChunksChangesNoBit)
{
    // A glide of every control and a character change, in one call per
    // period and in random chunks.
    const std::vector<float> left = noise(4000, 1);
    const std::vector<float> right = noise(4000, 2);
    // Drives the path as a host would, in control periods of 16 samples: beginControl runs when
    // the countdown reaches 0. When split is set, each chunk is cut to 1 to 16 samples, but it
    // never crosses a period boundary, because n never exceeds the countdown.
    auto run = [&](bool split)
    {
        ColorEQPath path;
        path.prepare(48000, 512);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> len(1, 16);
        std::vector<float> l = left;
        std::vector<float> r = right;
        int done = 0;
        while (done < static_cast<int>(l.size()))
        {
            if (done == 800)
            {
                // Every control jumps at once; the path's smoothers must turn this into the same
                // glide however the period is cut.
                path.params = {6, -9, 3000, 4, 1, true, 120, true, 6000, 0.8f, 1, 0.7f, -3, 0};
            }
            if (done == 1600)
                path.params.mode = 2;
            if (path.controlCountdown == 0)
            {
                path.beginControl();
                path.controlCountdown = 16;
            }
            int n = std::min(path.controlCountdown, static_cast<int>(l.size()) - done);
            if (split)
                n = std::min(n, len(rng));
            // The last argument is the chunk's offset within the period. For example, after a
            // 5-sample chunk the countdown is 11, and the next chunk starts at 16 - 11 = 5.
            path.processChunk(l.data() + done, r.data() + done, n, 16 - path.controlCountdown);
            path.controlCountdown -= n;
            done += n;
        }
        return std::pair{l, r};
    };
    const auto whole = run(false);
    const auto pieces = run(true);
    EXPECT_TRUE(bitwiseEqual(whole.first, pieces.first));
    EXPECT_TRUE(bitwiseEqual(whole.second, pieces.second));
}

TEST_F(Path, SmoothersSettleExactlyAndFiltersBecomeSteady)
{
    ColorEQPath path;
    path.prepare(48000, 512);
    std::vector<float> buffer(64, 0.0f);
    // After prepare, the first control update snaps to the parameters instead of gliding, which is
    // why every filter already reports steady after 64 samples.
    runPath(path, buffer.data(), buffer.data(), 64);
    for (bool steady : path.filterSteady)
        EXPECT_TRUE(steady) << "the snap makes the first periods steady";

    path.params = {-7, 12, 2500, 9, 1, true, 300, true, 4000, 0.9f, 0, 0.4f, -12, 0};
    std::vector<float> l(48000, 0.0f);
    std::vector<float> r(48000, 0.0f);
    // 2000 samples at 48 kHz is about 42 ms, well short of the smoothers' settling time.
    runPath(path, l.data(), r.data(), 2000);
    bool moving = false;
    for (bool steady : path.filterSteady)
        moving = moving || !steady;
    EXPECT_TRUE(moving) << "40 ms after a change the filters still glide";

    // One more second lets both smoothing stages reach their targets exactly, not just approach
    // them.
    runPath(path, l.data(), r.data(), static_cast<int>(l.size()));
    // The exact comparison requires the log of the mid and high-pass corners to be taken in float
    // and widened, and the log of the low-pass corner in double.
    const std::array<double, 9> targets{-7.0,
                                        12.0,
                                        static_cast<double>(std::log(2500.0f)),
                                        9.0,
                                        static_cast<double>(std::log(300.0f)),
                                        std::log(4000.0),
                                        1.0,
                                        1.0,
                                        1.0};
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(path.eqSmooth1[i], targets[i]) << i;
        EXPECT_EQ(path.eqSmooth2[i], targets[i]) << i;
    }
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(path.filterSteady[i]) << i;
    // The mix parameter is a float, so the target is 0.4f widened to double, not 0.4.
    EXPECT_EQ(path.mixSmooth2, static_cast<double>(0.4f));
    EXPECT_EQ(path.mixFrom, path.mixTo);
    EXPECT_EQ(path.driveGainFrom, path.driveGainTo);
    EXPECT_EQ(path.outGainFrom, path.outGainTo);
    // -12 dB is a gain of about 0.2512.
    EXPECT_NEAR(static_cast<double>(path.outGainTo), std::pow(10.0, -12.0 / 20.0), 1e-7);
    EXPECT_EQ(path.compGainFrom[0], path.compGainTo[0]);
}

TEST_F(Path, SmootherTimeConstantsFollowTheRate)
{
    for (double rate : {44100.0, 96000.0, 192000.0})
    {
        ColorEQPath path;
        path.prepare(rate, 64);
        // Each smoother is a one-pole filter updated once per 16-sample period, with a time
        // constant of 15 ms (slow) or 10 ms (fast). At 44100 Hz the slow coefficient is 1 -
        // exp(-16/661.5), about 0.0239.
        EXPECT_NEAR(path.smoothSlow, 1.0 - std::exp(-16.0 / (0.015 * rate)), 1e-15);
        EXPECT_NEAR(path.smoothFast, 1.0 - std::exp(-16.0 / (0.010 * rate)), 1e-15);
        // The character fade covers 30 ms of oversampled samples: 11520 steps at 384 kHz.
        EXPECT_NEAR(static_cast<double>(path.fadeStep) * 0.03 * path.overRate, 1.0, 1e-7);
        // The 8 Hz DC blocker pole is exp(-2π·8/rate), about 0.99895 at 48 kHz.
        EXPECT_NEAR(static_cast<double>(path.chans[1].dcCoeff),
                    std::exp(-2.0 * std::numbers::pi * 8.0 / rate), 1e-7);
    }
    // A second prepare at another rate keeps the rings and follows the rate.
    ColorEQPath path;
    path.prepare(48000, 64);
    // The second prepare changes the factor to 2, which means a single oversampling stage, but the
    // wet ring keeps its 128 entries.
    path.prepare(176400, 64);
    EXPECT_EQ(path.osFactor, 2);
    EXPECT_EQ(path.oversamplers[0].numStages, 1);
    EXPECT_EQ(path.chans[0].wetRing.size(), 128u);
}

TEST_F(Path, CompensationRule)
{
    const auto& rule = ColorEQPath::compRule();
    EXPECT_NEAR(rule.rms, 0.0999844, 1e-7);
    EXPECT_NEAR(rule.weights[0], 0.124987, 1e-6);
    EXPECT_NEAR(rule.weights[32], 7.68e-7, 1e-9);
    // Node 32 equals 0.1 × 12/√2, about 0.8485, while its weight is under 1e-6.
    EXPECT_NEAR(rule.nodes[32], 12.0 * 0.1 / std::sqrt(2.0), 1e-12);
    double sum = 0.0;
    for (double w : rule.weights)
        sum += w;
    EXPECT_NEAR(sum, 1.0, 1e-15);
    // The rule is built once and the same object is returned on every call.
    EXPECT_EQ(&rule, &ColorEQPath::compRule());
}

TEST_F(Path, DriveGainsAndCompensation)
{
    struct Case
    {
        float drive;
        double gain;
        // Tape, Tube, Sat
        double comp[3];
        double tolerance;
    };
    // A compensation value of -1 marks a figure that is not checked. The drive gains are -18 dB at
    // 0 and +18 dB at 1; at 0.25 the gain is about -11.4 dB, not the -9 dB that a straight line in
    // decibels would give.
    const Case cases[] = {{0.0f, 0.125893, {1.0, 1.0, 1.0}, 1e-3},
                          {0.25f, 0.268225, {-1, -1, -1}, 0},
                          {1.0f, 7.94328, {1.56, 1.43, 2.22}, 0.01}};
    for (const Case& c : cases)
        for (int mode = 0; mode < 3; ++mode)
        {
            ColorEQPath path;
            path.prepare(48000, 512);
            path.params.drive = c.drive;
            path.params.mode = mode;
            path.beginControl();
            // The figures are quoted to six digits.
            EXPECT_NEAR(static_cast<double>(path.driveGainTo), c.gain, c.gain < 1.0 ? 5e-7 : 5e-6) << c.drive;
            // The first control update after prepare snaps, so nothing glides: From equals To.
            EXPECT_EQ(path.driveGainFrom, path.driveGainTo);
            const auto m = static_cast<std::size_t>(mode);
            EXPECT_EQ(path.compGainFrom[m], path.compGainTo[m]);
            if (c.comp[m] > 0.0)
            {
                EXPECT_NEAR(static_cast<double>(path.compGainTo[m]), c.comp[m], c.tolerance)
                    << c.drive << " " << mode;
            }
        }
    // The ends of the travel are -18 and +18 dB.
    for (const float drive : {0.0f, 1.0f})
    {
        ColorEQPath path;
        path.prepare(48000, 512);
        path.params.drive = drive;
        path.beginControl();
        EXPECT_NEAR(20.0 * std::log10(static_cast<double>(path.driveGainTo)), drive > 0.5f ? 18.0 : -18.0,
                    1e-5);
    }
    // Out-of-range drive is clamped.
    EXPECT_EQ(ColorEQPath::compensation(0, 1.0f), ColorEQPath::compensation(7, 1.0f));
    ColorEQPath path;
    path.prepare(48000, 512);
    path.params.drive = 3.0f;
    path.beginControl();
    // A drive of 3 lands on the same +18 dB gain as a drive of 1.
    EXPECT_NEAR(static_cast<double>(path.driveGainTo), 7.94328, 1e-5);
}

TEST_F(Path, FrequenciesAreClampedAndTheOffFiltersPass)
{
    ColorEQPath path;
    path.prepare(48000, 512);
    path.params.midFreq = 50000.0f;
    path.params.hpf = true;
    path.params.hpfFreq = 2.0f;
    path.params.lpf = false;
    path.beginControl();
    // The mid corner is limited to 100 Hz to 10 kHz and the high-pass corner to at least 20 Hz;
    // the first update after prepare or reset snaps, so eqSmooth2 already holds the clamped
    // values.
    EXPECT_EQ(path.eqSmooth2[2], static_cast<double>(std::log(10000.0f)));
    EXPECT_EQ(path.eqSmooth2[4], static_cast<double>(std::log(20.0f)));
    EXPECT_NEAR(std::exp(path.eqSmooth2[5]), 80000.0, 1e-6) << "low-pass off sits at 80 kHz";
    // The low-pass slot's coefficients reduce to a pure pass: m0 = 1 and m2 = 0.
    EXPECT_EQ(path.filterCoeffs[4].m0, 1.0f);
    EXPECT_EQ(path.filterCoeffs[4].m2, 0.0f);

    path.params.midFreq = 1.0f;
    path.params.lpf = true;
    path.params.lpfFreq = 90000.0f;
    path.reset();
    path.beginControl();
    EXPECT_EQ(path.eqSmooth2[2], static_cast<double>(std::log(100.0f)));
    // With the low-pass on, its corner is capped at 20 kHz, rather than the 80 kHz it sits at when
    // off.
    EXPECT_NEAR(std::exp(path.eqSmooth2[5]), 20000.0, 1e-6);
}

TEST_F(Path, HighPassHandsOverBelowSixHertz)
{
    ColorEQPath path;
    path.prepare(48000, 512);
    path.params.hpf = true;
    path.params.hpfFreq = 100.0f;
    // The first update snaps the corner to 100 Hz. Switching the filter off afterwards makes each
    // later update glide the corner downward.
    path.beginControl();
    path.params.hpf = false;
    int periods = 0;
    while (path.eqSmooth2[7] == 1.0 && periods < 10000)
    {
        // This is the corner at the start of the period, before the update that may move the
        // amount.
        const double before = path.eqSmooth2[4];
        path.beginControl();
        ++periods;
        if (path.eqSmooth1[7] != 1.0)
        {
            // The amount is checked in the first smoothing stage, while the loop waits on the
            // second, so the check fires from the first period in which the amount moves.
            EXPECT_LE(before, std::log(6.0)) << "the amount leaves 1 only once the corner is below 6 Hz";
        }
    }
    EXPECT_LT(periods, 10000);
    EXPECT_GT(periods, 10);
    for (int i = 0; i < 3000; ++i)
        path.beginControl();
    // Once the amount has settled at zero, the high-pass slot passes the signal unchanged: m1 = 0,
    // m2 = 0 and k = 1.
    EXPECT_EQ(path.filterCoeffs[0].m1, 0.0f);
    EXPECT_EQ(path.filterCoeffs[0].m2, 0.0f);
    EXPECT_EQ(path.filterCoeffs[0].k, 1.0f);
}

TEST_F(Path, SilenceGivesExactZeros)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        ColorEQPath path;
        path.prepare(44100, 512);
        // These are the loudest settings: drive 1, +12 dB shelves and output, and both filters on.
        // A character change and a jump of the low shelf follow, yet silence must still produce
        // exact zeros.
        path.params = {12, -12, 400, 12, 1, true, 60, true, 8000, 1.0f, mode, 1.0f, 12, 0};
        std::vector<float> l(3000, 0.0f);
        std::vector<float> r(3000, 0.0f);
        runPath(path, l.data(), r.data(), 1000);
        path.params.mode = (mode + 1) % 3;
        path.params.low = -12.0f;
        runPath(path, l.data(), r.data(), 3000, 7);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            // Comparing bits also rejects -0.0 and denormals that are not zero.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), 0u) << mode << " " << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), 0u) << mode << " " << i;
        }
    }
}

TEST_F(Path, ResetLeaksNothing)
{
    const ColorEQParams params{3, 6, 800, -4, 1, true, 90, true, 9000, 0.9f, 1, 0.6f, -2, 0};
    const std::vector<float> tail = noise(2000, 11);

    ColorEQPath fresh;
    fresh.prepare(96000, 512);
    fresh.params = params;
    const auto expected = runPath(fresh, tail, tail);

    ColorEQPath used;
    used.prepare(96000, 512);
    used.params = params;
    used.params.mode = 2;
    used.params.drive = 0.2f;
    (void)runPath(used, noise(3001, 5), noise(3001, 6), 5);
    used.params = params;
    used.reset();
    const auto got = runPath(used, tail, tail);
    EXPECT_TRUE(bitwiseEqual(got.left, expected.left));
    EXPECT_TRUE(bitwiseEqual(got.right, expected.right));
}

TEST_F(Path, CharacterChangeFadesAlongASmoothstep)
{
    ColorEQPath path;
    path.prepare(48000, 512);
    path.params.mode = 0;
    path.params.drive = 0.7f;
    std::vector<float> l = noise(4096, 21);
    std::vector<float> r = noise(4096, 22);
    float* pl = l.data();
    float* pr = r.data();
    runPath(path, pl, pr, 64);
    pl += 64;
    pr += 64;
    // A progress of exactly 1 means no fade is running.
    EXPECT_EQ(path.fadeProgress, 1.0f);

    path.params.mode = 1;
    path.beginControl();
    // beginControl was called outside runPath here, so the period's countdown has to be restarted
    // by hand.
    path.controlCountdown = 16;
    EXPECT_EQ(path.currentMode, 1);
    EXPECT_EQ(path.fadeFromMode, 0);
    EXPECT_EQ(path.fadeProgress, 0.0f) << "the next oversampled sample uses F = 0";
    EXPECT_NE(path.compGainTo[1], 0.0f) << "the incoming character's compensation is ready";

    // F rises by fadeStep per oversampled sample and reaches 1 after 30 ms:
    // 11520 oversampled samples, 1440 base-rate samples at 48 kHz.
    path.processChunk(pl, pr, 10, 0);
    path.controlCountdown -= 10;
    // Ten base samples at a factor of 8 make 80 oversampled steps, with fadeStep equal to 1/11520.
    EXPECT_NEAR(static_cast<double>(path.fadeProgress), 80.0 * static_cast<double>(path.fadeStep), 1e-6);
    // After 1438 base samples (11504 steps), the progress is about 0.9986.
    runPath(path, pl + 10, pr + 10, 1440 - 2 - 10);
    EXPECT_LT(path.fadeProgress, 1.0f);
    EXPECT_GT(path.fadeProgress, 0.99f);
    runPath(path, pl + 1438, pr + 1438, 4);
    // At 1442 samples (11536 steps) the progress passes 1 and must be clamped to exactly 1.
    EXPECT_EQ(path.fadeProgress, 1.0f);
    pl += 1442;
    pr += 1442;

    // A second change half-way through a fade freezes the heard mixture.
    path.params.mode = 2;
    // Finishes the current period, so the next beginControl starts the fade at the start of a
    // period.
    const int rest = path.controlCountdown;
    runPath(path, pl, pr, rest);
    pl += rest;
    pr += rest;
    path.beginControl();
    path.controlCountdown = 16;
    ASSERT_EQ(path.fadeFromMode, 1);
    // 720 samples is exactly 45 periods and 5760 oversampled steps, half of the 11520 the fade
    // takes.
    runPath(path, pl, pr, 720);
    ASSERT_EQ(path.controlCountdown, 0);
    const double f = static_cast<double>(path.fadeProgress);
    ASSERT_NEAR(f, 0.5, 0.001);
    path.params.mode = 0;
    path.beginControl();
    // Smoothstep 3f² - 2f³; at f = 0.5 it gives 0.5.
    const double s = (3.0 - 2.0 * f) * f * f;
    // A from-mode of -1 means the fade now starts from the frozen mixture: mode 1 at weight 1 - s
    // and mode 2 at weight s, while the new mode begins at weight 0.
    EXPECT_EQ(path.fadeFromMode, -1);
    EXPECT_EQ(path.currentMode, 0);
    EXPECT_EQ(path.fadeProgress, 0.0f);
    EXPECT_EQ(path.modeWeights[0], 0.0);
    EXPECT_NEAR(path.modeWeights[1], 1.0 - s, 1e-6);
    EXPECT_NEAR(path.modeWeights[2], s, 1e-6);
    EXPECT_NEAR(path.modeWeights[1] + path.modeWeights[2], 1.0, 1e-12);
    for (int j = 0; j < 3; ++j)
        EXPECT_NE(path.compGainTo[static_cast<std::size_t>(j)], 0.0f) << j;
}

TEST_F(Path, OutputGainMovesLinearlyAcrossAPeriod)
{
    // Dry only (mix 0) on a constant: the output is the gain ramp itself.
    ColorEQPath path;
    path.prepare(48000, 512);
    path.params.mix = 0.0f;
    std::vector<float> ones(400, 1.0f);
    // Twelve periods at the default output settle the gain at exactly 1.0 before the change.
    runPath(path, ones.data(), ones.data(), 192);
    path.params.output = -20.0f;
    path.beginControl();
    path.controlCountdown = 16;
    const double from = static_cast<double>(path.outGainFrom);
    const double to = static_cast<double>(path.outGainTo);
    EXPECT_EQ(from, 1.0);
    EXPECT_LT(to, 1.0);
    float* l = ones.data() + 192;
    // The right channel writes to samples 208 to 223, so it never overwrites the 16 left samples
    // being checked.
    float* r = ones.data() + 208;
    path.processChunk(l, r, 5, 0);
    // The period is split 5 + 11 with offsets 0 and 5. The ramp must still reach the target at the
    // last sample: with to = 0.1, sample 0 is 1 - 0.9/16 = 0.94375.
    path.processChunk(l + 5, r + 5, 11, 5);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<double>(l[i]), from + (to - from) * (i + 1) / 16.0, 1e-7) << i;
    EXPECT_EQ(l[15], path.outGainTo);
}

} // namespace
