#include "support/ArdourFixture.h"

#include "support/Leftovers.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>

namespace vemo::e2e
{

using namespace std::chrono_literals;

namespace
{

const char* const ardourGui = "/usr/bin/ardour";
const char* const luaInterpreter = "/usr/bin/ardour7-lua";
const char* const ardourLibraries = "/usr/lib/ardour7";

// The dummy backend's device: what it generates on its capture ports.
const std::string noiseDevice = "Uniform White Noise";

// Colours of Ardour 7's default theme (dark): a plug-in's entry before the
// fader in a processor box, the same entry selected, and the lit play button.
const std::string entryColour = "srgb(102,48,48)";
const std::string selectedEntryColour = "srgb(128,84,85)";
const std::string playingColour = "srgb(52,175,65)";
// The mini-timeline in the transport bar of the maximised main window.
constexpr ScreenBox miniTimeline{985, 50, 430, 50};

// Ardour's user configuration: the dummy backend shown and chosen with the
// session's device, so that the engine starts by itself and no Audio/MIDI
// setup dialog appears; software monitoring, so the track passes its input.
std::string ardourConfig()
{
    const auto now = std::to_string(std::time(nullptr));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Ardour>\n"
           "  <Config>\n"
           "    <Option name=\"try-autostart-engine\" value=\"1\"/>\n"
           "    <Option name=\"hide-dummy-backend\" value=\"0\"/>\n"
           "    <Option name=\"monitoring-model\" value=\"SoftwareMonitoring\"/>\n"
           "  </Config>\n"
           "  <Extra>\n"
           "    <AudioMIDISetup>\n"
           "      <EngineStates>\n"
           "        <State backend=\"None (Dummy)\" driver=\"Normal Speed\" device=\"" +
           noiseDevice +
           "\" input-device=\"\" output-device=\"\" sample-rate=\"48000\" buffer-size=\"1024\" "
           "n-periods=\"0\" input-latency=\"0\" output-latency=\"0\" lm-input=\"\" lm-output=\"\" "
           "active=\"1\" use-buffered-io=\"0\" midi-option=\"No MIDI I/O\" lru=\"" +
           now +
           "\">\n"
           "          <MIDIDevices/>\n"
           "        </State>\n"
           "      </EngineStates>\n"
           "    </AudioMIDISetup>\n"
           "  </Extra>\n"
           "</Ardour>\n";
}

// What Ardour keeps of its own in the user's folders: its configuration and
// cache, GTK's list of recent files, and dconf's folder in the runtime folder.
const char* const ardourEntries[] = {"home/.config/ardour7", "home/.cache/ardour7",
                                     "home/.local/share/recently-used.xbel", "tmp/dconf"};

} // namespace

const std::vector<DawFormat>& dawFormats()
{
    static const std::vector<DawFormat> formats{
        {"VST3", ".vst3", "Ambrel.vst3", AMBREL_VST3_BUNDLE},
        {"LV2", ".lv2", "Ambrel.lv2", AMBREL_LV2_BUNDLE},
    };
    return formats;
}

void PrintTo(const DawFormat& format, std::ostream* out)
{
    *out << format.name;
}

std::string dawFormatName(const ::testing::TestParamInfo<DawFormat>& info)
{
    return info.param.name;
}

void ArdourFixture::SetUp()
{
    for (const char* program : {ardourGui, luaInterpreter})
        if (!juce::File(program).existsAsFile())
            GTEST_FAIL() << program << " is missing (AMBREL_DAW_TESTS=1 scripts/bootstrap)";

    // Ardour finds plug-ins in ~/.vst3 and ~/.lv2; the link is the freshly built bundle.
    const auto folder = sandbox.file(juce::String("home/") + GetParam().folder);
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(
        juce::File(GetParam().bundle).createSymbolicLink(folder.getChildFile(GetParam().bundleName), true));
}

void ArdourFixture::TearDown()
{
    if (HasFailure() && desktop != nullptr && desktop->ready())
        keepEvidence();
    // Ardour (and whatever it started in its group) before its display.
    ardour.reset();
    desktop.reset();
}

std::string ArdourFixture::path(const juce::String& name) const
{
    return sandbox.file(name).getFullPathName().toStdString();
}

std::map<std::string, std::string> ArdourFixture::environment() const
{
    auto env = sandbox.environment();
    env["AMBREL_SESSION"] = path("session");
    env["AMBREL_DEVICE"] = noiseDevice;
    env["AMBREL_FORMAT"] = GetParam().name;
    if (desktop != nullptr)
        env["DISPLAY"] = desktop->display();
    return env;
}

std::pair<int, std::string> ArdourFixture::runTool(const std::vector<std::string>& argv,
                                                   const std::string& name) const
{
    auto env = environment();
    env["LD_LIBRARY_PATH"] = ardourLibraries;
    int status = -1;
    {
        ChildProcess child(argv, env, path(""), path(name + "-out.txt"), path(name + "-err.txt"));
        status = child.wait(120s);
    }
    return {status, (sandbox.file(name + "-out.txt").loadFileAsString() + "\n" +
                     sandbox.file(name + "-err.txt").loadFileAsString())
                        .toStdString()};
}

std::string ArdourFixture::ardourErr() const
{
    return sandbox.file("ardour-err.txt").loadFileAsString().toStdString();
}

int ArdourFixture::xErrors() const
{
    return juce::String(ardourErr()).contains("X Window System error") ? 1 : 0;
}

int ArdourFixture::readyLines() const
{
    const auto log = sandbox.file("home/.local/state/Ambrel/ui.log");
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines(log.loadFileAsString()))
        if (line.contains(" ready "))
            ++count;
    return count;
}

