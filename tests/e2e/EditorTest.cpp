// The plug-in's window for real: the host tool opens the VST3's editor under a
// private X server; a test page served through VEMO_UI_URL exercises the
// bridge and reports through the UI log, which this test reads.

#include "support/EditorFixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

using EditorTest = EditorFixture;

TEST_F(EditorTest, TestPageCallsEveryFunctionAndTheWindowComesBackInTheSameProcessor)
{
    auto host =
        startHost({"--reopen", "2", "--seconds", "40", "--watch", logFile().getFullPathName().toStdString(),
                   "--until", "E2E done", "--play", "--print"});
    ASSERT_TRUE(host->started());

    // While the first page runs: a picture of the window.
    const bool levelsSeen =
        host->waitUntil([&] { return logFile().loadFileAsString().contains("E2E levels"); }, 60s);
    const auto shot = scratch.getChildFile("editor.png").getFullPathName().toStdString();
    const bool shotTaken = levelsSeen && display->screenshot(shot, 1080, 854);
    const int exitCode = host->wait(90s);
    ASSERT_EQ(exitCode, 0) << err();
    ASSERT_TRUE(levelsSeen) << logFile().loadFileAsString();

    const PageReport report(logFile());
    ASSERT_EQ(report.openings, 2) << report.allText;
    EXPECT_FALSE(report.has(1, "error")) << report.get(1, "error").toString();
    EXPECT_FALSE(report.has(2, "error")) << report.get(2, "error").toString();

    // Relays, one per parameter and kind.
    const auto init = report.get(1, "init");
    EXPECT_EQ(juce::JSON::toString(init["__juce__sliders"], true),
              R"(["low", "mid", "midfreq", "high", "drive", "mix", "hpffreq", "lpffreq", "output"])");
    EXPECT_EQ(juce::JSON::toString(init["__juce__toggles"], true), R"(["hpf", "lpf", "bypass"])");
    EXPECT_EQ(juce::JSON::toString(init["__juce__comboBoxes"], true), R"(["curve", "mode"])");

    const auto defaults = report.get(1, "defaults");
    EXPECT_EQ(keysOf(defaults).size(), 14);
    EXPECT_NEAR(static_cast<double>(defaults["midfreq"]), 0.5, 1e-6);
    EXPECT_NEAR(static_cast<double>(defaults["drive"]), 0.25, 1e-6);

    EXPECT_EQ(report.get(1, "uiBefore").toString(), "");
    EXPECT_EQ(report.get(1, "uiAfter").toString(), R"({"size":1.25})");
    EXPECT_EQ(static_cast<int>(report.get(1, "window")["width"]), 1080);
    EXPECT_EQ(static_cast<int>(report.get(1, "window")["height"]), 854);

    const auto presets = report.get(1, "presets");
    EXPECT_EQ(presets["factory"].size(), 25);
    EXPECT_EQ(presets["version"].toString(), AMBREL_VERSION);
    EXPECT_EQ(report.get(1, "load")["name"].toString(), "Coconut Kick");

    // Preset load, undo and redo: each bumps the serial the levels carry.
    const auto history = report.get(1, "history");
    const int serial = static_cast<int>(history["first"]["preset"]);
    EXPECT_EQ(static_cast<int>(history["afterLoad"]["preset"]), serial + 1);
    EXPECT_EQ(static_cast<int>(history["afterUndo"]["preset"]), serial + 2);
    EXPECT_EQ(static_cast<int>(history["afterRedo"]["preset"]), serial + 3);
    EXPECT_TRUE(static_cast<bool>(history["afterUndo"]["canRedo"]));
    EXPECT_FALSE(static_cast<bool>(history["afterRedo"]["canRedo"]));

    EXPECT_EQ(report.get(1, "save")["saved"].toString(), "MyPreset");
    EXPECT_EQ(report.get(1, "save")["current"]["kind"].toString(), "user");
    EXPECT_EQ(report.get(1, "delete")["user"].size(), 0);
    EXPECT_EQ(report.get(1, "delete")["current"]["name"].toString(), "Default");
    EXPECT_TRUE(report.get(1, "reveal").isVoid());
    EXPECT_TRUE(sandbox.file("home/Music/Vemo Audio/Ambrel/Presets").isDirectory());
    EXPECT_TRUE(report.get(1, "apply").isVoid());
    EXPECT_EQ(report.get(1, "odd")[2].toString(), "7");

    // The drag: one undo step, not a preset step.
    const auto drag = report.get(1, "drag");
    EXPECT_EQ(drag["name"].toString(), "Drive");
    EXPECT_NEAR(static_cast<double>(drag["undone"]), static_cast<double>(drag["before"]), 1e-3);
    EXPECT_NEAR(static_cast<double>(drag["redone"]), 0.8, 1e-3);
    EXPECT_EQ(static_cast<int>(drag["serialAfter"]), static_cast<int>(drag["serialBefore"]));

    // Thirty levels events a second, with the audio's peak. A busy machine
    // delays the message thread's timer (18.5 a second was seen with every
    // core busy), so only a stall or a flood (two timers: 60) fails.
    for (int opening : {1, 2})
    {
        const auto levels = report.get(opening, "levels");
        const double rate = static_cast<double>(levels["count"]) / static_cast<double>(levels["seconds"]);
        std::cout << "opening " << opening << ": " << rate << " levels events per second\n";
        EXPECT_GE(rate, 5.0) << opening;
        EXPECT_LE(rate, 35.0) << opening;
        EXPECT_EQ(juce::JSON::toString(levels["keys"], true),
                  R"(["in", "out", "canUndo", "canRedo", "preset"])");
        EXPECT_NEAR(static_cast<double>(levels["maxIn"]), 0.5, 0.01);
        EXPECT_GT(static_cast<double>(levels["maxOut"]), 0.1);
    }

    // The second window on the same processor: the page came back and sees
    // what the first one stored.
    EXPECT_EQ(report.get(2, "uiBefore").toString(), R"({"size":1.25})");

    // The host's view of the parameters at the end: the page's values arrived.
    const auto parameters = juce::JSON::parse(juce::String(out()).fromFirstOccurrenceOf("[", true, false));
    ASSERT_TRUE(parameters.isArray()) << out();
    std::map<juce::String, juce::String> texts;
    for (const auto& p : *parameters.getArray())
        texts[p["name"].toString()] = p["text"].toString();
    EXPECT_EQ(texts["Drive Mode"], "Sat");
    EXPECT_TRUE(texts["Low Gain"].startsWith("3")) << texts["Low Gain"];
    EXPECT_TRUE(texts["Drive"].startsWith("80")) << texts["Drive"];
    // The factory preset the page loaded is the host's program.
    EXPECT_EQ(texts["Program"], "Coconut Kick");

    EXPECT_EQ(err().find("Sanitizer"), std::string::npos) << err();
    EXPECT_EQ(err().find("Leaked objects"), std::string::npos) << err();

    // The picture shows the page.
    ASSERT_TRUE(shotTaken);
    EXPECT_TRUE(near(colourAt(shot, 540, 800), pageColour));
    if (const char* keep = std::getenv("AMBREL_EDITOR_SCREENSHOT"))
        juce::File(shot).copyFileTo(juce::File(keep));
}

