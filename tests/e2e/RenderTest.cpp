// Rendering through the built bundles. With the mix at 0 the plug-in is
// neutral apart from its latency, so the output must be the input delayed by
// exactly the reported latency, sample for sample.

#include "support/HostTest.h"
#include "support/Wav.h"

#include <cmath>
#include <cstring>

namespace vemo::e2e
{
namespace
{

constexpr int latency = 112;
constexpr double rate = 48000.0;
// A quarter of a second: long enough for many blocks, short enough to stay fast.
constexpr int inputLength = 12000;

// Number of samples where out differs from in delayed by `delay` (zeros
// before it), counting every channel; first mismatch in `where`.
int mismatches(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int inChannelFor1,
               int delay, std::string& where)
{
    int count = 0;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const int source = c == 0 ? 0 : inChannelFor1;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float expected = i >= delay ? in.getSample(source, i - delay) : 0.0f;
            if (out.getSample(c, i) != expected && count++ == 0)
                where = "channel " + std::to_string(c) + " sample " + std::to_string(i) + ": " +
                        std::to_string(out.getSample(c, i)) + " for " + std::to_string(expected);
        }
    }
    return count;
}

class RenderFixture : public HostTest
{
  protected:
    // Renders in.wav (written from `input`) to out.wav and reads it back.
    WavContents render(const Format& format, const juce::AudioBuffer<float>& input,
                       const std::vector<std::string>& extra, const std::string& outName = "out.wav")
    {
        EXPECT_TRUE(writeFloatWav(sandbox.file("in.wav"), input, rate));
        std::vector<std::string> arguments{"render", format.bundle, path("in.wav"), path(outName)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.err.empty()) << result.err;
        return readWav(sandbox.file(outName));
    }
};

struct BlockCase
{
    Format format;
    int blockSize;
};

void PrintTo(const BlockCase& blockCase, std::ostream* os)
{
    *os << blockCase.format.name << " block " << blockCase.blockSize;
}

class NeutralRender
    : public RenderFixture
    , public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(NeutralRender, IsTheInputDelayedByTheLatency)
{
    const auto input = makeNoise(2, inputLength, 7);
    const auto out =
        render(GetParam().format, input, {"--set", "mix=0", "--block", std::to_string(GetParam().blockSize)});

    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.sampleRate, rate);
    EXPECT_EQ(out.bitsPerSample, 32u);
    EXPECT_TRUE(out.usesFloatingPointData);
    ASSERT_EQ(out.audio.getNumChannels(), 2);
    ASSERT_EQ(out.audio.getNumSamples(), inputLength);
    std::string where;
    EXPECT_EQ(mismatches(input, out.audio, 1, latency, where), 0) << where;
}

// Block sizes: one sample, one that does not divide the input, the default, and
// one larger than the input.
INSTANTIATE_TEST_SUITE_P(Formats, NeutralRender,
                         ::testing::Values(BlockCase{vst3(), 1}, BlockCase{vst3(), 100},
                                           BlockCase{vst3(), 512}, BlockCase{vst3(), 16384},
                                           BlockCase{lv2(), 1}, BlockCase{lv2(), 100}, BlockCase{lv2(), 512},
                                           BlockCase{lv2(), 16384}),
                         [](const auto& p)
                         { return p.param.format.name + "_block" + std::to_string(p.param.blockSize); });

class FormatRender
    : public RenderFixture
    , public ::testing::WithParamInterface<Format>
{
};

TEST_P(FormatRender, MonoInputGivesStereoOutputOfTheDelayedInput)
{
    const auto input = makeNoise(1, inputLength, 11);
    const auto out = render(GetParam(), input, {"--set", "mix=0"});

    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.audio.getNumChannels(), 2);
    ASSERT_EQ(out.audio.getNumSamples(), inputLength);
    std::string where;
    EXPECT_EQ(mismatches(input, out.audio, 0, latency, where), 0) << where;
}

TEST_P(FormatRender, GeneratedImpulseWithTailArrivesAfterTheLatency)
{
    // 44.1 kHz with a block size that divides nothing: the latency is in
    // samples at every rate.
    constexpr double impulseRate = 44100.0;
    constexpr int seconds = 1;
    const auto result =
        host({"render", GetParam().bundle, path("impulse.wav"), "--generate", "impulse", "--rate", "44100",
              "--seconds", std::to_string(seconds), "--block", "333", "--set", "mix=0", "--tail"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto report = info(GetParam(), {"--rate", "44100"});
    const auto tailSamples =
        static_cast<int>(std::ceil(static_cast<double>(report["tailSeconds"]) * impulseRate));
    const auto out = readWav(sandbox.file("impulse.wav"));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.sampleRate, impulseRate);
    ASSERT_EQ(out.audio.getNumSamples(), seconds * static_cast<int>(impulseRate) + latency + tailSamples);

    juce::AudioBuffer<float> impulse(2, out.audio.getNumSamples());
    impulse.clear();
    impulse.setSample(0, 0, 1.0f);
    impulse.setSample(1, 0, 1.0f);
    std::string where;
    EXPECT_EQ(mismatches(impulse, out.audio, 1, latency, where), 0) << where;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRender, ::testing::ValuesIn(allFormats()),
                         [](const auto& p) { return formatTestName(p.param); });

TEST_F(RenderFixture, Vst3AndLv2RendersAreIdentical)
{
    const auto input = makeNoise(2, inputLength, 23);
    const auto fromVst3 = render(vst3(), input, {"--set", "mix=0"}, "vst3.wav");
    const auto fromLv2 = render(lv2(), input, {"--set", "mix=0"}, "lv2.wav");

    ASSERT_TRUE(fromVst3.ok && fromLv2.ok);
    ASSERT_EQ(fromVst3.audio.getNumChannels(), fromLv2.audio.getNumChannels());
    ASSERT_EQ(fromVst3.audio.getNumSamples(), fromLv2.audio.getNumSamples());
    for (int c = 0; c < fromVst3.audio.getNumChannels(); ++c)
        EXPECT_EQ(std::memcmp(fromVst3.audio.getReadPointer(c), fromLv2.audio.getReadPointer(c),
                              sizeof(float) * static_cast<size_t>(fromVst3.audio.getNumSamples())),
                  0)
            << "channel " << c;
}

} // namespace
} // namespace vemo::e2e
