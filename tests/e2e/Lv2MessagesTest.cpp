// The LV2's parameter messages as a host meets them on the plug-in's atom
// ports, with the plug-in loaded by the simplest host there is (its library,
// its ports, block after block): it says nothing while nothing changes, takes
// a host's patch:Set without echoing it, answers a host's patch:Get with every
// value (Ardour asks so when it opens its controls; the framework's wrapper
// used to ignore the question), and reports its bypass once when it follows a
// change of the host's lv2:enabled port (it used to report it every block).

#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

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

std::map<std::string, float> byProperty(const std::vector<Lv2Instance::Report>& reports)
{
    std::map<std::string, float> values;
    for (const auto& report : reports)
        values[report.property] = report.value;
    return values;
}

TEST(Lv2Messages, QuietWhileNothingChangesAnswersGetAndReportsTheBypassItFollows)
{
    const Sandbox sandbox;
    const SandboxedEnvironment environment(sandbox);
    Lv2Instance plugin(juce::File(lv2().bundle), rate, block);
    ASSERT_EQ(plugin.problem(), "");

    // Playing, nothing changing: nothing to say (the first blocks may carry
    // what the plug-in set up while starting; a second of blocks must not).
    for (int i = 0; i < 4; ++i)
        plugin.run(block);
    for (int i = 0; i < 94; ++i)
    {
        const auto reports = plugin.run(block);
        ASSERT_TRUE(reports.empty()) << "block " << i << ":" << describe(reports);
    }

    // The host's own edit is taken, not echoed.
    plugin.sendSet(prefix + "drive", 0.6f);
    plugin.sendSet(prefix + "midfreq", 4182.5f);
    auto reports = plugin.run(block);
    EXPECT_TRUE(reports.empty()) << describe(reports);

    // The host asks: every value comes back, the edits among them.
    plugin.sendGet();
    reports = plugin.run(block);
    auto values = byProperty(reports);
    EXPECT_EQ(reports.size(), 14u) << describe(reports);
    EXPECT_EQ(values.size(), 14u) << describe(reports);
    EXPECT_FLOAT_EQ(values[prefix + "drive"], 0.6f);
    EXPECT_NEAR(values[prefix + "midfreq"], 4182.5f, 0.01f);
    EXPECT_FLOAT_EQ(values[prefix + "low"], 0.0f);
    EXPECT_FLOAT_EQ(values[prefix + "lpffreq"], 12000.0f);
    EXPECT_FLOAT_EQ(values[prefix + "bypass"], 0.0f);
    reports = plugin.run(block);
    EXPECT_TRUE(reports.empty()) << "after the answer:" << describe(reports);

    // The host's bypass: the plug-in follows and says so once per change.
    for (const bool on : {false, true})
    {
        plugin.setEnabled(on);
        reports = plugin.run(block);
        ASSERT_EQ(reports.size(), 1u) << describe(reports);
        EXPECT_EQ(reports[0].property, prefix + "bypass");
        EXPECT_EQ(reports[0].value, on ? 0.0f : 1.0f);
        for (int i = 0; i < 20; ++i)
        {
            reports = plugin.run(block);
            ASSERT_TRUE(reports.empty()) << "block " << i << " after the port went " << (on ? "on" : "off")
                                         << ":" << describe(reports);
        }
    }

    // The plug-in's own bypass off (as the page's lever does, here through the
    // host's message) holds while the port stays on.
    plugin.sendSet(prefix + "bypass", 1.0f);
    plugin.run(block);
    for (int i = 0; i < 20; ++i)
    {
        reports = plugin.run(block);
        ASSERT_TRUE(reports.empty()) << "block " << i << " after the bypass went off:" << describe(reports);
    }
    plugin.sendGet();
    EXPECT_FLOAT_EQ(byProperty(plugin.run(block))[prefix + "bypass"], 1.0f) << "the bypass did not hold";
}

} // namespace
} // namespace vemo::e2e
