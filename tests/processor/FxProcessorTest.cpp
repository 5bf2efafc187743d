// The processor frame around an effect: chunking, sanitising, mono input,
// metering, the latency-aligned bypass crossfade and the effect's failure path.

#include "processor/FxProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <xmmintrin.h>

namespace
{

// The probe reports this many samples of latency at every prepare; delayedInput uses the same
// number to predict what the frame's dry path must carry.
constexpr int latency = 112;

// An effect that records what the frame hands it and outputs what a test asks.
class ProbeEffect final : public vemo::FxProcessor
{
  public:
    ProbeEffect()
        : FxProcessor("Probe", {})
    {
    }

    // One record per processFx call: its length, whether the frame flagged it as the first chunk
    // of a host block, and whether FTZ and DAZ were both set while it ran.
    struct Chunk
    {
        int length;
        bool blockStart;
        bool denormalsFlushed;
    };

    std::vector<Chunk> chunks;
    // Appended chunk by chunk, so each channel's vector is the whole input stream in order, as the
    // frame handed it on after sanitising and mono copying.
    std::vector<float> seen[2]; // every input sample the effect received
    int resets = 0;
    // Output of the effect for a chunk; by default it leaves the input as it is.
    std::function<void(juce::AudioBuffer<float>&)> effect;

    // Set on each prepare, so the frame's bypass delay and these tests' expected 112-sample offset
    // match from the first block.
    void prepareFx(double, int) override { setLatencySamples(latency); }

    // Records before running the test's effect, so seen holds what the frame gave the effect and
    // not what the effect wrote; blockStart is read as the frame left it for this chunk.
    void processFx(juce::AudioBuffer<float>& buffer) override
    {
        // FTZ (bit 15) and DAZ (bit 6) of the SSE control register.
        const bool flushed = (_mm_getcsr() & 0x8040u) == 0x8040u;
        chunks.push_back({buffer.getNumSamples(), blockStart, flushed});
        for (int c = 0; c < 2; ++c)
            seen[c].insert(seen[c].end(), buffer.getReadPointer(c),
                           buffer.getReadPointer(c) + buffer.getNumSamples());
        if (effect)
            effect(buffer);
    }

    // Only counts calls; the failure test expects exactly one reset from one bad chunk.
    void resetFx() override { ++resets; }

    // Goes through the tree's "bypass" parameter with host notification, the same path host
    // automation takes, so the frame picks it up at its next block.
    void setBypass(bool on)
    {
        auto* p = apvts.getParameter("bypass");
        p->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    // Exposes the frame's change counter; the bulk-change test expects it to be even once no bulk
    // change is under way.
    std::atomic<int>& sequence() { return changeSeq; }
};

// A stereo test signal that never repeats within a test.
float signal(int channel, int index)
{
    // The channel offset keeps left and right different, so a swap or a copy shows, and the 0.5
    // amplitude stays far inside the range the frame keeps.
    return 0.5f * std::sin(0.01f * static_cast<float>(index) + static_cast<float>(channel));
}

struct Run
{
    std::vector<float> out[2];
};

// Feeds `total` samples of the test signal through in blocks of `block`.
Run play(ProbeEffect& fx, int total, int block, int start = 0)
{
    // Each block gets a fresh buffer of exactly n samples, so the last block may be short; start
    // shifts the signal index, e.g. play(fx, 3000, 333, 1000) feeds indices 1000 to 3999 as nine
    // blocks of 333 and one of 3.
    Run run;
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += block)
    {
        const int n = std::min(block, total - pos);
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, signal(c, start + pos + i));
        fx.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            run.out[c].insert(run.out[c].end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + n);
    }
    return run;
}

float delayedInput(int channel, int index)
{
    // The dry path's expected output: silence for the first 112 samples, then the input 112
    // samples late.
    return index >= latency ? signal(channel, index - latency) : 0.0f;
}

// The frame accumulates the fade position in single precision, which drifts by
// about 1e-5 over a fade; one sample of misalignment would be about 1e-3.
constexpr float fadeTolerance = 2e-5f;

// Gain of the dry signal along the raised-cosine fade after `k + 1` samples of
// a fade from `from` to `to` over `length` samples.
float fadeWeight(double from, double to, int k, int length)
{
    // g moves linearly from `from` to `to` and is pinned to `to` on the last sample, then shaped
    // by a raised cosine; e.g. from 0 to 1 over 1440 with k = 719 gives g = 0.5 and a weight of
    // 0.5.
    const double g = k + 1 >= length ? to : from + (to - from) * (k + 1) / length;
    return static_cast<float>(0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * g));
}