// A producer opens and closes the window over and over in one session: the
// host must survive it, and memory must settle. The test page resizes the
// window on every opening, which is what used to crash the framework's
// XEmbed hosting when a window closed right after a resize.
TEST_F(EditorTest, OpeningAndClosingFiftyTimesNeitherCrashesNorGrowsMemory)
{
    constexpr int openings = 50;
    auto host = startHost({"--reopen", std::to_string(openings), "--seconds", "1", "--rss"});
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(openingsKeepComingUntilTheEnd(*host));
    ASSERT_EQ(host->wait(60s), 0) << err();

    std::vector<long> resident;
    for (const auto& line : juce::StringArray::fromLines(juce::String(out())))
        if (line.contains("resident"))
            resident.push_back(line.fromLastOccurrenceOf("resident ", false, false).getLargeIntValue());
    ASSERT_EQ(resident.size(), static_cast<size_t>(openings)) << out();

    // After the first ten openings (caches, fonts, the web engine's first
    // start) the remaining forty may add little: a leak of even one editor or
    // page per opening would be megabytes.
    const long settled = resident[9];
    const long last = resident.back();
    std::cout << "resident after opening 1: " << resident.front() << " KiB, 10: " << settled << " KiB, "
              << openings << ": " << last << " KiB\n";
    EXPECT_LT(last - settled, 4096) << "KiB grown over openings 10 to " << openings;
}

