// The factory bank as the host's program list, through the built VST3: the
// list itself, choosing a program, and a saved state that brings the program
// and its values back in a fresh instance.

#include "support/HostTest.h"

namespace vemo::e2e
{
namespace
{

class Programs : public HostTest
{
};

TEST_F(Programs, FactoryBankIsTheProgramList)
{
    const auto report = info(vst3());
    const auto& programs = report["programs"];
    ASSERT_EQ(static_cast<int>(programs["count"]), 25);
    ASSERT_EQ(programs["names"].size(), 25);
    EXPECT_EQ(programs["names"][0].toString(), "Default");
    EXPECT_EQ(programs["names"][7].toString(), "Deep Canopy");
    EXPECT_EQ(programs["names"][24].toString(), "Lo-Fi Lagoon");
    EXPECT_EQ(static_cast<int>(programs["current"]), 0);
}

TEST_F(Programs, ChosenProgramAndItsValuesSurviveASavedState)
{
    // "Deep Canopy" as the host shows it; everything it does not list is at
    // its default.
    const std::vector<std::pair<const char*, const char*>> deepCanopy{
        {"Low Gain", "4.5"},      {"Mid Gain", "-2.5"},
        {"Mid Frequency", "500"}, {"High Gain", "-4.0"},
        {"Drive", "30.0"},        {"Mix", "100.0"},
        {"High-Pass", "Off"},     {"High-Pass Frequency", "80"},
        {"Low-Pass", "On"},       {"Low-Pass Frequency", "5000"},
        {"Curve", "Gentle"},      {"Drive Mode", "Tape"},
        {"Output", "0.0"},        {"Bypass", "Off"},
    };

    const auto chosen = info(vst3(), {"--program", "7"});
    EXPECT_EQ(static_cast<int>(chosen["programs"]["current"]), 7);
    for (const auto& [name, text] : deepCanopy)
        EXPECT_EQ(parameterNamed(chosen, name)["value"]["text"].toString(), text) << name;

    const auto state = path("deep-canopy.state");
    const auto saved = host({"state", vst3().bundle, "--save", state, "--program", "7"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;

    const auto restored = info(vst3(), {"--state", state});
    EXPECT_EQ(static_cast<int>(restored["programs"]["current"]), 7);
    for (const auto& [name, text] : deepCanopy)
    {
        const auto before = parameterNamed(chosen, name)["value"];
        const auto after = parameterNamed(restored, name)["value"];
        EXPECT_EQ(after["text"].toString(), text) << name;
        EXPECT_FLOAT_EQ(static_cast<float>(after["normalised"]), static_cast<float>(before["normalised"]))
            << name;
    }
}

} // namespace
} // namespace vemo::e2e
