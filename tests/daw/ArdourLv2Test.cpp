// The built LV2 in a real DAW: Ardour 7, headless through its Lua interpreter
// with the dummy audio backend. The framework gives hosts an LV2 plug-in's
// parameters as properties (patch:Set messages); Ardour 7 shows them as
// property controls. A session gets the plug-in on a track and edits made
// through those controls, the plug-in's own bypass (the page's lever) off
// among them; it is saved, closed and opened again in a new process, where the
// plug-in must hold every value and its bypass, then take the lever on
// through Ardour's control, and follow Ardour's own bypass (the lv2:enabled
// port) off and on. What the plug-in holds is read from its state in the
// session snapshot saved after each step.
//
// Ardour 7.3 only sends property values: it never takes the values the
// plug-in announces (its own property controls are set by Ardour alone, and
// do not keep their value in the session; Ardour 9 catches up with the
// plug-in). So Ardour's view is checked right after the edits, and the
// plug-in's own state everywhere.

#include "support/ChildProcess.h"
#include "support/Sandbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

namespace vemo::e2e
{
namespace
{

const char* const luaInterpreter = "/usr/bin/ardour7-lua";
const char* const ardourLibraries = "/usr/lib/ardour7";
// A session load takes a few seconds; this only guards against a hang.
constexpr auto ardourTimeout = std::chrono::seconds(120);

// The edits made through Ardour, as plain values: Mid Gain +12 dB, Mid
// Frequency 4182.5 Hz, Drive 41.2 %, Drive Mode Sat, and the lever off.
const std::string edits = "mid=12,midfreq=4182.5,drive=0.412,mode=2,bypass=1";
const std::map<juce::String, double> edited{
    {"mid", 12.0}, {"midfreq", 4182.5}, {"drive", 0.412}, {"mode", 2.0}, {"bypass", 1.0}};

struct ArdourRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
    // The "ambrel\t..." lines the script prints, split into fields.
    std::vector<juce::StringArray> lines;

    // Property id -> value as Ardour reported it under the given label.
    std::map<juce::String, double> properties(const juce::String& label) const
    {
        std::map<juce::String, double> result;
        for (const auto& fields : lines)
            if (fields.size() == 4 && fields[1] == label)
                result[fields[2]] = fields[3].getDoubleValue();
        return result;
    }

