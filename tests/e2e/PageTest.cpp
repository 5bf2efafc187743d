// The page a producer uses, in the plug-in's window under a private X server:
// the page runtime against the real processor (a runtime test page served
// through VEMO_UI_URL), and the embedded control page itself, started,
// measured from its start-up log line and photographed at three sizes.

#include "support/EditorFixture.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <iostream>

namespace vemo::e2e
{
namespace
{

class RuntimeInPluginTest : public EditorFixture
{
  protected:
    std::vector<juce::File> pageFolders() const override
    {
        // Served by file name: the test page first, then the page's own
        // modules and the framework's bridge beside them.
        const juce::File ui(AMBREL_UI_DIR);
        return {juce::File(AMBREL_RUNTIME_TEST_PAGE), ui, ui.getChildFile("vemo"), ui.getChildFile("juce")};
    }
};

TEST_F(RuntimeInPluginTest, SeesTheProcessorAndItsHistoryAndLeavesTheImitationInert)
{
    const auto log = logFile().getFullPathName().toStdString();
    auto host = startHost({"--seconds", "60", "--watch", log, "--until", "E2E done", "--react",
                           "E2E host-ready|mid=6", "--react", "E2E host-ready|bypass=on", "--print"});
    ASSERT_TRUE(host->started());
    ASSERT_EQ(host->wait(90s), 0) << err();

    const PageReport report(logFile());
    ASSERT_TRUE(report.has(1, "done")) << report.allText;
    EXPECT_FALSE(report.has(1, "error")) << report.get(1, "error").toString();
    EXPECT_FALSE(report.allText.contains(" error: ")) << report.allText;

    // The framework's bridge, untouched by the browser-only backend.
    EXPECT_EQ(juce::JSON::toString(report.get(1, "imitation")["sliders"], true),
              R"(["low", "mid", "midfreq", "high", "drive", "mix", "hpffreq", "lpffreq", "output"])");
    EXPECT_EQ(static_cast<int>(report.get(1, "imitation")["functions"]), 16);

    // The parameter objects see the processor's ranges, texts and defaults.
    struct Expected
    {
        const char* id;
        const char* kind;
        double start, end;
        const char* label;
        const char* name;
        double value;
        const char* text;
    };
    const Expected table[] = {
        {"low", "slider", -18, 18, "dB", "Low Gain", 0, "0.0 dB"},
        {"midfreq", "slider", 100, 10000, "Hz", "Mid Frequency", 1000, "1.00 kHz"},
        {"drive", "slider", 0, 1, "%", "Drive", 0.25, "25%"},
        {"hpffreq", "slider", 20, 500, "Hz", "High-Pass Frequency", 80, "80 Hz"},
        {"lpffreq", "slider", 2000, 20000, "Hz", "Low-Pass Frequency", 12000, "12.0 kHz"},
        {"output", "slider", -12, 12, "dB", "Output", 0, "0.0 dB"},
        {"hpf", "toggle", 0, 0, "", "High-Pass", 0, "Off"},
        {"mode", "choice", 0, 0, "", "Drive Mode", 0, "Tape"},
    };
    const auto params = report.get(1, "params");
    for (const auto& e : table)
    {
        SCOPED_TRACE(e.id);
        const auto p = params[e.id];
        EXPECT_EQ(p["kind"].toString(), e.kind);
        EXPECT_EQ(p["props"]["name"].toString(), e.name);
        EXPECT_EQ(p["text"].toString(), e.text);
        // Values cross the bridge in single precision.
        EXPECT_NEAR(static_cast<double>(p["value"]), e.value, 1e-6 * std::max(1.0, e.value));
        if (juce::String(e.kind) == "slider")
        {
            EXPECT_NEAR(static_cast<double>(p["props"]["start"]), e.start, 1e-4);
            EXPECT_NEAR(static_cast<double>(p["props"]["end"]), e.end, 1e-4);
            EXPECT_EQ(p["props"]["label"].toString(), e.label);
            // The page's taper puts the default where the processor's own
            // mapping has it.
            EXPECT_NEAR(static_cast<double>(p["norm"]), static_cast<double>(p["defaultNorm"]), 1e-4);
        }
    }
    EXPECT_EQ(params["mode"]["props"]["choices"].size(), 3);

    // One gesture is one undo step, and not a preset step.
    const auto gesture = report.get(1, "gesture");
    EXPECT_NEAR(static_cast<double>(gesture["during"]), 0.8, 1e-4);
    EXPECT_NEAR(static_cast<double>(gesture["undone"]), static_cast<double>(gesture["before"]), 1e-4);
    EXPECT_NEAR(static_cast<double>(gesture["redone"]), 0.8, 1e-4);
    EXPECT_EQ(static_cast<int>(gesture["serialAfter"]), static_cast<int>(gesture["serialBefore"]));
    EXPECT_EQ(gesture["aria"].toString(), "80");

    // Changes made by the host reach the page's listeners.
    const auto fromHost = report.get(1, "host");
    EXPECT_NEAR(static_cast<double>(fromHost["mid"]), 6.0, 1e-3) << juce::JSON::toString(fromHost);
    EXPECT_TRUE(static_cast<bool>(fromHost["bypass"])) << juce::JSON::toString(fromHost);

    // Only the editor's own levels: thirty a second, not the imitation's on
    // top (sixty). A busy machine delays the editor's timer (22 a second was
    // seen with every core busy), so only a stall or such a flood fails.
    const auto levels = report.get(1, "levels");
    EXPECT_GE(static_cast<double>(levels["perSecond"]), 5.0);
    EXPECT_LE(static_cast<double>(levels["perSecond"]), 36.0);
    EXPECT_EQ(juce::JSON::toString(levels["keys"], true), R"(["in", "out", "canUndo", "canRedo", "preset"])");
}

// The embedded control page, as a producer opens it.
class ControlPageInPluginTest : public EditorFixture
{
  protected:
    // A host state that only carries the page's settings: the parameters keep
    // their values, the page opens at the given size and drawer position. The
    // plug-in's own blob, wrapped as the framework's VST3 hosting keeps it.
    juce::File stateWithUi(const juce::String& ui)
    {
        juce::XmlElement state("STATE");
        state.setAttribute("version", 1);
        state.setAttribute("ui", ui);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(state, blob);
        juce::XmlElement host("VST3PluginState");
        host.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
        juce::MemoryBlock hostBlob;
        juce::AudioProcessor::copyXmlToBinary(host, hostBlob);
        const auto file = sandbox.file("page.state").getNonexistentSibling();
        file.replaceWithData(hostBlob.getData(), hostBlob.getSize());
        return file;
    }