// One host block of 1000 samples at a prepared size of 256 must come out as three full chunks and
// a remainder of 1000 - 768 = 232, with only the first flagged as a block start.
TEST(FxProcessorFrame, CutsHostBlocksIntoChunksWithOneBlockStart)
{
    ProbeEffect fx;
    fx.prepareToPlay(48000.0, 256);
    play(fx, 1000, 1000);

    ASSERT_EQ(fx.chunks.size(), 4u);
    const int lengths[] = {256, 256, 256, 232};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(fx.chunks[i].length, lengths[i]);
        EXPECT_EQ(fx.chunks[i].blockStart, i == 0);
    }
}

// Prepared at 16, yet chunks stay at 128 or more: 300 samples give 128, 128 and 44.
TEST(FxProcessorFrame, ChunksAreAtLeast128SamplesAndDenormalsAreFlushed)
{
    ProbeEffect fx;
    fx.prepareToPlay(48000.0, 16);
    const auto before = _mm_getcsr();
    play(fx, 300, 300);

    ASSERT_EQ(fx.chunks.size(), 3u);
    EXPECT_EQ(fx.chunks[0].length, 128);
    EXPECT_EQ(fx.chunks[2].length, 44);
    for (const auto& c : fx.chunks)
        EXPECT_TRUE(c.denormalsFlushed);
    EXPECT_EQ(_mm_getcsr(), before) << "the caller's floating-point mode is restored";
}

// Without prepareToPlay the frame neither calls the effect nor writes the buffer, and both meters
// stay at zero.
TEST(FxProcessorFrame, UnpreparedBlockIsLeftAlone)
{
    ProbeEffect fx;
    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, 3.0f + static_cast<float>(i));
    juce::MidiBuffer midi;
    fx.processBlock(buffer, midi);

    EXPECT_TRUE(fx.chunks.empty());
    EXPECT_EQ(buffer.getSample(0, 10), 13.0f);
    EXPECT_EQ(fx.takeInputPeak(), 0.0f);
    EXPECT_EQ(fx.takeOutputPeak(), 0.0f);
}

// Magnitudes above 10000 and non-finite values reach the effect as 0, while exactly ±10000 passes;
// the right channel holds the same values reversed, so each position is checked both ways.
TEST(FxProcessorFrame, SanitisesTheInput)
{
    ProbeEffect fx;
    fx.prepareToPlay(48000.0, 512);
    const float inf = std::numeric_limits<float>::infinity();
    const float in[] = {20000.0f, -10001.0f, std::nanf(""), inf, -inf, 10000.0f, -10000.0f, 0.25f};
    const float expected[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10000.0f, -10000.0f, 0.25f};

    juce::AudioBuffer<float> buffer(2, 8);
    for (int i = 0; i < 8; ++i)
    {
        buffer.setSample(0, i, in[i]);
        buffer.setSample(1, i, in[7 - i]);
    }
    juce::MidiBuffer midi;
    fx.processBlock(buffer, midi);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(fx.seen[0][static_cast<size_t>(i)], expected[i]) << i;
        EXPECT_EQ(fx.seen[1][static_cast<size_t>(i)], expected[7 - i]) << i;
    }
    // The input meter reads the sanitised samples: 20000 is gone, so the peak is 10000.
    EXPECT_EQ(fx.takeInputPeak(), 10000.0f);
}

