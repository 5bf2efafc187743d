// The plug-in's window in a real DAW's GUI, opened and closed as a user does,
// round after round: Ardour 7 (Debian's `ardour`) on its own Xvfb screen
// (1600x1000) with a window manager (openbox), driven with xdotool and
// wmctrl; the session is made headless first with `ardour7-lua`: a stereo
// track with the plug-in on it, monitoring its input, which the dummy backend
// fills with white noise, the transport rolling. Both formats: the VST3, and
// the LV2 (whose window reaches Ardour through another embedding).
//
// Each round, in the mixer: right-click the plug-in's entry in the track's
// processor box, "Edit with generic controls...", close that window; then
// double-click the entry to open the plug-in's own window, wait until it is
// shown, close it (the window manager's close) after a random 0.2 to 3 s. Ardour
// must still run after every round, with no X error on its stderr, and at
// the end quit cleanly (Ctrl+Q, exit status 0). In the first round the
// window stays open until the page has started (its `ready` line in the
// plug-in's UI log), which shows that the window opened is the plug-in's own.
//
// Opt-in, like the Ardour session test, and with its own label:
//
//   AMBREL_DAW_TESTS=1 scripts/bootstrap    (adds ardour, openbox, wmctrl)
//   cmake --preset dev -B build/daw -DAMBREL_DAW_TESTS=ON
//   cmake --build build/daw --target test_daw_gui
//   ctest --test-dir build/daw -L daw-gui --output-on-failure      (-R VST3: one format)
//
// (`ctest -L daw` takes a pattern, so it runs this test too; `-L '^daw$'`
// runs the session test alone.) AMBREL_ARDOUR_ROUNDS sets the number of
// rounds (default 50, about 4 s each on an idle machine, plus 10 s to start),
// AMBREL_ARDOUR_SEED replays the hold times of a run (each run prints its
// seed). On a failure a screenshot and Ardour's stderr are kept in
// AMBREL_ARDOUR_EVIDENCE (default: the test's working folder).

#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/Sandbox.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <random>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const ardourGui = "/usr/bin/ardour";
const char* const luaInterpreter = "/usr/bin/ardour7-lua";
const char* const ardourLibraries = "/usr/lib/ardour7";

// The dummy backend's device: what it generates on its capture ports.
const std::string noiseDevice = "Uniform White Noise";
// The session is "ambrel": Ardour's main window is titled after it. Both the
// generic controls and the plug-in's own window are titled "TRACK: Ambrel
// (by Vemo Audio) [FORMAT]".
const std::string mainWindowTitle = "ambrel - Ardour";
const std::string pluginWindowTitle = ": Ambrel (by Vemo Audio)";
// The page is 683 px tall at 100 %; Ardour's generic view of the fourteen
// controls is about 375 px, so a window that tall is not the generic one.
constexpr int pageHeight = 683;

// Colours of Ardour 7's default theme (dark): a plug-in's entry before the
// fader in a processor box, the same entry selected, and the lit play button.
const std::string entryColour = "srgb(102,48,48)";
const std::string selectedEntryColour = "srgb(128,84,85)";
const std::string playingColour = "srgb(52,175,65)";

