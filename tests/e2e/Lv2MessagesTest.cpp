// The LV2's messages as a host meets them on the plug-in's atom ports, with
// the plug-in loaded by the simplest host there is (its library, its ports,
// block after block). Its parameters are control ports now, so it sends no
// parameter messages at all: not while nothing changes (1.0.0's wrapper once
// reported the bypass every block), not to echo a host's patch:Set (still
// taken from hosts that offered 1.0.0's properties), not in answer to a
// patch:Get, not when its bypass follows the host's lv2:enabled port. The
// values it holds are read from its state.

#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"
#include "support/StateText.h"

#include <gtest/gtest.h>

namespace vemo::e2e
{
namespace
{

constexpr double rate = 48000.0;
constexpr int block = 512;
const std::string prefix = "urn:vemo-audio:ambrel:";

std::string describe(const std::vector<Lv2Instance::Report>& reports)
{
    std::string text;
    for (const auto& report : reports)
        text += "\n  " + report.property + " = " + std::to_string(report.value);
    return text.empty() ? " nothing" : text;
}

class Lv2Messages : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    SandboxedEnvironment environment{sandbox};
    Lv2Instance plugin{juce::File(lv2().bundle), rate, block};

    // Runs blocks; a message in any of them fails the test.
    void playQuietly(int blocks, const std::string& when)
    {
        for (int i = 0; i < blocks; ++i)
        {
            const auto reports = plugin.run(block);
            ASSERT_TRUE(reports.empty()) << "block " << i << " " << when << ":" << describe(reports);
        }
    }

    double value(const juce::String& id) { return parameterValuesIn(plugin.saveState()).at(id); }
};

TEST_F(Lv2Messages, SaysNothingWhateverTheHostDoes)
{
    ASSERT_EQ(plugin.problem(), "");
    playQuietly(98, "while nothing changes");

    // A host's patch:Set is taken, not echoed; a patch:Get gets no answer.
    plugin.sendSet(prefix + "drive", 0.6f);
    plugin.sendSet(prefix + "midfreq", 4182.5f);
    plugin.sendGet();
    playQuietly(20, "after the host's messages");
    EXPECT_FLOAT_EQ(static_cast<float>(value("drive")), 0.6f);
    EXPECT_NEAR(value("midfreq"), 4182.5, 0.01);

    // The host's bypass: the plug-in follows, silently.
    for (const bool on : {false, true})
    {
        plugin.setEnabled(on);
        playQuietly(20, std::string("after the port went ") + (on ? "on" : "off"));
        EXPECT_EQ(value("bypass"), on ? 0.0 : 1.0);
    }

    // The plug-in's own bypass off (as the page's lever does, here through the
    // host's message) holds while the port stays on.
    plugin.sendSet(prefix + "bypass", 1.0f);
    playQuietly(20, "after the bypass went off");
    EXPECT_EQ(value("bypass"), 1.0) << "the bypass did not hold";
}

} // namespace
} // namespace vemo::e2e
