// The built bundles under a host's worst habits: every sample rate from 8 kHz
// to 384 kHz, block sizes from 1 to 8192 that change from block to block,
// mono and stereo, silence, full-scale noise, DC, denormals, NaN and infinity
// bursts, bypass flapping, and a program change and a state restore while it
// plays. The output must stay finite and be the same, sample for sample,
// whatever the block sizes; bad input must cost exactly what silence in its
// place would; and a saved state must sound the same in a fresh instance.

#include "support/HostTest.h"
#include "support/Wav.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vemo::e2e
{
namespace
{

// The standard rates from 8 kHz to 384 kHz; the tool, both formats and the
// plug-in take every one of them.
constexpr std::array<int, 13> sampleRates{8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                          88200, 96000, 176400, 192000, 352800, 384000};

// What a host may feed: nothing, full scale and beyond, a constant, values
// below the smallest normal float, and plain music-like material.
const std::array<std::string, 6> signals{"silence", "noise:1", "dc:1", "noise:1e-38", "sine:997", "noise:4"};

// A quarter of a second: long enough for a program crossfade (50 ms), a state
// crossfade and two bypass fades (30 ms each) to run to their ends, short
// enough that the whole table takes seconds.
constexpr double stressSeconds = 0.25;

// Two ways of cutting the same render: sizes drawn from a seed over every
// octave up to 8192, and a fixed cycle of a single sample, odd sizes and the
// largest block.
const std::vector<std::string> randomBlocks{"--blocks", "random:14", "--block", "8192"};
const std::vector<std::string> cycledBlocks{"--blocks", "1,7,64,8192,333"};

struct StressCase
{
    Format format;
    int rate;
    int channels;
    std::string signal;
};

void PrintTo(const StressCase& c, std::ostream* os)
{
    *os << c.format.name << " " << c.rate << " Hz, " << c.channels << " ch, " << c.signal;
}

// Every rate in both formats; each rate takes another signal and alternates
// mono and stereo, so that the table covers every signal at several rates
// without the full product.
std::vector<StressCase> stressCases()
{
    std::vector<StressCase> cases;
    for (std::size_t i = 0; i < sampleRates.size(); ++i)
        for (std::size_t f = 0; f < 2; ++f)
            cases.push_back({allFormats()[f], sampleRates[i], 1 + static_cast<int>((i + f) % 2),
                             signals[(i + 3 * f) % signals.size()]});
    return cases;
}

std::string caseName(const StressCase& c)
{
    auto signal = c.signal.substr(0, c.signal.find(':'));
    if (c.signal == "noise:1e-38")
        signal = "denormal";
    else if (c.signal != signal)
        signal += c.signal.substr(c.signal.find(':') + 1);
    std::replace(signal.begin(), signal.end(), '.', '_');
    return c.format.name + "_" + std::to_string(c.rate) + "_" + (c.channels == 1 ? "mono" : "stereo") + "_" +
           signal;
}

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)))
                return false;
    return true;
}

// The first sample where two renders differ, or -1.
int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp(a.getReadPointer(c, i), b.getReadPointer(c, i), sizeof(float)) != 0)
                return i;
    return -1;
}

class StressFixture : public HostTest
{
  protected:
    // Renders a generated signal to `name` and reads it back; the run must
    // succeed and say nothing on stderr.
    juce::AudioBuffer<float> renderGenerated(const Format& format, const std::string& name,
                                             const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"render", format.bundle, path(name)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const auto result = host(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.err.empty()) << result.err;
        auto out = readWav(sandbox.file(name));
        EXPECT_TRUE(out.ok) << name;
        return out.audio;
    }

