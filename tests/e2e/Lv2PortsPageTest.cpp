// The page and an LV2 host's ports, both ways, in the plug-in's window as the
// framework's LV2 hosting shows it (through the plug-in's LV2 UI, with the
// instance at hand) while audio runs: a drag on the page reaches the host's
// port and stays (no block undoes it from a port that has not caught up, no
// echo comes back), and the host's own edits reach the page, each once.

#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace vemo::e2e
{
namespace
{

class Lv2PortsPage : public EditorFixture
{
  protected:
    std::vector<juce::File> pageFolders() const override
    {
        const juce::File ui(AMBREL_UI_DIR);
        return {juce::File(AMBREL_LV2_PORTS_TEST_PAGE), ui, ui.getChildFile("vemo"), ui.getChildFile("juce")};
    }

    // The host's values at the end (--print): host id -> normalised value.
    std::map<juce::String, double> hostValues() const
    {
        std::map<juce::String, double> values;
        const auto text = juce::String(out());
        const auto list = juce::JSON::parse(text.fromFirstOccurrenceOf("\n[", true, false).trim());
        if (const auto* entries = list.getArray())
            for (const auto& entry : *entries)
                values[entry["id"].toString()] = static_cast<double>(entry["normalised"]);
        return values;
    }
};

TEST_F(Lv2PortsPage, PageEditsReachTheHostsPortsAndTheHostsEditsReachThePage)
{
    const auto log = logFile().getFullPathName().toStdString();
    auto host = startHost({"--seconds", "60", "--watch", log, "--until", "E2E done", "--react",
                           "E2E host-ready|mid=6", "--react", "E2E host-ready|hpf=1", "--play", "--print"},
                          {}, true, lv2());
    ASSERT_TRUE(host->started());
    ASSERT_EQ(host->wait(120s), 0) << err();

    const PageReport report(logFile());
    ASSERT_TRUE(report.has(1, "done")) << report.allText;
    EXPECT_FALSE(report.has(1, "error")) << report.get(1, "error").toString();

    const auto seen = report.get(1, "seen");
    EXPECT_NEAR(static_cast<double>(seen["low"]), 7.25, 1e-4) << juce::JSON::toString(seen);
    EXPECT_EQ(seen["lowSeen"].size(), 0) << "the page's edit came back: " << juce::JSON::toString(seen);
    EXPECT_NEAR(static_cast<double>(seen["mid"]), 6.0, 1e-4) << juce::JSON::toString(seen);
    EXPECT_EQ(seen["midSeen"].size(), 1) << juce::JSON::toString(seen);
    EXPECT_TRUE(static_cast<bool>(seen["hpf"])) << juce::JSON::toString(seen);
    EXPECT_EQ(seen["hpfSeen"].size(), 1) << juce::JSON::toString(seen);

    // The host's ports hold the page's edit and its own.
    const auto values = hostValues();
    ASSERT_EQ(values.count("sym:low"), 1u) << out();
    EXPECT_NEAR(values.at("sym:low"), (7.25 + 18.0) / 36.0, 1e-5);
    EXPECT_NEAR(values.at("sym:mid"), (6.0 + 18.0) / 36.0, 1e-5);
    EXPECT_EQ(values.at("sym:hpf"), 1.0);
}

} // namespace
} // namespace vemo::e2e