// With a mono input bus the frame must copy channel 0 over whatever the host left in channel 1
// before the effect and the meter see it; the 0.9 left there would otherwise show in both.
TEST(FxProcessorFrame, MonoInputIsCopiedBeforeMetering)
{
    ProbeEffect fx;
    auto layout = fx.getBusesLayout();
    layout.inputBuses.getReference(0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(fx.setBusesLayout(layout));
    fx.prepareToPlay(48000.0, 64);

    juce::AudioBuffer<float> buffer(2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample(0, i, 0.1f * std::sin(static_cast<float>(i)));
        buffer.setSample(1, i, 0.9f); // whatever the host left in the output channel
    }
    juce::MidiBuffer midi;
    fx.processBlock(buffer, midi);

    EXPECT_EQ(fx.seen[1], fx.seen[0]);
    EXPECT_LE(fx.takeInputPeak(), 0.1f);
}

// The effect doubles the signal, so the output meter reads twice the input's peak; each take
// returns the largest sample since the last take and then reads zero.
TEST(FxProcessorFrame, MetersTheLargestSampleUntilTaken)
{
    ProbeEffect fx;
    fx.effect = [](juce::AudioBuffer<float>& b) { b.applyGain(2.0f); };
    fx.prepareToPlay(48000.0, 256);
    play(fx, 512, 256);

    float inPeak = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            inPeak = std::max(inPeak, std::abs(signal(c, i)));
    EXPECT_FLOAT_EQ(fx.takeInputPeak(), inPeak);
    EXPECT_FLOAT_EQ(fx.takeOutputPeak(), 2.0f * inPeak);
    EXPECT_EQ(fx.takeInputPeak(), 0.0f);
    EXPECT_EQ(fx.takeOutputPeak(), 0.0f);
}

// The crossfade in both directions: from the effect to the dry input delayed by
// the latency and back, at 48 kHz (1440 samples), with odd block sizes.
TEST(FxProcessorBypass, FadesToTheLatencyAlignedInputAlongARaisedCosine)
{
    // The effect outputs silence, so the output is the dry share alone, the fade weight times the
    // delayed input; blocks of 333 let the 1440-sample fade cross chunk and block edges.
    ProbeEffect fx;
    fx.effect = [](juce::AudioBuffer<float>& b) { b.clear(); }; // the effect is silent
    fx.prepareToPlay(48000.0, 512);

    play(fx, 1000, 500);
    fx.setBypass(true);
    auto on = play(fx, 3000, 333, 1000);
    fx.setBypass(false);
    auto off = play(fx, 3000, 333, 4000);

    for (int c = 0; c < 2; ++c)
    {
        for (int k = 0; k < 3000; ++k)
        {
            const float w = k < 1440 ? fadeWeight(0.0f, 1.0f, k, 1440) : 1.0f;
            ASSERT_NEAR(on.out[c][static_cast<size_t>(k)], w * delayedInput(c, 1000 + k), fadeTolerance) << k;
        }
        // Once the fade is over the dry path must be exact, not merely near.
        for (int k = 1440; k < 3000; ++k)
            ASSERT_EQ(on.out[c][static_cast<size_t>(k)], delayedInput(c, 1000 + k)) << "exactly dry at " << k;
        for (int k = 0; k < 3000; ++k)
        {
            const float w = k < 1440 ? fadeWeight(1.0f, 0.0f, k, 1440) : 0.0f;
            ASSERT_NEAR(off.out[c][static_cast<size_t>(k)], w * delayedInput(c, 4000 + k), fadeTolerance)
                << k;
        }
    }
}

TEST(FxProcessorBypass, FadeLengthFollowsTheSampleRate)
{
    ProbeEffect fx;
    fx.effect = [](juce::AudioBuffer<float>& b) { b.clear(); };
    fx.prepareToPlay(44100.0, 256);
    fx.setBypass(true);
    auto run = play(fx, 2000, 256);

    // floor(0.03 * 44100) = 1323: the last fading sample and the first full one.
    EXPECT_LT(std::abs(run.out[0][1321]), std::abs(delayedInput(0, 1321)));
    EXPECT_EQ(run.out[0][1322], delayedInput(0, 1322));
}

TEST(FxProcessorBypass, ASwitchMidFadeTurnsBackFromWhereItIs)
{
    ProbeEffect fx;
    fx.effect = [](juce::AudioBuffer<float>& b) { b.clear(); };
    fx.prepareToPlay(48000.0, 100);
    fx.setBypass(true);
    auto first = play(fx, 700, 100);
    fx.setBypass(false);
    auto second = play(fx, 2000, 100, 700);

    // 700 samples into the fade the gain is 700/1440; it falls back to 0 over
    // the full length, with no jump at the turn.
    const double g0 = 700.0 / 1440.0;
    for (int k = 0; k < 2000; ++k)
    {
        const float w = k < 1440 ? fadeWeight(g0, 0.0f, k, 1440) : 0.0f;
        ASSERT_NEAR(second.out[0][static_cast<size_t>(k)], w * delayedInput(0, 700 + k), fadeTolerance) << k;
    }
    // The first run's last sample was 700 samples into the fade, the same level g0 from which the
    // second run turns back, so the two runs meet without a jump.
    EXPECT_NEAR(first.out[0][699], fadeWeight(0.0f, 1.0f, 699, 1440) * delayedInput(0, 699), fadeTolerance);
}

// Both routes, bypass set before a second prepare or before reset, must give the delayed input
// exactly from the first sample; the effect's gain of -3 would show in any share of it that was
// heard.
TEST(FxProcessorBypass, OnAtPrepareOrResetIsFullyDryAtOnce)
{
    for (const bool viaReset : {false, true})
    {
        ProbeEffect fx;
        fx.effect = [](juce::AudioBuffer<float>& b) { b.applyGain(-3.0f); };
        fx.prepareToPlay(48000.0, 256);
        if (viaReset)
        {
            play(fx, 300, 300);
            fx.setBypass(true);
            fx.reset();
        }
        else
        {
            fx.setBypass(true);
            fx.prepareToPlay(48000.0, 256);
        }
        auto run = play(fx, 512, 256);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ(run.out[1][static_cast<size_t>(k)], delayedInput(1, k))
                << (viaReset ? "reset " : "") << k;
    }
}

// While the scope lives the bypass change is not taken and the silent effect keeps the output at
// zero; after it ends a fade begins, so sample 100 already carries some dry signal.
TEST(FxProcessorBypass, IsNotTakenHalfWayThroughABulkChange)
{
    ProbeEffect fx;
    fx.effect = [](juce::AudioBuffer<float>& b) { b.clear(); };
    fx.prepareToPlay(48000.0, 256);

    {
        const vemo::FxProcessor::ScopedBulkChange change(fx);
        fx.setBypass(true);
        auto during = play(fx, 512, 256);
        for (float s : during.out[0])
            ASSERT_EQ(s, 0.0f);
    }
    auto after = play(fx, 512, 256, 512);
    EXPECT_NE(after.out[0][100], 0.0f);
    EXPECT_EQ(fx.sequence().load() % 2, 0);
}

// The second chunk's NaN must discard that whole chunk's effect output, leave only the dry share,
// reset the effect once, and let the third chunk play normally.
TEST(FxProcessorFrame, NonFiniteEffectOutputSilencesTheChunkAndResetsTheEffect)
{
    struct Case
    {
        bool bypassed;
    };
    for (const auto c : {Case{false}, Case{true}})
    {
        ProbeEffect fx;
        int calls = 0;
        fx.effect = [&calls](juce::AudioBuffer<float>& b)
        {
            if (++calls == 2)
                b.setSample(1, 7, std::numeric_limits<float>::quiet_NaN());
        };
        // Set before prepare, so a bypassed case is fully dry from the start instead of fading.
        fx.setBypass(c.bypassed);
        fx.prepareToPlay(48000.0, 256);
        auto run = play(fx, 768, 256);

        EXPECT_EQ(fx.resets, 1);
        for (int k = 256; k < 512; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                // The chunk is the dry share alone: nothing while the effect is
                // heard, the delayed input while bypassed.
                const float expected = c.bypassed ? delayedInput(ch, k) : 0.0f;
                ASSERT_EQ(run.out[ch][static_cast<size_t>(k)], expected) << k;
            }
        // Unbypassed, the probe passes its input through unchanged and undelayed, so sample 600
        // equals the undelayed signal.
        EXPECT_EQ(run.out[0][600], c.bypassed ? delayedInput(0, 600) : signal(0, 600));
    }
}

TEST(FxProcessorFrame, AcceptsStereoOrMonoInWithStereoOutOnly)
{
    ProbeEffect fx;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Only a stereo output is accepted, fed by a stereo or a mono input; disabled and surround
    // sets are refused on either side.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},         {Set::mono(), Set::stereo(), true},
        {Set::stereo(), Set::mono(), false},          {Set::mono(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false},      {Set::create5point1(), Set::stereo(), false},
        {Set::stereo(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(fx.checkBusesLayoutSupported(layout), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_EQ(fx.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(fx.getBus(false, 0)->getName(), "Output");
}

TEST(FxProcessorFrame, IdentityAndProgramEdges)
{
    ProbeEffect fx;
    EXPECT_EQ(fx.getName(), "Probe");
    EXPECT_EQ(fx.getTailLengthSeconds(), 1.0);
    EXPECT_FALSE(fx.acceptsMidi());
    EXPECT_FALSE(fx.producesMidi());
    EXPECT_EQ(fx.getBypassParameter(), fx.getParameterTree().getParameter("bypass"));

    const int programs = fx.getNumPrograms();
    EXPECT_GE(programs, 1);
    // Indices outside the program list name "Default", and setting such an index leaves the
    // current program at 0.
    EXPECT_EQ(fx.getProgramName(programs), "Default");
    EXPECT_EQ(fx.getProgramName(-1), "Default");
    for (const int index : {-1, programs, 0})
    {
        fx.setCurrentProgram(index);
        EXPECT_EQ(fx.getCurrentProgram(), 0) << index;
    }
}

} // namespace
