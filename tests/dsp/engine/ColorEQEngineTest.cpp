// The engine: classification of new records, crossfade timing, pending
// records, tentative crossfades and the state carried into the incoming path.

#include "dsp/ColorEQEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using vemo::dsp::ColorEQEngine;
using vemo::dsp::ColorEQParams;

float dbToGain(float db)
{
    return std::pow(10.0f, db / 20.0f);
}

// The smoothstep the fade follows, at sample k of the crossfade.
float expectedWeight(int k, int hold, int fade)
{
    if (k <= hold)
        return 0.0f;
    const float p = std::min(static_cast<float>(k - hold) / static_cast<float>(fade), 1.0f);
    return (3.0f - 2.0f * p) * p * p;
}

// A prepared engine. With mix 0 each path's output is its dry input delayed
// by the latency times its output gain, exactly, so with a constant input the
// output shows which path is heard and how the two are mixed.
class Engine : public ::testing::Test
{
  protected:
    static ColorEQParams dry(float outputDb)
    {
        ColorEQParams p;
        p.mix = 0.0f;
        p.output = outputDb;
        return p;
    }

    // Prepares at 48 kHz and takes `first` at once.
    void prepare(const ColorEQParams& first = dry(0.0f))
    {
        engine.prepare(48000.0, 512);
        engine.decide(first);
        // Past the latency, so that the output is the constant input.
        runBlocks(512, 2);
    }

    // Runs blocks of a constant 1, calling decide at each block start with
    // `next`, and returns the left channel.
    std::vector<float> runBlocks(int blockSize, int blocks, const ColorEQParams* next = nullptr)
    {
        std::vector<float> out;
        std::vector<float> left(static_cast<std::size_t>(blockSize));
        std::vector<float> right(static_cast<std::size_t>(blockSize));
        for (int b = 0; b < blocks; ++b)
        {
            if (next != nullptr)
                engine.decide(*next);
            std::fill(left.begin(), left.end(), 1.0f);
            std::fill(right.begin(), right.end(), 1.0f);
            engine.run(left.data(), right.data(), blockSize);
            for (int i = 0; i < blockSize; ++i)
                EXPECT_EQ(left[static_cast<std::size_t>(i)], right[static_cast<std::size_t>(i)]);
            out.insert(out.end(), left.begin(), left.end());
        }
        return out;
    }

    ColorEQEngine engine;
};

enum class Outcome
{
    takeOver,
    crossfade,
    tentative,
};

struct ClassifyCase
{
    const char* name;
    ColorEQParams from;
    ColorEQParams to;
    // Samples since the last record, at 48 kHz.
    int elapsed;
    std::uint32_t moveMask;
    Outcome outcome;
};

ColorEQParams with(void (*edit)(ColorEQParams&))
{
    ColorEQParams p;
    edit(p);
    return p;
}

// Bit 0 is a rise of the low gain.
constexpr std::uint32_t lowRising = 1u;

const ClassifyCase classifyCases[] = {
    {"SameRecord", {}, {}, 512, 0xffu, Outcome::takeOver},
    {"ModeAlone", {}, with([](ColorEQParams& p) { p.mode = 2; }), 512, 0, Outcome::takeOver},
    {"HpfFreqWhileOff", {}, with([](ColorEQParams& p) { p.hpfFreq = 500.0f; }), 16, 0, Outcome::takeOver},
    {"HalfRangeIsNotLarge", {}, with([](ColorEQParams& p) { p.low = 18.0f; }), 512, 0, Outcome::takeOver},
    {"FullRangeIn512IsFast", with([](ColorEQParams& p) { p.low = -18.0f; }),
     with([](ColorEQParams& p) { p.low = 18.0f; }), 512, 0, Outcome::crossfade},
    {"JustOverHalfIn64IsFast", {}, with([](ColorEQParams& p) { p.mid = -18.5f; }), 64, 0, Outcome::crossfade},
    {"FullRangeIn2048NewDirection", with([](ColorEQParams& p) { p.low = -18.0f; }),
     with([](ColorEQParams& p) { p.low = 18.0f; }), 2048, 0, Outcome::tentative},
    {"FullRangeIn2048Continuing", with([](ColorEQParams& p) { p.low = -18.0f; }),
     with([](ColorEQParams& p) { p.low = 18.0f; }), 2048, lowRising, Outcome::takeOver},
    {"LargeFallWhileRising", with([](ColorEQParams& p) { p.low = 18.0f; }),
     with([](ColorEQParams& p) { p.low = -18.0f; }), 2048, lowRising, Outcome::tentative},
    {"SerialAloneChanged", {}, with([](ColorEQParams& p) { p.serial = 1; }), 512, 0, Outcome::takeOver},
    {"SerialWithHpfFreqWhileOff",
     {},
     with([](ColorEQParams& p) { p.serial = 1, p.hpfFreq = 81.0f; }),
     512,
     0,
     Outcome::crossfade},
    {"SerialWithModeOnly",
     {},
     with([](ColorEQParams& p) { p.serial = 1, p.mode = 1; }),
     512,
     0,
     Outcome::crossfade},
    {"CurveSwitchAfterLongPause",
     {},
     with([](ColorEQParams& p) { p.curve = 1; }),
     480000,
     0,
     Outcome::crossfade},
    {"HpfSwitch", {}, with([](ColorEQParams& p) { p.hpf = true; }), 4096, 0, Outcome::crossfade},
    {"LpfSwitch", with([](ColorEQParams& p) { p.lpf = true; }), {}, 4096, 0, Outcome::crossfade},
    {"SmallGlides",
     {},
     with([](ColorEQParams& p) { p.drive = 0.4f, p.midFreq = 2000.0f; }),
     64,
     0,
     Outcome::takeOver},
};

