// What a host sees of the built bundles: identity, buses and layouts,
// latency, tail and MIDI, per format.

#include "support/HostTest.h"

#include <map>

namespace vemo::e2e
{
namespace
{

// What each format's host reports where the formats differ. VST3 carries the
// sub-categories and version from the plug-in's class info; the framework's
// LV2 host reports the LV2 class ("Plugin") and no version, has no notion of
// a tail, and LV2's fixed ports allow exactly the declared stereo/stereo.
// The framework's VST3 wrapper never refuses a host disabling a bus (it then
// runs the processor with all buses enabled), so disabled/stereo is accepted
// there although the processor itself refuses it.
struct FormatView
{
    Format format;
    std::string category;
    std::string version;
    double tailSeconds;
    std::map<std::string, bool> layouts;
};

void PrintTo(const FormatView& view, std::ostream* os)
{
    *os << view.format.name;
}

const std::vector<FormatView>& formatViews()
{
    static const std::vector<FormatView> views{
        {vst3(),
         "Fx|Fx EQ",
         AMBREL_VERSION,
         1.0,
         {{"stereo/stereo", true},
          {"mono/stereo", true},
          {"mono/mono", false},
          {"stereo/mono", false},
          {"disabled/stereo", true},
          {"5.1/5.1", false}}},
        {lv2(),
         "Plugin",
         "",
         0.0,
         {{"stereo/stereo", true},
          {"mono/stereo", false},
          {"mono/mono", false},
          {"stereo/mono", false},
          {"disabled/stereo", false},
          {"5.1/5.1", false}}},
    };
    return views;
}

class PluginInfo
    : public HostTest
    , public ::testing::WithParamInterface<FormatView>
{
};

TEST_P(PluginInfo, IdentityAsTheHostSeesIt)
{
    const auto report = info(GetParam().format);
    EXPECT_EQ(report["format"].toString(), juce::String(GetParam().format.name));
    EXPECT_EQ(report["name"].toString(), "Ambrel");
    EXPECT_EQ(report["instanceName"].toString(), "Ambrel");
    EXPECT_EQ(report["vendor"].toString(), "Vemo Audio");
    EXPECT_EQ(report["version"].toString(), juce::String(GetParam().version));
    EXPECT_EQ(report["category"].toString(), juce::String(GetParam().category));
    EXPECT_FALSE(static_cast<bool>(report["isInstrument"]));
}

TEST_P(PluginInfo, StereoBusesAndTheLayoutsTheyTake)
{
    const auto report = info(GetParam().format);
    for (const auto* direction : {"inputs", "outputs"})
    {
        const auto& buses = report["buses"][direction];
        ASSERT_EQ(buses.size(), 1) << direction;
        EXPECT_EQ(buses[0]["name"].toString(), direction == std::string("inputs") ? "Input" : "Output");
        EXPECT_EQ(buses[0]["layout"].toString(), "stereo") << direction;
        EXPECT_TRUE(static_cast<bool>(buses[0]["enabled"])) << direction;
    }

    std::map<std::string, bool> layouts;
    for (const auto& layout : *report["layouts"].getArray())
        layouts[layout["layout"].toString().toStdString()] = static_cast<bool>(layout["accepted"]);
    EXPECT_EQ(layouts, GetParam().layouts);
}

TEST_P(PluginInfo, LatencyTailAndNoMidiAtEveryRate)
{
    for (const auto* rate : {"44100", "48000", "96000"})
    {
        const auto report = info(GetParam().format, {"--rate", rate});
        EXPECT_EQ(static_cast<double>(report["sampleRate"]), std::stod(rate));
        EXPECT_EQ(static_cast<int>(report["latencySamples"]), 112) << rate;
        EXPECT_EQ(static_cast<double>(report["tailSeconds"]), GetParam().tailSeconds) << rate;
        EXPECT_FALSE(static_cast<bool>(report["acceptsMidi"])) << rate;
        EXPECT_FALSE(static_cast<bool>(report["producesMidi"])) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginInfo, ::testing::ValuesIn(formatViews()),
                         [](const auto& p) { return formatTestName(p.param.format); });

class HostCommandLine : public HostTest
{
};

TEST_F(HostCommandLine, TextReportAndHelp)
{
    const auto text = host({"info", vst3().bundle});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Vemo Audio"), std::string::npos);
    EXPECT_NE(text.out.find("Fx|Fx EQ"), std::string::npos);
    EXPECT_NE(text.out.find("112 samples"), std::string::npos);

    const auto overview = host({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const auto* command : {"info", "render", "state", "exit codes"})
        EXPECT_NE(overview.out.find(command), std::string::npos) << command;

    const auto render = host({"render", "--help"});
    EXPECT_EQ(render.exitCode, 0);
    for (const auto* option : {"--tail", "--generate", "--set", "--state", "--program"})
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
}

// One version, the CMake project's, in the tool and in both bundles' own files.
TEST_F(HostCommandLine, VersionOfTheProject)
{
    const auto version = host({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("ambrel-host ") + AMBREL_VERSION + "\n");

    // The module's and each class's version (the file has trailing commas,
    // which JSON readers refuse, so it is read as text).
    const auto moduleInfo =
        juce::File(vst3().bundle).getChildFile("Contents/Resources/moduleinfo.json").loadFileAsString();
    const auto count = [&moduleInfo](const juce::String& part)
    {
        int found = 0;
        for (int at = moduleInfo.indexOf(part); at >= 0; at = moduleInfo.indexOf(at + 1, part))
            ++found;
        return found;
    };
    const auto versions = count("\"Version\": \"");
    EXPECT_GE(versions, 2) << moduleInfo;
    EXPECT_EQ(count(juce::String("\"Version\": \"") + AMBREL_VERSION + "\""), versions) << moduleInfo;

    const auto description = juce::File(lv2().bundle).getChildFile("dsp.ttl").loadFileAsString();
    EXPECT_TRUE(description.contains(juce::String("doap:revision \"") + AMBREL_VERSION + "\""));
}

} // namespace
} // namespace vemo::e2e