std::optional<DesktopWindow> ArdourFixture::awaitWindow(const std::string& titlePart,
                                                        std::chrono::milliseconds timeout) const
{
    std::optional<DesktopWindow> found;
    waitFor(
        [&]
        {
            found = desktop->window(titlePart);
            return found.has_value();
        },
        timeout);
    return found;
}

bool ArdourFixture::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const
{
    return ardour->waitUntil(predicate, timeout) && ardour->running();
}

std::string ArdourFixture::state() const
{
    std::string text =
        "\nArdour " + std::string(ardour != nullptr && ardour->running() ? "running" : "ended");
    if (desktop != nullptr)
        for (const auto& window : desktop->windows())
            text += "\nwindow \"" + window.title + "\"";
    const auto err = juce::String(ardourErr());
    text += "\nArdour's stderr (end):\n" + err.substring(std::max(0, err.length() - 3000)).toStdString();
    return text;
}

void ArdourFixture::keepEvidence() const
{
    const char* folderName = std::getenv("AMBREL_ARDOUR_EVIDENCE");
    const auto folder =
        folderName != nullptr ? juce::File(folderName) : juce::File::getCurrentWorkingDirectory();
    folder.createDirectory();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name =
        juce::File::createLegalFileName(juce::String(test->test_suite_name()) + "." + test->name())
            .replaceCharacter('/', '-');
    const auto shot = folder.getChildFile(name + "-failure.png");
    const auto err = folder.getChildFile(name + "-stderr.txt");
    desktop->screenshot(shot.getFullPathName().toStdString());
    sandbox.file("ardour-err.txt").copyFileTo(err);
    std::cout << "kept " << shot.getFullPathName() << " and " << err.getFullPathName() << "\n";
}

std::optional<ScreenBox> ArdourFixture::screenFind(const std::string& colour, int fuzz,
                                                   const ScreenBox& region) const
{
    const auto shot = path("screen.png");
    if (!desktop->screenshot(shot))
        return std::nullopt;
    return Desktop::findColour(shot, colour, fuzz, region);
}

std::optional<ScreenBox> ArdourFixture::findEntry() const
{
    const ScreenBox region{0, 100, 1000, 900};
    for (const auto& colour : {entryColour, selectedEntryColour})
        if (const auto box = screenFind(colour, 4, region))
            if (box->width > 40 && box->width < 400 && box->height > 8 && box->height < 40)
                return box;
    return std::nullopt;
}