class Classify
    : public Engine
    , public ::testing::WithParamInterface<ClassifyCase>
{
};

TEST_P(Classify, DecidesBetweenGlideAndCrossfade)
{
    const ClassifyCase& c = GetParam();
    engine.prepare(48000.0, 512);
    engine.decide(c.from);
    runBlocks(64, 1);
    engine.samplesSinceApply = c.elapsed;
    engine.moveMask = c.moveMask;

    engine.apply(c.to);

    EXPECT_EQ(engine.target, c.to);
    EXPECT_EQ(engine.samplesSinceApply, 0);
    EXPECT_EQ(engine.moveMask, ColorEQEngine::directionBits(c.from, c.to, 1.0f / 32.0f));
    EXPECT_EQ(engine.lastSerial, c.to.serial);
    const auto& heard = engine.paths[static_cast<std::size_t>(engine.active)];
    const auto& other = engine.paths[static_cast<std::size_t>(1 - engine.active)];
    switch (c.outcome)
    {
    case Outcome::takeOver:
        EXPECT_EQ(engine.xfadePos, -1);
        EXPECT_EQ(heard.params, c.to);
        break;
    case Outcome::crossfade:
    case Outcome::tentative:
        EXPECT_EQ(engine.xfadePos, 0);
        EXPECT_EQ(engine.tentative, c.outcome == Outcome::tentative);
        EXPECT_EQ(engine.previous, c.from);
        EXPECT_EQ(heard.params, c.from);
        EXPECT_EQ(other.params, c.to);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Classify, ::testing::ValuesIn(classifyCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Measures, DirectionBitsAndLargestChange)
{
    ColorEQParams from;
    from.hpf = true;
    ColorEQParams to = from;
    to.low = -18.0f;       // fall of 0.5: bit 1 at 1/32, not at 0.5
    to.output = 12.0f;     // rise of 0.5: bit 16
    to.hpfFreq = 160.0f;   // one octave of 4.64: rise, bit 8
    to.mix = 1.0f - 0.03f; // below 1/32: no bit
    EXPECT_EQ(ColorEQEngine::directionBits(from, to, 1.0f / 32.0f), (1u << 1) | (1u << 8) | (1u << 16));
    EXPECT_EQ(ColorEQEngine::directionBits(from, to, 0.5f), 0u);
    EXPECT_FLOAT_EQ(ColorEQEngine::largestChange(from, to), 0.5f);
}

TEST_F(Engine, AnnouncedJumpHoldsTwentyMillisecondsThenFadesOverThirty)
{
    // Blocks of 512 at 48 kHz: the fade ends at sample 2400, inside the fifth
    // block, whose rest comes from the new path alone.
    prepare();
    const int previousActive = engine.active;
    ColorEQParams next = dry(-12.0f);
    next.serial = 1;
    engine.decide(next);
    ASSERT_EQ(engine.xfadePos, 0);
    EXPECT_EQ(engine.holdSamples, 960);
    EXPECT_EQ(engine.fadeSamples, 1440);

    const auto out = runBlocks(512, 6, &next);
    const float g = dbToGain(-12.0f);
    for (int k = 0; k < static_cast<int>(out.size()); ++k)
    {
        const float expected = 1.0f + (g - 1.0f) * expectedWeight(k, 960, 1440);
        ASSERT_NEAR(out[static_cast<std::size_t>(k)], expected, 1e-6f) << k;
    }
    EXPECT_EQ(out[960], 1.0f);
    EXPECT_NEAR(out[2400], g, 1e-6f);
    EXPECT_EQ(engine.xfadePos, -1);
    EXPECT_NE(engine.active, previousActive);
}

TEST_F(Engine, TimingDoesNotDependOnTheBlockSize)
{
    std::vector<float> reference;
    for (const int blockSize : {2400, 1, 7, 333, 4096})
    {
        prepare();
        ColorEQParams next = dry(-6.0f);
        next.serial = 3;
        engine.decide(next);
        auto out = runBlocks(blockSize, (4096 + blockSize - 1) / blockSize, &next);
        out.resize(4096);
        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ(out, reference) << blockSize;
    }
}

TEST_F(Engine, OnlyTheLastRecordDuringACrossfadeCounts)
{
    prepare();
    ColorEQParams jump = dry(-12.0f);
    jump.serial = 1;
    engine.decide(jump);
    runBlocks(512, 1);

    ColorEQParams first = jump;
    first.output = 6.0f;
    engine.decide(first);
    runBlocks(512, 1);
    ColorEQParams last = jump;
    last.output = -8.0f;
    engine.decide(last);
    EXPECT_TRUE(engine.hasPending);
    EXPECT_EQ(engine.pending, last);
    EXPECT_EQ(engine.target, jump);

    // Ends at 2400: the pending record (4 dB up, a small move) is taken over
    // by the new heard path, which glides to it.
    const auto out = runBlocks(512, 24);
    EXPECT_FALSE(engine.hasPending);
    EXPECT_EQ(engine.xfadePos, -1);
    EXPECT_EQ(engine.target, last);
    EXPECT_EQ(engine.paths[static_cast<std::size_t>(engine.active)].params, last);
    const std::size_t end = 2400 - 1024;
    EXPECT_NEAR(out[end], dbToGain(-12.0f), 1e-4f);
    float highest = 0.0f;
    for (std::size_t k = end; k < out.size(); ++k)
        highest = std::max(highest, out[k]);
    EXPECT_LE(highest, dbToGain(-8.0f) + 1e-6f) << "never heads for the superseded +6 dB";
    EXPECT_NEAR(out.back(), dbToGain(-8.0f), 1e-5f);
}

TEST_F(Engine, PendingJumpStartsTheNextCrossfadeInTheSameBlock)
{
    prepare();
    ColorEQParams jump = dry(-12.0f);
    jump.serial = 1;
    engine.decide(jump);
    runBlocks(2048, 1);
    ColorEQParams again = dry(0.0f);
    again.serial = 2;
    engine.decide(again);
    runBlocks(2048, 1);
    // The first fade ended at 2400 and the announced one began right there.
    EXPECT_EQ(engine.xfadePos, 4096 - 2400);
    EXPECT_EQ(engine.target, again);
    EXPECT_FALSE(engine.hasPending);
}

TEST_F(Engine, TentativeCrossfadeIsConfirmedRevokedOrCancelled)
{
    // 2048-sample blocks: a move of the output over 22 of its 24 dB in a new
    // direction is neither fast nor continuing, so it waits muted for the
    // next block.
    const auto start = [this]
    {
        prepare(dry(-12.0f));
        engine.samplesSinceApply = 2048;
        ColorEQParams up = dry(10.0f);
        engine.decide(up);
        EXPECT_TRUE(engine.tentative);
        const auto held = runBlocks(2048, 1);
        // Muted throughout, however long the block.
        for (const float v : held)
            EXPECT_NEAR(v, dbToGain(-12.0f), 1e-6f);
        EXPECT_EQ(engine.xfadePos, engine.holdSamples);
        return up;
    };

    // Confirmed: the move stopped, so the fade runs from the next block on.
    {
        const ColorEQParams up = start();
        const auto out = runBlocks(2048, 1, &up);
        EXPECT_FALSE(engine.tentative);
        EXPECT_EQ(engine.xfadePos, -1);
        for (int k = 0; k < 2048; ++k)
        {
            const float w = expectedWeight(k + 960, 960, 1440);
            ASSERT_NEAR(out[static_cast<std::size_t>(k)],
                        dbToGain(-12.0f) + (dbToGain(10.0f) - dbToGain(-12.0f)) * w, 1e-5f)
                << k;
        }
    }
    // Cancelled: the move goes on upwards, so the heard path glides.
    {
        start();
        ColorEQParams further = dry(12.0f);
        engine.decide(further);
        EXPECT_FALSE(engine.tentative);
        EXPECT_EQ(engine.xfadePos, -1);
        EXPECT_EQ(engine.target, further);
        EXPECT_EQ(engine.paths[static_cast<std::size_t>(engine.active)].params, further);
        const auto out = runBlocks(2048, 1);
        EXPECT_GT(out[200], dbToGain(-12.0f) + 0.01f) << "not held";
        EXPECT_GT(out.back(), 2.0f);
    }
    // Revoked: an announced jump arrives instead; it is classified against
    // what is heard, and its crossfade starts afresh.
    {
        start();
        ColorEQParams preset = dry(-3.0f);
        preset.serial = 9;
        engine.decide(preset);
        EXPECT_FALSE(engine.tentative);
        EXPECT_EQ(engine.xfadePos, 0);
        EXPECT_EQ(engine.previous, dry(-12.0f));
        EXPECT_EQ(engine.target, preset);
    }
}

TEST_F(Engine, FirstBlockAfterPrepareOrResetTakesTheRecordAtOnce)
{
    ColorEQParams p = dry(-12.0f);
    p.serial = 5;
    p.curve = 1;
    for (const bool viaReset : {false, true})
    {
        prepare();
        if (viaReset)
        {
            runBlocks(512, 1);
            engine.reset();
        }
        else
        {
            engine.prepare(48000.0, 512);
        }
        const auto out = runBlocks(512, 1, &p);
        EXPECT_EQ(engine.xfadePos, -1) << viaReset;
        EXPECT_EQ(engine.target, p);
        EXPECT_EQ(engine.lastSerial, 5);
        for (int k = 0; k < 512; ++k)
            ASSERT_NEAR(out[static_cast<std::size_t>(k)], k < 112 ? 0.0f : dbToGain(-12.0f), 1e-6f)
                << k << viaReset;
    }
}

TEST_F(Engine, IncomingPathContinuesFilterDcAndUpsamplerMemories)
{
    engine.prepare(96000.0, 512);
    ColorEQParams p;
    p.low = 6.0f;
    p.hpf = true;
    engine.decide(p);
    std::vector<float> l(1000), r(1000);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        l[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
        r[i] = 0.4f * std::cos(0.013f * static_cast<float>(i));
    }
    engine.run(l.data(), r.data(), 1000);

    ColorEQParams next = p;
    next.curve = 1;
    engine.apply(next);
    const auto& from = engine.paths[static_cast<std::size_t>(engine.active)];
    const auto& to = engine.paths[static_cast<std::size_t>(1 - engine.active)];
    for (std::size_t c = 0; c < 2; ++c)
    {
        for (std::size_t f = 0; f < 5; ++f)
        {
            EXPECT_NE(from.chans[c].svfState[f].ic2, 0.0f);
            EXPECT_EQ(to.chans[c].svfState[f].ic1, from.chans[c].svfState[f].ic1);
            EXPECT_EQ(to.chans[c].svfState[f].ic2, from.chans[c].svfState[f].ic2);
        }
        EXPECT_EQ(to.chans[c].dcPrevIn, from.chans[c].dcPrevIn);
        EXPECT_EQ(to.chans[c].dcPrevOut, from.chans[c].dcPrevOut);
        EXPECT_EQ(to.chans[c].dcCoeff, from.chans[c].dcCoeff);
        const auto& a = from.oversamplers[c];
        const auto& b = to.oversamplers[c];
        ASSERT_EQ(a.stages.size(), 2u);
        for (std::size_t s = 0; s < a.stages.size(); ++s)
        {
            EXPECT_EQ(b.stages[s].upHistory, a.stages[s].upHistory);
            EXPECT_EQ(b.stages[s].upDelay, a.stages[s].upDelay);
            EXPECT_EQ(b.stages[s].upPos, a.stages[s].upPos);
            EXPECT_EQ(b.stages[s].upDelayPos, a.stages[s].upDelayPos);
            // The way down starts cleared.
            for (const float v : b.stages[s].downHistory)
                EXPECT_EQ(v, 0.0f);
        }
        // Drive and delay lines start cleared.
        for (const double v : to.chans[c].driveHistory)
            EXPECT_EQ(v, 0.0);
        for (const float v : to.chans[c].dryRing)
            EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(to.controlCountdown, 0);
    EXPECT_TRUE(to.snapPending);
}

} // namespace