    // A state another preset and other settings were saved in, for restoring
    // in the middle of a render.
    std::string savedState(const Format& format, const std::string& name)
    {
        const auto file = path(name);
        const auto result = host(
            {"state", format.bundle, "--save", file, "--program", "12", "--set", "low=6", "--set", "mode=2"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return file;
    }
};

class StressRender
    : public StressFixture
    , public ::testing::WithParamInterface<StressCase>
{
};

TEST_P(StressRender, StaysFiniteAndIsTheSameWhateverTheBlockSizes)
{
    const auto& c = GetParam();
    const auto length = static_cast<juce::int64>(std::llround(stressSeconds * c.rate));
    const auto at = [length](double fraction, const std::string& action) {
        return std::vector<std::string>{"--at",
                                        std::to_string(std::llround(fraction * length)) + ":" + action};
    };
    const auto burst = [length](const std::string& value, double fraction, int samples)
    {
        return std::vector<std::string>{"--burst", value + ":" +
                                                       std::to_string(std::llround(fraction * length)) + ":" +
                                                       std::to_string(samples)};
    };

    // Switch and parameter values that read the same in both formats: indexes
    // for choices, 0 and 1 for switches, plain decibels. Every change is one
    // the plug-in takes at the same sample whatever the blocks: an announced
    // jump (program, state), a switch, a small glide, the bypass. The LV2 host
    // applies a program as plain parameter values, a large unannounced move
    // whose crossfade by design waits for the next block to confirm it, so
    // there the program is left out.
    std::vector<std::string> options{"--generate", c.signal,
                                     "--rate",     std::to_string(c.rate),
                                     "--channels", std::to_string(c.channels),
                                     "--seconds",  std::to_string(stressSeconds)};
    std::vector<std::vector<std::string>> parts{at(0.20, "set:bypass=1"),
                                                at(0.23, "set:bypass=0"),
                                                at(0.30, "state:" + savedState(c.format, "jump.state")),
                                                at(0.40, "set:hpf=1"),
                                                at(0.45, "set:mid=-4"),
                                                at(0.60, "set:bypass=1"),
                                                at(0.85, "set:bypass=0"),
                                                burst("nan", 0.50, 100),
                                                burst("inf", 0.70, 1),
                                                burst("-inf", 0.72, 3)};
    if (c.format.name == vst3().name)
        parts.push_back(at(0.08, "program:3"));
    for (const auto& part : parts)
        options.insert(options.end(), part.begin(), part.end());

    auto withRandom = options;
    withRandom.insert(withRandom.end(), randomBlocks.begin(), randomBlocks.end());
    auto withCycle = options;
    withCycle.insert(withCycle.end(), cycledBlocks.begin(), cycledBlocks.end());
    const auto first = renderGenerated(c.format, "random.wav", withRandom);
    const auto second = renderGenerated(c.format, "cycled.wav", withCycle);

    ASSERT_EQ(first.getNumChannels(), 2);
    ASSERT_EQ(first.getNumSamples(), length);
    ASSERT_EQ(second.getNumChannels(), 2);
    ASSERT_EQ(second.getNumSamples(), length);
    EXPECT_TRUE(allFinite(first));
    EXPECT_EQ(firstDifference(first, second), -1);
    // It did run: a signal comes out of everything but silence and denormals
    // (which the plug-in takes as zero).
    if (c.signal != "silence" && c.signal != "noise:1e-38")
    {
        EXPECT_GT(first.getMagnitude(0, first.getNumSamples()), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndSignals, StressRender, ::testing::ValuesIn(stressCases()),
                         [](const auto& p) { return caseName(p.param); });

// Broken samples are replaced by silence before anything else sees them, so
// a render with bursts of them is exactly the render with zeros in their
// place: nothing of the fault lingers in filters, oversamplers or meters.
struct BadInputCase
{
    Format format;
    int channels;
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.format.name << " " << c.channels << " ch";
}

class BadInput
    : public StressFixture
    , public ::testing::WithParamInterface<BadInputCase>
{
};

TEST_P(BadInput, CostsExactlyWhatSilenceInItsPlaceWould)
{
    const auto& c = GetParam();
    // Full-scale noise with the drive at work; blocks that change size, so
    // that bursts straddle block and chunk edges.
    const std::vector<std::string> common{
        "--generate", "noise:1", "--seconds", "0.3",    "--channels", std::to_string(c.channels),
        "--set",      "low=6",   "--set",     "mode=2", "--blocks",   "random:3",
        "--block",    "4096"};
    // NaN, both infinities, a value just past the accepted range and an
    // absurd one; single samples and stretches longer than a block.
    const std::vector<std::pair<std::string, std::string>> bursts{
        {"nan", ":1000:1"},    {"nan", ":2000:5000"}, {"inf", ":8000:1"},    {"-inf", ":8100:300"},
        {"20000", ":9000:64"}, {"-1e30", ":9500:2"},  {"nan", ":13000:129"},
    };

    auto broken = common;
    auto holes = common;
    for (const auto& [value, where] : bursts)
    {
        broken.insert(broken.end(), {"--burst", value + where});
        holes.insert(holes.end(), {"--burst", "0" + where});
    }
    const auto fromBroken = renderGenerated(c.format, "broken.wav", broken);
    const auto fromHoles = renderGenerated(c.format, "holes.wav", holes);

    ASSERT_EQ(fromBroken.getNumSamples(), fromHoles.getNumSamples());
    ASSERT_GT(fromBroken.getNumSamples(), 0);
    EXPECT_TRUE(allFinite(fromBroken));
    EXPECT_EQ(firstDifference(fromBroken, fromHoles), -1);
    // The holes are there: the bursts changed the input the plug-in saw.
    const auto plain = renderGenerated(c.format, "plain.wav", common);
    EXPECT_NE(firstDifference(plain, fromHoles), -1);
}

INSTANTIATE_TEST_SUITE_P(Formats, BadInput,
                         ::testing::Values(BadInputCase{vst3(), 2}, BadInputCase{vst3(), 1},
                                           BadInputCase{lv2(), 2}),
                         [](const auto& p)
                         { return p.param.format.name + (p.param.channels == 1 ? "_mono" : "_stereo"); });

// A host saves the project after playing and opens it again in a new
// session: the restored instance must sound exactly like the one that saved.
struct RestoreCase
{
    std::string what;
    Format format;
    std::vector<std::string> setup;
};

void PrintTo(const RestoreCase& c, std::ostream* os)
{
    *os << c.what;
}

class StateRestore
    : public StressFixture
    , public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(StateRestore, AFreshInstanceSoundsLikeTheOneThatSaved)
{
    const auto& c = GetParam();
    const std::vector<std::string> input{"--generate", "noise:1", "--seconds", "0.3", "--rate", "44100"};

    auto saving = input;
    saving.insert(saving.end(), c.setup.begin(), c.setup.end());
    saving.insert(saving.end(), {"--save-state", path("saved.state")});
    const auto fromSaver = renderGenerated(c.format, "saver.wav", saving);

    auto restoring = input;
    restoring.insert(restoring.end(), {"--state", path("saved.state")});
    const auto fromRestored = renderGenerated(c.format, "restored.wav", restoring);
    const auto fromDefaults = renderGenerated(c.format, "defaults.wav", input);

    ASSERT_EQ(fromSaver.getNumSamples(), fromRestored.getNumSamples());
    ASSERT_GT(fromSaver.getNumSamples(), 0);
    EXPECT_EQ(firstDifference(fromSaver, fromRestored), -1);
    // The settings matter: the restored sound is not the default one.
    EXPECT_NE(firstDifference(fromDefaults, fromRestored), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateRestore,
    ::testing::Values(RestoreCase{"Vst3ProgramAndEdits",
                                  vst3(),
                                  {"--program", "12", "--set", "drive=80", "--set", "mode=Tube", "--set",
                                   "lpf=on", "--set", "output=-3"}},
                      RestoreCase{"Vst3Bypassed", vst3(), {"--program", "5", "--set", "bypass=on"}},
                      RestoreCase{"Lv2ProgramAndEdits",
                                  lv2(),
                                  {"--program", "12", "--set", "drive=0.8", "--set", "mode=1", "--set",
                                   "lpf=1", "--set", "output=-3"}}),
    [](const auto& p) { return p.param.what; });

} // namespace
} // namespace vemo::e2e