bool ArdourFixture::rolling() const
{
    const auto lit = screenFind(playingColour, 15, {0, 30, 700, 80});
    if (lit.has_value() && lit->width >= 8 && lit->height >= 8)
        return true;
    // Where a plug-in's window covers the play button, the mini-timeline at
    // the right of the transport bar tells: its ruler moves while the
    // transport rolls (a bar, 2 s, is some 7 pixels).
    const auto before = path("timeline-before.png");
    const auto now = path("timeline-now.png");
    if (!desktop->screenshot(before))
        return false;
    const auto moved = [&]
    {
        return desktop->screenshot(now) &&
               Desktop::differingShare(before, miniTimeline, now, miniTimeline) > 0.001;
    };
    return ardour->waitUntil(moved, 4s);
}

bool ArdourFixture::menuShown() const
{
    return untitledWindows() > 0;
}

int ArdourFixture::untitledWindows() const
{
    const auto boxes = desktop->visibleWindowsNamed("^Ardour$");
    return static_cast<int>(std::count_if(
        boxes.begin(), boxes.end(), [](const ScreenBox& box) { return box.width > 50 && box.height > 50; }));
}

bool ArdourFixture::pluginWindowShown() const
{
    return desktop->window(pluginWindowTitle).has_value();
}

void ArdourFixture::prepareSession(const char* script)
{
    // Ardour instantiates only a VST3 its scanner has cached.
    if (isVst3())
    {
        const auto scan = runTool(
            {std::string(ardourLibraries) + "/ardour-vst3-scanner", "-f", path("home/.vst3/Ambrel.vst3")},
            "scan");
        ASSERT_EQ(scan.first, 0) << scan.second;
    }

    // The first session after a new scan may only register the plug-in.
    auto made = runTool({luaInterpreter, script}, "session");
    for (int attempt = 1; attempt < 3 && juce::String(made.second).contains("ambrel\terror\tno plug-in");
         ++attempt)
    {
        sandbox.file("session").deleteRecursively();
        made = runTool({luaInterpreter, script}, "session");
    }
    ASSERT_EQ(made.first, 0) << made.second;
    ASSERT_TRUE(juce::String(made.second).contains("ambrel\tclosed")) << made.second;
    // The track takes the backend's generated signal.
    const auto session = sandbox.file("session/ambrel.ardour").loadFileAsString();
    ASSERT_TRUE(session.contains("name=\"Noise/audio_in 1\"") &&
                session.contains("<Connection other=\"system:capture_1\"/>"))
        << "the track's input is not connected to the backend";

    const auto config = sandbox.file("home/.config/ardour7");
    ASSERT_TRUE(config.createDirectory());
    // Ardour has been run here before: no first-run wizard.
    ASSERT_TRUE(config.getChildFile(".a7").create());
    ASSERT_TRUE(config.getChildFile("config").replaceWithText(ardourConfig()));
}

void ArdourFixture::startArdour()
{
    if (desktop == nullptr)
        desktop = std::make_unique<Desktop>(path(""), "1600x1000x24");
    ASSERT_TRUE(desktop->ready()) << desktop->problem() << " (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
    // No splash, no announcements fetched from the network.
    ardour = std::make_unique<ChildProcess>(
        std::vector<std::string>{ardourGui, "-n", "-a", path("session/ambrel.ardour")}, environment(),
        path(""), path("ardour-out.txt"), path("ardour-err.txt"));
    ASSERT_TRUE(ardour->started());

    // Loading the session and the plug-in takes seconds; the limit guards a hang.
    const auto main = awaitWindow(mainWindowTitle, 180s);
    ASSERT_TRUE(main.has_value()) << "no main window" << state();
    ASSERT_TRUE(desktop->maximise(*main));
    ASSERT_TRUE(desktop->activate(*main));
    ASSERT_TRUE(waitFor(
        [&]
        {
            const auto now = desktop->window(mainWindowTitle);
            return now.has_value() && now->box.width == 1600;
        },
        30s))
        << "the main window was not maximised" << state();
}

void ArdourFixture::showMixer(ScreenBox& entry)
{
    // Ardour may still be busy with the session when its window first shows
    // and miss the key; it is pressed again while no mixer has appeared (it
    // switches between the editor and the mixer).
    std::optional<ScreenBox> found;
    const auto entrySettled = [&]
    {
        const auto before = found;
        found = findEntry();
        return found.has_value() && before.has_value() && found->x == before->x && found->y == before->y;
    };
    bool mixer = false;
    for (int attempt = 0; attempt < 4 && !mixer && ardour->running(); ++attempt)
    {
        ASSERT_TRUE(desktop->key("alt+m"));
        mixer = waitFor(entrySettled, 15s);
    }
    ASSERT_TRUE(mixer) << "no plug-in entry in the mixer" << state();
    entry = *found;
}

