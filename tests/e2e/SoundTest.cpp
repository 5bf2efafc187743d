// The real signal path through the built bundles: the latency at every
// supported rate, an impulse at mix 0 and at mix 1 arriving exactly the
// latency late, and LV2 rendering the same samples as VST3 with the EQ and
// the drive at work.

#include "support/HostTest.h"
#include "support/Wav.h"

#include <cmath>
#include <cstring>

namespace vemo::e2e
{
namespace
{

constexpr int latency = 112;

TEST_F(HostTest, Vst3ReportsTheLatencyAtEverySupportedRate)
{
    for (const auto* rate : {"44100", "48000", "88200", "96000", "176400", "192000"})
    {
        const auto report = info(vst3(), {"--rate", rate});
        EXPECT_EQ(static_cast<double>(report["sampleRate"]), std::stod(rate));
        EXPECT_EQ(static_cast<int>(report["latencySamples"]), latency) << rate;
    }
}

class ImpulseRender : public HostTest
{
  protected:
    // A generated one-second impulse at 48 kHz through the VST3.
    juce::AudioBuffer<float> renderImpulse(const std::vector<std::string>& extra)
    {
        std::vector<std::string> arguments{"render", vst3().bundle, path("out.wav"), "--generate", "impulse",
                                           "--rate", "48000",       "--seconds",     "1"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        auto out = readWav(sandbox.file("out.wav"));
        EXPECT_TRUE(out.ok);
        EXPECT_EQ(out.audio.getNumChannels(), 2);
        EXPECT_EQ(out.audio.getNumSamples(), 48000);
        return out.audio;
    }
};

TEST_F(ImpulseRender, DryImpulseIsExactlyTheLatencyLate)
{
    const auto out = renderImpulse({"--set", "mix=0"});
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ(out.getSample(c, i), i == latency ? 1.0f : 0.0f) << "channel " << c << " sample " << i;
}

TEST_F(ImpulseRender, WetImpulseWithFlatEqPeaksAtTheLatency)
{
    // Mix 1 (the default) with the EQ flat: the impulse goes through the
    // oversampler's linear-phase filters and the drive, so it spreads
    // symmetrically around its arrival, which must be the latency.
    const auto out = renderImpulse({});
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* y = out.getReadPointer(c);
        int peakAt = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs(y[i]) > std::abs(y[peakAt]))
                peakAt = i;
        EXPECT_EQ(peakAt, latency) << "channel " << c;
        EXPECT_GT(y[latency], 0.1f) << "channel " << c;
        // Nothing before the filters' reach, nothing left a tenth of a second later.
        EXPECT_LT(std::abs(y[0]), 1e-4f * y[latency]) << "channel " << c;
        float late = 0.0f;
        for (int i = 4800 + latency; i < out.getNumSamples(); ++i)
            late = std::max(late, std::abs(y[i]));
        EXPECT_LT(late, 1e-2f * y[latency]) << "channel " << c;
    }
}

TEST_F(HostTest, Lv2RendersTheSameSamplesAsVst3WithEqAndDrive)
{
    const auto input = makeNoise(2, 12000, 31);
    ASSERT_TRUE(writeFloatWav(sandbox.file("in.wav"), input, 48000.0));
    // The same plain values; VST3 takes switches as words, LV2 the port
    // values (both take the drive in percent).
    const std::vector<std::string> common{"--set",        "low=6", "--set",  "mid=-4", "--set",
                                          "midfreq=2500", "--set", "mode=2", "--set",  "drive=60"};
    auto withVst3 = common;
    withVst3.insert(withVst3.end(), {"--set", "hpf=on", "--set", "curve=Bold"});
    auto withLv2 = common;
    withLv2.insert(withLv2.end(), {"--set", "hpf=1", "--set", "curve=1"});

    const auto render = [this](const Format& format, const std::string& name, std::vector<std::string> extra)
    {
        std::vector<std::string> arguments{"render", format.bundle, path("in.wav"), path(name)};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return readWav(sandbox.file(name));
    };
    const auto fromVst3 = render(vst3(), "vst3.wav", withVst3);
    const auto fromLv2 = render(lv2(), "lv2.wav", withLv2);
    const auto dry = render(vst3(), "dry.wav", {"--set", "mix=0"});

    ASSERT_TRUE(fromVst3.ok && fromLv2.ok && dry.ok);
    ASSERT_EQ(fromVst3.audio.getNumChannels(), fromLv2.audio.getNumChannels());
    ASSERT_EQ(fromVst3.audio.getNumSamples(), fromLv2.audio.getNumSamples());
    const auto bytes = sizeof(float) * static_cast<std::size_t>(fromVst3.audio.getNumSamples());
    for (int c = 0; c < fromVst3.audio.getNumChannels(); ++c)
    {
        EXPECT_EQ(std::memcmp(fromVst3.audio.getReadPointer(c), fromLv2.audio.getReadPointer(c), bytes), 0)
            << "channel " << c;
        // The settings took effect: the sound differs from the dry signal.
        EXPECT_NE(std::memcmp(fromVst3.audio.getReadPointer(c), dry.audio.getReadPointer(c), bytes), 0)
            << "channel " << c;
    }
}

} // namespace
} // namespace vemo::e2e
