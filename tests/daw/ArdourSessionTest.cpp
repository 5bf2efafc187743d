// The built VST3 in a real DAW: Ardour 7, headless through its Lua
// interpreter with the dummy audio backend. A session gets the plug-in on a
// track, a factory program and edits made through the host; it is saved,
// closed and opened again in a new process, where every value, the program
// and the preset name must be found as they were; then the plug-in is removed
// and the session closes cleanly. Both Ardour's own view (its parameter
// values, its last preset) and the plug-in's own state inside the session
// file are checked.

#include "support/ChildProcess.h"
#include "support/Sandbox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace vemo::e2e
{
namespace
{

const char* const luaInterpreter = "/usr/bin/ardour7-lua";
const char* const ardourLibraries = "/usr/lib/ardour7";
// A session load takes a few seconds; this only guards against a hang.
constexpr auto ardourTimeout = std::chrono::seconds(120);

// The program chosen and the edits made after it, as Ardour numbers the
// parameters and takes their values for a VST3 (normalised): Low Gain and Mid
// Gain, Drive, Drive Mode (Sat) and Output.
const std::string program = "Deep Canopy";
const std::string edits = "0=0.75,1=0.25,4=0.8,11=1,12=0.25";

struct ArdourRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
    // The "ambrel\t..." lines the script prints, split into fields.
    std::vector<juce::StringArray> lines;

    // Parameter name -> value as Ardour reported it.
    std::map<juce::String, juce::String> parameters() const
    {
        std::map<juce::String, juce::String> result;
        for (const auto& fields : lines)
            if (fields.size() == 5 && fields[1] == "param")
                result[fields[3]] = fields[4];
        return result;
    }

    juce::String field(const juce::String& key) const
    {
        for (const auto& fields : lines)
            if (fields.size() >= 2 && fields[1] == key)
                return fields.size() > 2 ? fields[2] : juce::String{};
        return "(missing)";
    }

    bool said(const juce::String& key) const { return field(key) != "(missing)"; }
};

// The plug-in's own state blob inside a saved session: Ardour keeps the VST3
// state in base64 in the processor's <chunk>; the framework's wrapper holds
// the plug-in's XML-in-binary blob inside it. Empty when there is none.
std::unique_ptr<juce::XmlElement> pluginStateIn(const juce::File& sessionFile)
{
    const auto text = sessionFile.loadFileAsString();
    const auto chunk =
        text.fromFirstOccurrenceOf("<chunk>", false, false).upToFirstOccurrenceOf("</chunk>", false, false);
    juce::MemoryOutputStream decoded;
    if (chunk.isEmpty() || !juce::Base64::convertFromBase64(decoded, chunk))
        return nullptr;

    // The blob starts at the framework's magic number, "VC2!".
    const auto* bytes = static_cast<const char*>(decoded.getData());
    const auto size = static_cast<int>(decoded.getDataSize());
    for (int i = 0; i + 8 < size; ++i)
        if (std::memcmp(bytes + i, "VC2!", 4) == 0)
            return juce::AudioProcessor::getXmlFromBinary(bytes + i, size - i);
    return nullptr;
}

std::map<juce::String, juce::String> stateValues(const juce::XmlElement& state)
{
    std::map<juce::String, juce::String> values;
    for (const auto* param : state.getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id")] = param->getStringAttribute("value");
    return values;
}

class ArdourSession : public ::testing::Test
{
  protected:
    Sandbox sandbox;

    void SetUp() override
    {
        if (!juce::File(luaInterpreter).existsAsFile())
            GTEST_FAIL() << "Ardour 7 is not installed (apt-get install ardour)";

        // Ardour finds VST3 plug-ins in ~/.vst3; the link is the freshly built bundle.
        const auto folder = sandbox.file("home/.vst3");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(
            juce::File(AMBREL_VST3_BUNDLE).createSymbolicLink(folder.getChildFile("Ambrel.vst3"), true));
    }

    std::map<std::string, std::string> environment(const std::string& phase) const
    {
        auto env = sandbox.environment();
        env["LD_LIBRARY_PATH"] = ardourLibraries;
        env["AMBREL_SESSION"] = sandbox.file("session").getFullPathName().toStdString();
        env["AMBREL_PHASE"] = phase;
        env["AMBREL_PROGRAM"] = program;
        env["AMBREL_EDITS"] = edits;
        return env;
    }

    ArdourRun run(const std::vector<std::string>& argv, const std::string& phase) const
    {
        const auto out = sandbox.file(phase + "-out.txt");
        const auto err = sandbox.file(phase + "-err.txt");
        ArdourRun result;
        {
            ChildProcess child(argv, environment(phase), sandbox.root().getFullPathName().toStdString(),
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

    // Ardour instantiates only a VST3 its scanner has cached.
    void scan() const
    {
        const auto bundle = sandbox.file("home/.vst3/Ambrel.vst3").getFullPathName().toStdString();
        const auto result =
            run({std::string(ardourLibraries) + "/ardour-vst3-scanner", "-f", bundle}, "scan");
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }

    ArdourRun session(const std::string& phase) const
    {
        return run({luaInterpreter, AMBREL_SESSION_SCRIPT}, phase);
    }
};

TEST_F(ArdourSession, SavedAndReopenedSessionKeepsEveryValueTheProgramAndThePresetName)
{
    scan();

    // The first session after a new scan may only register the plug-in (on a
    // busy machine the second one too, seen once right after a rebuild).
    auto created = session("create");
    for (int attempt = 1; attempt < 3 && created.field("error") == "no plug-in"; ++attempt)
    {
        sandbox.file("session").deleteRecursively();
        created = session("create");
    }
    ASSERT_EQ(created.exitCode, 0) << created.out << created.err;
    ASSERT_TRUE(created.said("closed")) << created.out;
    EXPECT_EQ(created.field("preset"), juce::String(program));
    const auto before = created.parameters();
    ASSERT_EQ(before.size(), 14u) << created.out;
    // The edits reached Ardour's controls as made.
    EXPECT_EQ(before.at("Low Gain"), "0.75");
    EXPECT_EQ(before.at("Drive Mode"), "1");

    const auto sessionFile = sandbox.file("session/ambrel.ardour");
    const auto saved = pluginStateIn(sessionFile);
    ASSERT_NE(saved, nullptr) << "no plug-in state in " << sessionFile.getFullPathName();
    EXPECT_EQ(saved->getStringAttribute("presetKind"), "factory");
    EXPECT_EQ(saved->getStringAttribute("presetName"), juce::String(program));
    // The plug-in took the program and the edits: Low Gain +9 dB (0.75 of
    // -18..18), Drive Mode Sat, Output -6 dB, the program's Mid Frequency.
    const auto savedValues = stateValues(*saved);
    EXPECT_EQ(savedValues.at("low"), "9.0");
    EXPECT_EQ(savedValues.at("mode"), "2.0");
    EXPECT_EQ(savedValues.at("output"), "-6.0");
    EXPECT_EQ(savedValues.at("midfreq"), "500.0");

    const auto reopened = session("reopen");
    ASSERT_EQ(reopened.exitCode, 0) << reopened.out << reopened.err;
    EXPECT_FALSE(reopened.said("error")) << reopened.out;
    EXPECT_TRUE(reopened.said("closed")) << reopened.out;
    EXPECT_EQ(reopened.field("preset"), juce::String(program));
    const auto after = reopened.parameters();
    for (const auto& [name, value] : before)
        EXPECT_EQ(after.count(name) ? after.at(name) : "(missing)", value) << name;

    // What the plug-in itself holds after the reopening (a snapshot taken
    // before the removal): the same preset identity and values.
    const auto restored = pluginStateIn(sandbox.file("session/reopened.ardour"));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getStringAttribute("presetKind"), "factory");
    EXPECT_EQ(restored->getStringAttribute("presetName"), juce::String(program));
    EXPECT_EQ(stateValues(*restored), savedValues);

    // Removed and saved: the session no longer holds the plug-in.
    EXPECT_FALSE(sessionFile.loadFileAsString().contains("name=\"Ambrel\""));
}

} // namespace
} // namespace vemo::e2e
