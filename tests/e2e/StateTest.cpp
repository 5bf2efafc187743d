// Saving and restoring the plug-in state through the host interface.

#include "support/HostTest.h"

#include <map>

namespace vemo::e2e
{
namespace
{

struct StateCase
{
    Format format;
    std::string lowText; // "Low Gain" at 6 dB as the format's host shows it
};

void PrintTo(const StateCase& stateCase, std::ostream* os)
{
    *os << stateCase.format.name;
}

class StateRoundTrip
    : public HostTest
    , public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(StateRoundTrip, RestoresTheSavedValuesInAFreshInstance)
{
    const auto& format = GetParam().format;
    const auto file = path("low.state");
    const auto saved = host({"state", format.bundle, "--save", file, "--set", "low=6", "--set", "mode=Tube"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_GT(sandbox.file("low.state").getSize(), 0);

    const auto loaded = host({"state", format.bundle, "--load", file, "--json"});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    const auto parameters = juce::JSON::parse(juce::String(loaded.out));
    ASSERT_TRUE(parameters.isArray()) << loaded.out;

    std::map<juce::String, juce::String> texts;
    for (const auto& parameter : *parameters.getArray())
        texts[parameter["name"].toString()] = parameter["text"].toString();
    EXPECT_EQ(texts["Low Gain"], juce::String(GetParam().lowText));
    EXPECT_EQ(texts["Drive Mode"], "Tube");
    EXPECT_EQ(texts["Mid Gain"], texts["Low Gain"].replace("6", "0"));

    // The printed list is the one info shows after restoring the same file.
    const auto restored = info(format, {"--state", file});
    EXPECT_EQ(parameterNamed(restored, "Low Gain")["value"]["text"].toString(),
              juce::String(GetParam().lowText));
}

INSTANTIATE_TEST_SUITE_P(Formats, StateRoundTrip,
                         ::testing::Values(StateCase{vst3(), "6.0"}, StateCase{lv2(), "6"}),
                         [](const auto& p) { return formatTestName(p.param.format); });

class StateFiles : public HostTest
{
};

TEST_F(StateFiles, AnEmptyFileRestoresNothingAndSaysSo)
{
    ASSERT_TRUE(sandbox.file("empty.state").create());
    const auto result = host({"state", vst3().bundle, "--load", path("empty.state"), "--print"});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.err.find("empty: nothing restored"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Low Gain\t0.0 dB"), std::string::npos) << result.out;
}

TEST_F(StateFiles, AFileThatIsNoStateLeavesTheDefaults)
{
    // A host hands a plug-in whatever the project holds; a foreign blob must
    // change nothing and break nothing.
    ASSERT_TRUE(sandbox.file("foreign.state").replaceWithText("not a state at all"));
    for (const auto& format : allFormats())
    {
        const auto report = info(format, {"--state", path("foreign.state")});
        EXPECT_EQ(parameterNamed(report, "Mid Frequency")["value"]["text"].toString(), "1000") << format.name;
    }
}

} // namespace
} // namespace vemo::e2e