TEST_F(EditorTest, WorksWithTheRuntimeLibrariesAlone)
{
    if (!canHideLibraries())
        GTEST_SKIP() << "hiding libraries needs root and unshare";
    // The names only the -dev packages install.
    auto host = startHost(
        {"--seconds", "40", "--watch", logFile().getFullPathName().toStdString(), "--until", "E2E done"},
        {"libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libsoup-3.0.so", "libgtk-3.so",
         "libglib-2.0.so"});
    ASSERT_TRUE(host->started());
    ASSERT_EQ(host->wait(90s), 0) << err();
    const PageReport report(logFile());
    EXPECT_EQ(report.openings, 1) << report.allText << err();
    EXPECT_EQ(report.get(1, "presets")["factory"].size(), 25);
}

TEST_F(EditorTest, MissingWebEngineSaysWhatToInstall)
{
    if (!canHideLibraries())
        GTEST_SKIP() << "hiding libraries needs root and unshare";
    // The window stays open until the test has seen it, however busy the
    // machine: the host closes it once the stop file says so.
    const auto stop = scratch.getChildFile("stop.txt");
    ASSERT_TRUE(stop.replaceWithText(""));
    auto host =
        startHost({"--seconds", "90", "--watch", stop.getFullPathName().toStdString(), "--until", "stop"},
                  {"libwebkit2gtk-4.*", "libjavascriptcoregtk-4.*"}, false);
    ASSERT_TRUE(host->started());
    const auto shot = scratch.getChildFile("missing.png").getFullPathName().toStdString();
    // The share of light pixels inside the panel: its text.
    const auto lightShare = [&]
    {
        return juce::String(VirtualDisplay::measure(shot,
                                                    {"-crop", "784x603+40+40", "+repage", "-colorspace",
                                                     "Gray", "-threshold", "60%"},
                                                    "%[fx:mean]"))
            .getDoubleValue();
    };
    // The window shows at once (there is no page to wait for), but when is up
    // to the machine's load: look until the panel and its text are there.
    const bool shown = host->waitUntil(
        [&]
        {
            return display->screenshot(shot, 864, 683) && near(colourAt(shot, 20, 20), messageColour) &&
                   lightShare() > 0.002;
        },
        60s);
    ASSERT_TRUE(stop.replaceWithText("stop\n"));
    ASSERT_EQ(host->wait(60s), 0) << err();

    // The message panel, not a blank white area; its text is light.
    EXPECT_TRUE(shown) << "no message panel with text on screen";
    EXPECT_TRUE(near(colourAt(shot, 20, 20), messageColour));
    const auto light = lightShare();
    EXPECT_GT(light, 0.002); // text
    EXPECT_LT(light, 0.2);   // on a dark panel
    EXPECT_FALSE(logFile().exists());
    if (const char* keep = std::getenv("AMBREL_EDITOR_MISSING_SCREENSHOT"))
        juce::File(shot).copyFileTo(juce::File(keep));
}

} // namespace
} // namespace vemo::e2e
