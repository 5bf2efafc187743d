// The built LV2 in a real DAW: Ardour 7, headless through its Lua interpreter
// with the dummy audio backend. The plug-in's parameters are control ports,
// which Ardour 7 lists as plug-in controls named after the ports. A session
// gets the plug-in on a track, edits made through those controls, automation
// written for one more (played back, never touched), and Ardour's own bypass
// (the lv2:enabled port, which the plug-in's bypass follows) off; it is saved,
// closed and opened again in a new process, where Ardour's controls and the
// plug-in must hold every value and the bypass, a second of playback must
// bring the automated value, and Ardour's bypass on must switch the plug-in
// on. A session saved with 1.0.0 (whose LV2 offered its parameters as
// properties, and whose ports Ardour therefore never saved) must open with
// the plug-in's values. What the plug-in holds is read from its state in the
// session snapshot saved after each step.

#include "support/ChildProcess.h"
#include "support/ParameterTable.h"
#include "support/Sandbox.h"
#include "support/StateText.h"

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

// The edits made through Ardour's controls, as port values (Drive in
// percent): Mid Gain +12 dB, Mid Frequency 4182.5 Hz, Drive 41.2 %, Drive Mode
// Sat; and High Gain automated at -7.5 dB.
const std::string edits = "Mid Gain=12,Mid Frequency=4182.5,Drive=41.2,Drive Mode=2";
const std::string automation = "High Gain=-7.5";
// The same as the plug-in's state holds them (plain values, Drive a fraction).
const std::map<juce::String, double> edited{
    {"mid", 12.0}, {"midfreq", 4182.5}, {"drive", 0.412}, {"mode", 2.0}};
// What 1.0.0's session holds (fixtures/lv2-session-1.0.0, saved by Ardour 7.3
// through 1.0.0's property controls), the plug-in's own bypass on among them.
const std::map<juce::String, double> editedWith100{
    {"mid", 12.0}, {"midfreq", 4182.5}, {"drive", 0.412}, {"mode", 2.0}, {"bypass", 1.0}};

struct ArdourRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
    // The "ambrel\t..." lines the script prints, split into fields.
    std::vector<juce::StringArray> lines;

    // Parameter id -> value of Ardour's controls as reported under the given label.
    std::map<juce::String, double> controls(const juce::String& label) const
    {
        std::map<juce::String, double> result;
        for (const auto& fields : lines)
            if (fields.size() == 4 && fields[1] == label)
                for (const auto& [id, name] : parameterTable)
                    if (fields[2] == juce::String(name))
                        result[id] = fields[3].getDoubleValue();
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
    const auto session = juce::parseXML(snapshot);
    const auto* processor = session != nullptr ? findPluginProcessor(*session) : nullptr;
    if (processor == nullptr || processor->getChildByName("lv2") == nullptr)
        return {};

    const auto stateFile =
        snapshot.getSiblingFile("plugins")
            .getChildFile(processor->getStringAttribute("id"))
            .getChildFile(processor->getChildByName("lv2")->getStringAttribute("state-dir"))
            .getChildFile("state.ttl");
    return parameterValuesIn(stateTextIn(stateFile.loadFileAsString()));
}

// Each expected value found in `values` (within float precision).
void expectValues(const std::map<juce::String, double>& values,
                  const std::map<juce::String, double>& expected, const std::string& where)
{
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ(values.count(id), 1u) << id << " missing " << where;
        EXPECT_NEAR(values.at(id), value, 1.0e-4 * std::max(1.0, std::abs(value))) << id << " " << where;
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
        env["AMBREL_AUTOMATION"] = automation;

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

TEST_F(ArdourLv2, EditsAndAutomationThroughArdoursControlsReachThePluginAndStayAfterReopening)
{
    const auto created = session("create");
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
    ASSERT_TRUE(created.said("closed")) << created.out;
    EXPECT_FALSE(created.said("property")) << "parameters still offered as properties:\n" << created.out;
    // Ardour shows a control for each of the thirteen ports, with the edits.
    const auto shown = created.controls("created");
    ASSERT_EQ(shown.size(), parameterTable.size() - 1) << created.out;
    expectValues(shown, {{"mid", 12.0}, {"midfreq", 4182.5}, {"drive", 41.2}, {"mode", 2.0}, {"high", -7.5}},
                 "in Ardour's controls");

    // The plug-in took every edit; Ardour's bypass switched it off.
    auto withBypass = edited;
    withBypass["bypass"] = 1.0;
    const auto saved = pluginValues("ambrel");
    ASSERT_EQ(saved.size(), parameterTable.size()) << "no plug-in state in the saved session";
    expectValues(saved, withBypass, "in the plug-in's saved state");

    const auto reopened = session("reopen");
    ASSERT_EQ(reopened.exitCode, 0) << reopened.out << reopened.err;
    EXPECT_FALSE(reopened.said("error")) << reopened.out;
    EXPECT_TRUE(reopened.said("closed")) << reopened.out;

    // Reopened: Ardour's controls (ports, which Ardour keeps in the session)
    // and the plug-in hold every value; the plug-in is still off.
    expectValues(reopened.controls("reopened"), {{"mid", 12.0}, {"midfreq", 4182.5}, {"drive", 41.2}},
                 "in Ardour's controls after reopening");
    expectValues(pluginValues("reopened"), withBypass, "after reopening");

    // Played: the automation reached the plug-in through its port.
    auto played = withBypass;
    played["high"] = -7.5;
    expectValues(pluginValues("played"), played, "after playing");

    // Ardour's bypass on again: the plug-in follows.
    played["bypass"] = 0.0;
    expectValues(pluginValues("host-on"), played, "after Ardour's bypass went on");
}

TEST_F(ArdourLv2, ASessionSavedWith100OpensWithThePluginsValues)
{
    // Ardour saved no port values for 1.0.0's LV2 (it had none for the
    // parameters): they open at their defaults, while the plug-in's state
    // holds the values.
    const auto folder = sandbox.file("session");
    ASSERT_TRUE(juce::File(AMBREL_LV2_SESSION_100).copyDirectoryTo(folder));
    const auto reopened = session("reopen");
    ASSERT_EQ(reopened.exitCode, 0) << reopened.out << reopened.err;
    EXPECT_FALSE(reopened.said("error")) << reopened.out;

    // Ardour's bypass was on all along: the plug-in's own (the page's lever,
    // off in that session) holds.
    expectValues(pluginValues("reopened"), editedWith100, "after opening");
    expectValues(pluginValues("played"), editedWith100, "after playing");
    expectValues(pluginValues("host-on"), editedWith100, "at the end");
}

} // namespace
} // namespace vemo::e2e