    bool said(const juce::String& key, const juce::String& value = {}) const
    {
        for (const auto& fields : lines)
            if (fields.size() >= 2 && fields[1] == key && (value.isEmpty() || fields[2] == value))
                return true;
        return false;
    }
};

// The plug-in's processor element in a session file, or nullptr.
const juce::XmlElement* findPluginProcessor(const juce::XmlElement& node)
{
    if (node.hasTagName("Processor") && node.getStringAttribute("type") == "lv2" &&
        node.getStringAttribute("name") == "Ambrel")
        return &node;
    for (const auto* child : node.getChildIterator())
        if (const auto* found = findPluginProcessor(*child))
            return found;
    return nullptr;
}

// The plug-in's own values in a saved session snapshot: Ardour keeps an LV2
// plug-in's state in plugins/ID/stateN/state.ttl (the snapshot names the
// folder; an unchanged state keeps the folder of the save before), where the
// framework stores the plug-in's blob as base64 text. Empty when there is none.
std::map<juce::String, double> pluginValuesIn(const juce::File& snapshot)
{
    std::map<juce::String, double> values;
    const auto session = juce::parseXML(snapshot);
    if (session == nullptr)
        return values;

    const auto* processor = findPluginProcessor(*session);
    if (processor == nullptr || processor->getChildByName("lv2") == nullptr)
        return values;

    const auto stateFile =
        snapshot.getSiblingFile("plugins")
            .getChildFile(processor->getStringAttribute("id"))
            .getChildFile(processor->getChildByName("lv2")->getStringAttribute("state-dir"))
            .getChildFile("state.ttl");
    const auto text = stateFile.loadFileAsString()
                          .fromFirstOccurrenceOf("<urn:vemo-audio:ambrel:StateString>", false, false)
                          .fromFirstOccurrenceOf("\"", false, false)
                          .upToFirstOccurrenceOf("\"", false, false);
    juce::MemoryBlock blob;
    if (text.isEmpty() || !blob.fromBase64Encoding(text))
        return values;

    const auto state =
        juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (state == nullptr)
        return values;
    for (const auto* param : state->getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}

// Each edited value found in `values` (within float precision).
void expectEdits(const std::map<juce::String, double>& values, const std::string& where)
{
    for (const auto& [id, value] : edited)
    {
        if (id == "bypass")
            continue;
        ASSERT_EQ(values.count(id), 1u) << id << " missing " << where;
        EXPECT_NEAR(values.at(id), value, 1.0e-6 * std::max(1.0, std::abs(value))) << id << " " << where;
    }
}

class ArdourLv2 : public ::testing::Test
{
  protected:
    Sandbox sandbox;

    void SetUp() override
    {
        if (!juce::File(luaInterpreter).existsAsFile())
            GTEST_FAIL() << "Ardour 7 is not installed (apt-get install ardour)";

        // Ardour finds LV2 plug-ins in ~/.lv2; the link is the freshly built bundle.
        const auto folder = sandbox.file("home/.lv2");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(
            juce::File(AMBREL_LV2_BUNDLE).createSymbolicLink(folder.getChildFile("Ambrel.lv2"), true));
    }

    ArdourRun session(const std::string& phase) const
    {
        auto env = sandbox.environment();
        env["LD_LIBRARY_PATH"] = ardourLibraries;
        env["AMBREL_SESSION"] = sandbox.file("session").getFullPathName().toStdString();
        env["AMBREL_PHASE"] = phase;
        env["AMBREL_EDITS"] = edits;

        const auto out = sandbox.file(phase + "-out.txt");
        const auto err = sandbox.file(phase + "-err.txt");
        ArdourRun result;
        {
            ChildProcess child({luaInterpreter, AMBREL_LV2_SESSION_SCRIPT}, env,
                               sandbox.root().getFullPathName().toStdString(),
                               out.getFullPathName().toStdString(), err.getFullPathName().toStdString());
            result.exitCode = child.wait(ardourTimeout);
        }
        result.out = out.loadFileAsString().toStdString();
        result.err = err.loadFileAsString().toStdString();
        for (const auto& line : juce::StringArray::fromLines(juce::String(result.out)))
            if (line.startsWith("ambrel\t"))
                result.lines.push_back(juce::StringArray::fromTokens(line, "\t", {}));
        return result;
    }

    std::map<juce::String, double> pluginValues(const juce::String& snapshot) const
    {
        return pluginValuesIn(sandbox.file("session/" + snapshot + ".ardour"));
    }
};

TEST_F(ArdourLv2, EditsMadeInArdourReachThePluginAndItsBypassFollowsTheLeverAndTheHost)
{
    const auto created = session("create");
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
    ASSERT_TRUE(created.said("closed")) << created.out;
    // Ardour's controls hold the edits as made.
    const auto shown = created.properties("created");
    ASSERT_EQ(shown.size(), 14u) << created.out;
    expectEdits(shown, "in Ardour's controls");
    EXPECT_EQ(shown.at("bypass"), 1.0);

    // The plug-in took every edit, and its bypass stayed where Ardour's
    // control put it while the host's port stayed on.
    const auto saved = pluginValues("ambrel");
    ASSERT_EQ(saved.size(), 14u) << "no plug-in state in the saved session";
    expectEdits(saved, "in the plug-in's saved state");
    EXPECT_EQ(saved.at("bypass"), 1.0) << "the plug-in's bypass did not hold";

    const auto reopened = session("reopen");
    ASSERT_EQ(reopened.exitCode, 0) << reopened.out << reopened.err;
    EXPECT_FALSE(reopened.said("error")) << reopened.out;
    EXPECT_TRUE(reopened.said("closed")) << reopened.out;

    // Reopened: the plug-in holds every value and is still off.
    const auto restored = pluginValues("reopened");
    ASSERT_EQ(restored.size(), 14u) << reopened.out;
    expectEdits(restored, "after reopening");
    EXPECT_EQ(restored.at("bypass"), 1.0) << "reopening switched the plug-in on";

    // The lever on through Ardour's control; then Ardour's bypass off and on.
    const std::vector<std::pair<juce::String, double>> steps{
        {"lever-on", 0.0}, {"host-off", 1.0}, {"host-on", 0.0}};
    for (const auto& [snapshot, bypass] : steps)
    {
        const auto values = pluginValues(snapshot);
        ASSERT_EQ(values.count("bypass"), 1u) << snapshot;
        EXPECT_EQ(values.at("bypass"), bypass) << snapshot;
        expectEdits(values, "at " + snapshot.toStdString());
    }
}

} // namespace
} // namespace vemo::e2e