void ArdourFixture::startTransport()
{
    // Pressed again only while the play button is not lit (space also stops).
    bool playing = false;
    for (int attempt = 0; attempt < 3 && !playing && ardour->running(); ++attempt)
    {
        ASSERT_TRUE(desktop->key("space"));
        playing = waitFor([&] { return rolling(); }, 10s);
    }
    ASSERT_TRUE(playing) << "the transport did not start" << state();
}

void ArdourFixture::openGenericControls(const ScreenBox& entry, DesktopWindow& window)
{
    // The context menu opens under the pointer with its first item,
    // "Presets", selected; the third is "Edit with generic controls...".
    ASSERT_TRUE(desktop->click(entry.centreX(), entry.centreY(), 3));
    ASSERT_TRUE(waitFor([&] { return menuShown(); }, 20s)) << "no context menu" << state();
    for (const char* key : {"Down", "Down", "Return"})
        ASSERT_TRUE(desktop->key(key));
    const auto found = awaitWindow(pluginWindowTitle, 30s);
    ASSERT_TRUE(found.has_value()) << "no generic controls window" << state();
    EXPECT_LT(found->box.height, pageHeight) << "not the generic controls";
    window = *found;
}

void ArdourFixture::openPluginWindow(const ScreenBox& entry, DesktopWindow& window, bool waitForPage)
{
    const auto readyBefore = readyLines();
    // A busy machine may take a double-click for two clicks: once more
    // while no window has come.
    std::optional<DesktopWindow> found;
    for (int attempt = 0; attempt < 3 && !found.has_value() && ardour->running(); ++attempt)
    {
        ASSERT_TRUE(desktop->click(entry.centreX(), entry.centreY(), 1, 2));
        found = awaitWindow(pluginWindowTitle, 30s);
    }
    ASSERT_TRUE(found.has_value()) << "no plug-in window" << state();
    window = *found;
    if (waitForPage)
    {
        ASSERT_TRUE(waitFor([&] { return readyLines() > readyBefore; }, 60s))
            << "the page did not start in the plug-in's window" << state();
    }
}

void ArdourFixture::closePluginWindow(const DesktopWindow& window)
{
    ASSERT_TRUE(desktop->close(window));
    ASSERT_TRUE(waitFor([&] { return !desktop->window(pluginWindowTitle).has_value(); }, 30s))
        << "the window did not close" << state();
}

void ArdourFixture::saveSession()
{
    // Ardour writes a temporary file and renames it over the session: a new
    // file each time, told apart by its time to the nanosecond.
    const std::filesystem::path file(path("session/ambrel.ardour"));
    std::error_code error;
    const auto before = std::filesystem::last_write_time(file, error);
    const auto main = desktop->window(mainWindowTitle);
    ASSERT_TRUE(main.has_value()) << state();
    ASSERT_TRUE(desktop->activate(*main));
    ASSERT_TRUE(desktop->key("ctrl+s"));
    ASSERT_TRUE(waitFor(
        [&]
        {
            std::error_code now;
            return std::filesystem::last_write_time(file, now) != before && !now;
        },
        60s))
        << "the session was not saved: Ardour does not answer" << state();
}

int ArdourFixture::quitArdour()
{
    const auto main = desktop->window(mainWindowTitle);
    if (!main.has_value() || !desktop->activate(*main) || !desktop->key("ctrl+q"))
        return -1;
    return ardour->wait(120s);
}

void ArdourFixture::quitCleanly()
{
    ASSERT_EQ(quitArdour(), 0) << "Ardour's exit" << state();
    EXPECT_EQ(xErrors(), 0) << state();

    // The plug-in's web helper and the web engine's processes end on their own.
    EXPECT_EQ(listed(processesLeft(sandbox, 60s)), "") << "still running after Ardour quit";
    auto allowed = pluginEntries();
    allowed.insert(std::begin(ardourEntries), std::end(ardourEntries));
    EXPECT_EQ(listed(entriesLeft(sandbox, allowed)), "") << "left in the user's folders";
}

} // namespace vemo::e2e
