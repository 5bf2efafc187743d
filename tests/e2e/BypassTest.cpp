// The LV2's bypass from the host's side: the lv2:enabled port (a DAW's own
// bypass button), which the plug-in's own bypass (what the page's lever
// moves) follows. It goes off and on during a render; the sound must go dry
// (the input delayed by the latency, untouched) and come back, and the
// plug-in must report nothing: its parameters are ports, it sends no
// parameter messages. The framework's LV2 wrapper used to copy the port onto
// the bypass every block: the lever snapped back at once, and the plug-in
// reported "bypass off" every block (94 times a second here). The lever
// holding against the port is Lv2MessagesTest's.

#include "support/HostTest.h"
#include "support/Wav.h"

#include <cmath>

namespace vemo::e2e
{
namespace
{

constexpr int latency = 112;
constexpr double rate = 48000.0;
constexpr int length = 48000;
// Where the bypass goes off and on again.
constexpr int offAt = 14400;
constexpr int onAt = 28800;
// What the switch needs to settle: the latency and the 30 ms crossfade, with room.
constexpr int settling = latency + 1440 + 560;

struct BypassCase
{
    std::string name;
    std::string key; // the parameter the host moves
};

void PrintTo(const BypassCase& c, std::ostream* os)
{
    *os << c.name;
}

// The framework's LV2 host shows the lv2:enabled port as a bypass switch
// ("sym:enabled", On = the port at 0), also found by its name, "Bypass".
const std::vector<BypassCase> bypassCases{{"HostPort", "sym:enabled"}, {"HostPortByName", "bypass"}};

double rms(const juce::AudioBuffer<float>& audio, int channel, int start, int end, int delay = 0)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += juce::square(static_cast<double>(audio.getSample(channel, i - delay)));
    return std::sqrt(sum / (end - start));
}

// Largest difference between the output and the input delayed by the latency.
float dryError(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int start, int end)
{
    float worst = 0.0f;
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = start; i < end; ++i)
            worst = std::max(worst, std::abs(out.getSample(c, i) - in.getSample(c, i - latency)));
    return worst;
}

class Lv2Bypass
    : public HostTest
    , public ::testing::WithParamInterface<BypassCase>
{
};

TEST_P(Lv2Bypass, SwitchesTheSoundOffAndOnAndReportsNothing)
{
    const auto& c = GetParam();
    const auto input = makeNoise(2, length, 11);
    ASSERT_TRUE(writeFloatWav(sandbox.file("in.wav"), input, rate));

    // Output at -12 dB: on, the plug-in is a quarter of the input's level.
    const auto result = host({"render", lv2().bundle, path("in.wav"), path("out.wav"), "--set", "output=-12",
                              "--at", std::to_string(offAt) + ":set:" + c.key + "=on", "--at",
                              std::to_string(onAt) + ":set:" + c.key + "=off", "--count-reports"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto out = readWav(sandbox.file("out.wav"));
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.audio.getNumSamples(), length);

    for (int channel = 0; channel < 2; ++channel)
    {
        const double before = rms(out.audio, channel, settling, offAt);
        const double after = rms(out.audio, channel, onAt + settling, length);
        const double inputLevel = rms(input, channel, settling, offAt, latency);
        EXPECT_LT(before, 0.5 * inputLevel) << "not on before, channel " << channel;
        EXPECT_LT(after, 0.5 * inputLevel) << "not on again, channel " << channel;
    }
    // Off: the input itself, delayed by the latency.
    EXPECT_LT(dryError(input, out.audio, offAt + settling, onAt), 1.0e-6f) << "not off between the changes";

    EXPECT_NE(result.out.find("reports total 0"), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Lv2, Lv2Bypass, ::testing::ValuesIn(bypassCases),
                         [](const auto& testInfo) { return testInfo.param.name; });

} // namespace
} // namespace vemo::e2e