    // Where a stage point shows in a window of the given size: the stage
    // (1536 × 1132 with a margin of 51) is fitted whole and centred.
    struct ScreenPoint
    {
        int x, y;
    };

    static ScreenPoint onScreen(double x, double y, int width, int height)
    {
        constexpr double viewX = -6, viewY = -43, viewW = 1551, viewH = 1226;
        const double scale = std::min(width / viewW, height / viewH);
        const double offsetX = (width - viewW * scale) / 2 - viewX * scale;
        const double offsetY = (height - viewH * scale) / 2 - viewY * scale;
        return {static_cast<int>(std::lround(offsetX + x * scale)),
                static_cast<int>(std::lround(offsetY + y * scale))};
    }

    double meanDifference(const std::string& a, const std::string& b, const std::string& crop) const
    {
        return juce::String(VirtualDisplay::measure(a,
                                                    {b, "-crop", crop, "+repage", "-compose", "difference",
                                                     "-composite", "-colorspace", "Gray"},
                                                    "%[fx:mean]"))
            .getDoubleValue();
    }
};

TEST_F(ControlPageInPluginTest, StartsCompleteAndOpensItsDrawerAtEverySize)
{
    struct Size
    {
        double factor;
        int width, height;
        const char* name;
    };
    for (const auto& size :
         {Size{0.75, 648, 512, "75"}, Size{1.0, 864, 683, "100"}, Size{1.5, 1296, 1024, "150"}})
    {
        SCOPED_TRACE(size.name);
        logFile().deleteFile();
        const auto state = stateWithUi("{\"size\":" + juce::String(size.factor) + ",\"drawer\":false}");
        auto host =
            startHost({"--seconds", "60", "--state", state.getFullPathName().toStdString()}, {}, false);
        ASSERT_TRUE(host->started());

        // The start-up line: every image, every lit knob, the font and the
        // factory presets.
        juce::String ready;
        host->waitUntil(
            [&]
            {
                ready = logFile()
                            .loadFileAsString()
                            .fromFirstOccurrenceOf(" ready ", false, false)
                            .upToFirstOccurrenceOf("\n", false, false)
                            .trim();
                return ready.isNotEmpty();
            },
            45s);
        ASSERT_TRUE(ready.isNotEmpty()) << logFile().loadFileAsString() << err();
        std::cout << size.name << " %: ready " << ready << "\n";
        const auto field = [&](const char* name)
        {
            return ready.fromFirstOccurrenceOf(juce::String(" ") + name + "=", false, false)
                .upToFirstOccurrenceOf(" ", false, false);
        };
        const auto images = juce::StringArray::fromTokens(field("images"), "/", "");
        const auto lit = juce::StringArray::fromTokens(field("lit"), "/", "");
        ASSERT_EQ(images.size(), 2) << ready;
        EXPECT_EQ(images[0], images[1]) << ready;
        EXPECT_GE(images[1].getIntValue(), 10) << ready;
        ASSERT_EQ(lit.size(), 2) << ready;
        EXPECT_EQ(lit[0], "8") << ready;
        EXPECT_EQ(lit[1], "8") << ready;
        EXPECT_EQ(field("font"), "true") << ready;
        EXPECT_EQ(field("presets"), "25+0") << ready;

        // Let the window settle at the saved size and the page fade in.
        host->waitUntil([] { return false; }, 2500ms);
        const auto closed = scratch.getChildFile(juce::String("page-") + size.name + "-closed.png")
                                .getFullPathName()
                                .toStdString();
        ASSERT_TRUE(display->screenshot(closed, size.width, size.height));

        // Below the marble bar the drawer appears; above it nothing moves.
        const auto drawerTop = onScreen(330, 122 + 800, size.width, size.height);
        const auto drawerBottom = onScreen(1280, 122 + 995, size.width, size.height);
        const auto drawerArea = std::to_string(drawerBottom.x - drawerTop.x) + "x" +
                                std::to_string(drawerBottom.y - drawerTop.y) + "+" +
                                std::to_string(drawerTop.x) + "+" + std::to_string(drawerTop.y);
        const auto crestBottom = onScreen(1400, 122 + 250, size.width, size.height);
        const auto crestArea = std::to_string(crestBottom.x) + "x" + std::to_string(crestBottom.y) + "+0+0";

        // The ADVANCED plaque opens the drawer. A busy machine may take a
        // while to show it, so the screen is looked at until it has changed.
        const auto plaque = onScreen(1210, 706.5 + 122, size.width, size.height);
        ASSERT_TRUE(display->click(plaque.x, plaque.y));
        const auto open = scratch.getChildFile(juce::String("page-") + size.name + "-open.png")
                              .getFullPathName()
                              .toStdString();
        double drawerChange = 0.0;
        for (const auto giveUp = std::chrono::steady_clock::now() + 15s;
             drawerChange <= 0.05 && std::chrono::steady_clock::now() < giveUp;)
        {
            host->waitUntil([] { return false; }, 1500ms);
            ASSERT_TRUE(display->screenshot(open, size.width, size.height));
            drawerChange = meanDifference(closed, open, drawerArea);
        }
        host->killGroup();

        // The window is the size the page asked for: the backdrop fills the
        // margin up to its edges and the unit is drawn inside.
        const auto corner = colourAt(closed, 2, size.height - 3);
        EXPECT_TRUE(near(corner, {28, 28, 28})) << corner[0] << "," << corner[1] << "," << corner[2];
        const auto unit = onScreen(823, 122 + 300, size.width, size.height);
        EXPECT_FALSE(near(colourAt(closed, unit.x, unit.y), {28, 28, 28}));

        EXPECT_GT(drawerChange, 0.05);
        EXPECT_LT(meanDifference(closed, open, crestArea), 0.01);

        if (const char* keep = std::getenv("AMBREL_PAGE_SCREENSHOTS"))
        {
            const juce::File folder(keep);
            folder.createDirectory();
            juce::File(closed).copyFileTo(
                folder.getChildFile(juce::String("plugin-") + size.name + "-closed.png"));
            juce::File(open).copyFileTo(
                folder.getChildFile(juce::String("plugin-") + size.name + "-open.png"));
        }
    }
}

// A window size saved on a larger screen: on a smaller one the window opens
// at the largest size that fits the screen with room for a title bar, read
// by the page from what WebKitGTK reports as the screen's work area.
TEST_F(ControlPageInPluginTest, OpensASavedSizeThatNoLongerFitsAtTheLargestThatDoes)
{
    struct Case
    {
        const char* screen;
        const char* expected; // the window the host shows
    };
    for (const auto& c : {Case{"1600x1200x24", "1296 x 1024"}, Case{"1600x1000x24", "1080 x 854"},
                          Case{"1280x800x24", "864 x 683"}})
    {
        SCOPED_TRACE(c.screen);
        display = std::make_unique<VirtualDisplay>(scratch.getFullPathName().toStdString(), c.screen);
        ASSERT_FALSE(display->name().empty());
        logFile().deleteFile();
        const auto state = stateWithUi(R"({"size":1.5,"drawer":true})");
        // The page asks for its size before it logs that it is ready, and the
        // editor takes the calls in order.
        auto host = startHost({"--seconds", "60", "--state", state.getFullPathName().toStdString(), "--watch",
                               logFile().getFullPathName().toStdString(), "--until", " ready "},
                              {}, false);
        ASSERT_TRUE(host->started());
        ASSERT_EQ(host->wait(90s), 0) << err();
        const auto shown = juce::String(out())
                               .fromFirstOccurrenceOf("opening 1: ", false, false)
                               .upToFirstOccurrenceOf("\n", false, false)
                               .upToFirstOccurrenceOf(",", false, false)
                               .trim();
        EXPECT_EQ(shown, c.expected) << out();
    }
}

} // namespace
} // namespace vemo::e2e