int roundsWanted()
{
    const char* text = std::getenv("AMBREL_ARDOUR_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 50;
}

unsigned seedWanted()
{
    if (const char* text = std::getenv("AMBREL_ARDOUR_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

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

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

struct Format
{
    const char* name;
    // Where Ardour looks for it in the home folder, and the built bundle.
    const char* folder;
    const char* bundleName;
    const char* bundle;
};

const Format formats[] = {
    {"VST3", ".vst3", "Ambrel.vst3", AMBREL_VST3_BUNDLE},
    {"LV2", ".lv2", "Ambrel.lv2", AMBREL_LV2_BUNDLE},
};

void PrintTo(const Format& format, std::ostream* out)
{
    *out << format.name;
}

class ArdourWindow : public ::testing::TestWithParam<Format>
{
  protected:
    Sandbox sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<ChildProcess> ardour;

    void SetUp() override
    {
        for (const char* program : {ardourGui, luaInterpreter})
            if (!juce::File(program).existsAsFile())
                GTEST_FAIL() << program << " is missing (AMBREL_DAW_TESTS=1 scripts/bootstrap)";

        // Ardour finds plug-ins in ~/.vst3 and ~/.lv2; the link is the freshly built bundle.
        const auto folder = sandbox.file(juce::String("home/") + GetParam().folder);
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(juce::File(GetParam().bundle)
                        .createSymbolicLink(folder.getChildFile(GetParam().bundleName), true));
    }

    void TearDown() override
    {
        if (HasFailure() && desktop != nullptr && desktop->ready())
            keepEvidence();
        // Ardour (and whatever it started in its group) before its display.
        ardour.reset();
        desktop.reset();
    }

    std::string path(const juce::String& name) const
    {
        return sandbox.file(name).getFullPathName().toStdString();
    }

    std::map<std::string, std::string> environment() const
    {
        auto env = sandbox.environment();
        env["AMBREL_SESSION"] = path("session");
        env["AMBREL_DEVICE"] = noiseDevice;
        env["AMBREL_FORMAT"] = GetParam().name;
        if (desktop != nullptr)
            env["DISPLAY"] = desktop->display();
        return env;
    }

    // Runs a headless Ardour tool to its end; its exit status and output.
    std::pair<int, std::string> runTool(const std::vector<std::string>& argv, const std::string& name) const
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

    std::string ardourErr() const { return sandbox.file("ardour-err.txt").loadFileAsString().toStdString(); }

    int xErrors() const { return juce::String(ardourErr()).contains("X Window System error") ? 1 : 0; }

    // The plug-in page's start-up lines so far.
    int readyLines() const
    {
        const auto log = sandbox.file("home/.local/state/Ambrel/ui.log");
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines(log.loadFileAsString()))
            if (line.contains(" ready "))
                ++count;
        return count;
    }

    // Polls until the predicate holds; gives up early when Ardour has ended.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const
    {
        return ardour->waitUntil(predicate, timeout) && ardour->running();
    }

    std::string state() const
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

    void keepEvidence() const
    {
        const char* folderName = std::getenv("AMBREL_ARDOUR_EVIDENCE");
        const auto folder =
            folderName != nullptr ? juce::File(folderName) : juce::File::getCurrentWorkingDirectory();
        folder.createDirectory();
        const auto shot = folder.getChildFile("ardour-window-failure.png");
        const auto err = folder.getChildFile("ardour-window-stderr.txt");
        desktop->screenshot(shot.getFullPathName().toStdString());
        sandbox.file("ardour-err.txt").copyFileTo(err);
        std::cout << "kept " << shot.getFullPathName() << " and " << err.getFullPathName() << "\n";
    }

    std::optional<ScreenBox> screenFind(const std::string& colour, int fuzz, const ScreenBox& region) const
    {
        const auto shot = path("screen.png");
        if (!desktop->screenshot(shot))
            return std::nullopt;
        return Desktop::findColour(shot, colour, fuzz, region);
    }

    // The plug-in's entry in the mixer's processor box, selected or not.
    std::optional<ScreenBox> findEntry() const
    {
        const ScreenBox region{0, 100, 1000, 900};
        for (const auto& colour : {entryColour, selectedEntryColour})
            if (const auto box = screenFind(colour, 4, region))
                if (box->width > 40 && box->width < 400 && box->height > 8 && box->height < 40)
                    return box;
        return std::nullopt;
    }

    // The transport bar's play button is lit while the transport rolls.
    bool rolling() const
    {
        const auto lit = screenFind(playingColour, 15, {0, 30, 700, 80});
        return lit.has_value() && lit->width >= 8 && lit->height >= 8;
    }

    bool menuShown() const
    {
        for (const auto& box : desktop->visibleWindowsNamed("^Ardour$"))
            if (box.width > 50 && box.height > 50)
                return true;
        return false;
    }

    bool pluginWindowShown() const { return desktop->window(pluginWindowTitle).has_value(); }

    void prepareSession()
    {
        // Ardour instantiates only a VST3 its scanner has cached.
        if (std::string(GetParam().name) == "VST3")
        {
            const auto scan = runTool(
                {std::string(ardourLibraries) + "/ardour-vst3-scanner", "-f", path("home/.vst3/Ambrel.vst3")},
                "scan");
            ASSERT_EQ(scan.first, 0) << scan.second;
        }

        // The first session after a new scan may only register the plug-in.
        auto made = runTool({luaInterpreter, AMBREL_WINDOW_SESSION_SCRIPT}, "session");
        for (int attempt = 1; attempt < 3 && juce::String(made.second).contains("ambrel\terror\tno plug-in");
             ++attempt)
        {
            sandbox.file("session").deleteRecursively();
            made = runTool({luaInterpreter, AMBREL_WINDOW_SESSION_SCRIPT}, "session");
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

    void startArdour()
    {
        desktop = std::make_unique<Desktop>(path(""), "1600x1000x24");
        ASSERT_TRUE(desktop->ready()) << desktop->problem() << " (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
        // No splash, no announcements fetched from the network.
        ardour = std::make_unique<ChildProcess>(
            std::vector<std::string>{ardourGui, "-n", "-a", path("session/ambrel.ardour")}, environment(),
            path(""), path("ardour-out.txt"), path("ardour-err.txt"));
        ASSERT_TRUE(ardour->started());

        // Loading the session and the plug-in takes seconds; the limit guards a hang.
        std::optional<DesktopWindow> main;
        ASSERT_TRUE(waitFor(
            [&]
            {
                main = desktop->window(mainWindowTitle);
                return main.has_value();
            },
            180s))
            << "no main window" << state();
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
};

TEST_P(ArdourWindow, OpeningAndClosingThePluginWindowRoundAfterRoundKeepsArdourRunning)
{
    ASSERT_NO_FATAL_FAILURE(prepareSession());
    ASSERT_NO_FATAL_FAILURE(startArdour());

    // The mixer, and the plug-in's entry at a place that has stopped moving.
    // Ardour may still be busy with the session when its window first shows
    // and miss the key; it is pressed again while no mixer has appeared (it
    // switches between the editor and the mixer).
    std::optional<ScreenBox> entry;
    const auto entrySettled = [&]
    {
        const auto before = entry;
        entry = findEntry();
        return entry.has_value() && before.has_value() && entry->x == before->x && entry->y == before->y;
    };
    bool mixer = false;
    for (int attempt = 0; attempt < 4 && !mixer && ardour->running(); ++attempt)
    {
        ASSERT_TRUE(desktop->key("alt+m"));
        mixer = waitFor(entrySettled, 15s);
    }
    ASSERT_TRUE(mixer) << "no plug-in entry in the mixer" << state();
    const int x = entry->centreX();
    const int y = entry->centreY();

    // Space starts the transport (and stops it: pressed again only while
    // the play button is not lit).
    bool playing = false;
    for (int attempt = 0; attempt < 3 && !playing && ardour->running(); ++attempt)
    {
        ASSERT_TRUE(desktop->key("space"));
        playing = waitFor([&] { return rolling(); }, 10s);
    }
    ASSERT_TRUE(playing) << "the transport did not start" << state();

    const auto rounds = roundsWanted();
    const auto seed = seedWanted();
    std::cout << "rounds " << rounds << ", AMBREL_ARDOUR_SEED=" << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> holdMs(200, 3000);

    int pageStarts = 0;
    std::vector<double> roundSeconds;
    for (int round = 1; round <= rounds; ++round)
    {
        const auto roundStart = Clock::now();
        const auto where = "round " + std::to_string(round) + ": ";
        ASSERT_TRUE(ardour->running()) << where << "Ardour has ended" << state();
        ASSERT_FALSE(pluginWindowShown()) << where << "a plug-in window is still open" << state();

        // Right-click the entry, then the context menu's third item, "Edit
        // with generic controls..." (the menu opens under the pointer with its
        // first item, "Presets", selected).
        ASSERT_TRUE(desktop->click(x, y, 3));
        ASSERT_TRUE(waitFor([&] { return menuShown(); }, 20s)) << where << "no context menu" << state();
        for (const char* key : {"Down", "Down", "Return"})
            ASSERT_TRUE(desktop->key(key));
        std::optional<DesktopWindow> generic;
        ASSERT_TRUE(waitFor(
            [&]
            {
                generic = desktop->window(pluginWindowTitle);
                return generic.has_value();
            },
            30s))
            << where << "no generic controls window" << state();
        EXPECT_LT(generic->box.height, pageHeight) << where << "not the generic controls";
        ASSERT_TRUE(desktop->close(*generic));
        ASSERT_TRUE(waitFor([&] { return !pluginWindowShown(); }, 30s))
            << where << "the generic controls did not close" << state();

        // Double-click: the plug-in's own window.
        const auto readyBefore = readyLines();
        ASSERT_TRUE(desktop->click(x, y, 1, 2));
        std::optional<DesktopWindow> own;
        ASSERT_TRUE(waitFor(
            [&]
            {
                own = desktop->window(pluginWindowTitle);
                return own.has_value();
            },
            60s))
            << where << "no plug-in window" << state();
        // The first time, until the page has started: the window is the
        // plug-in's own, with the page in it. Later rounds close it whenever
        // the hold ends, starting or not, as a user might.
        if (round == 1)
        {
            ASSERT_TRUE(waitFor([&] { return readyLines() > readyBefore; }, 60s))
                << where << "the page did not start in the plug-in's window" << state();
        }
        const auto shown = Clock::now();
        const auto hold = std::chrono::milliseconds(holdMs(random));
        // Held open while watching Ardour (the wait ends early if it dies).
        ardour->waitUntil([&] { return Clock::now() - shown >= hold; }, hold + 1s);
        ASSERT_TRUE(ardour->running()) << where << "Ardour ended with the plug-in window open" << state();
        if (readyLines() > readyBefore)
            ++pageStarts;

        ASSERT_TRUE(desktop->close(*own));
        ASSERT_TRUE(waitFor([&] { return !pluginWindowShown(); }, 30s))
            << where << "the plug-in window did not close (held " << hold.count() << " ms)" << state();
        ASSERT_EQ(xErrors(), 0) << where << "after closing the plug-in window (held " << hold.count()
                                << " ms)" << state();
        roundSeconds.push_back(seconds(Clock::now() - roundStart));
    }

    // Quit as a user does; a crash or an X error on the way out fails too.
    const auto main = desktop->window(mainWindowTitle);
    ASSERT_TRUE(main.has_value()) << state();
    ASSERT_TRUE(desktop->activate(*main));
    ASSERT_TRUE(desktop->key("ctrl+q"));
    const auto exitStatus = ardour->wait(120s);
    EXPECT_EQ(exitStatus, 0) << "Ardour's exit" << state();
    EXPECT_EQ(xErrors(), 0) << state();

    const auto [fastest, slowest] = std::minmax_element(roundSeconds.begin(), roundSeconds.end());
    double total = 0;
    for (const auto s : roundSeconds)
        total += s;
    std::cout << roundSeconds.size() << " rounds, " << juce::String(total / double(roundSeconds.size()), 1)
              << " s each (" << juce::String(*fastest, 1) << " to " << juce::String(*slowest, 1)
              << " s); the page started before the close in " << pageStarts << "\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, ArdourWindow, ::testing::ValuesIn(formats),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace vemo::e2e
