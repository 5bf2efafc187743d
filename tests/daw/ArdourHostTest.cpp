// The plug-in in Ardour 7.3's GUI as a producer uses it, in both formats:
// Ardour's row of the real-host matrix. Each scenario starts Ardour on a
// session made headless (a stereo track with the plug-in, its input the
// dummy backend's noise), drives Ardour's and the plug-in's windows with
// xdotool, and reads what Ardour saved (its preset box's preset, its
// controls and their automation, the plug-in's own state inside) as the
// witness of what Ardour shows. Every scenario ends with Ctrl+Q: Ardour must
// exit cleanly and leave nothing running and nothing in the user's folders.
//
// Each scenario prints every step it checked and names the step that failed.
// The window opened and closed round after round is ArdourWindowTest's.
//
// Opt-in (label "hosts"), as part of `make test-hosts`:
//
//   ctest --test-dir build/hosts -L '^hosts$' --output-on-failure     (-R VST3: one format)

#include "support/ArdourFixture.h"
#include "support/ArdourSession.h"
#include "support/Step.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

// Places in the plug-in's window, from the top-left corner of the window as
// the window manager reports it: the page at 100 % (a fresh instance's size).
struct WindowPoint
{
    int x;
    int y;
};
// The page's top rail: the next-preset arrow; the Low Gain knob, which the
// mouse wheel turns. (Turned, not typed into: once the LV2's window has lost
// the focus to another of Ardour's windows, keys typed into its page no
// longer arrive.)
constexpr WindowPoint nextPreset{559, 75};
constexpr WindowPoint lowGainKnob{292, 319};
// The page's preset display (name and edited lamp).
constexpr ScreenBox presetDisplay{348, 52, 225, 48};
// Ardour's window header: the preset box's arrow sits this far left of the
// window's right edge; the box with its "modified" mark before it.
constexpr int presetArrowFromRight = 228;
constexpr int headerY = -4;
constexpr ScreenBox presetBox{-340, -16, 130, 24}; // x from the right edge
// Ardour's generic controls: the Low Gain bar, and the "All Automation"
// buttons, from the right edge.
constexpr WindowPoint genericLowGain{398, 77};
constexpr WindowPoint allAutomationWrite{-78, 24};
constexpr WindowPoint allAutomationPlay{-123, 24};

// A saved value matches one set through the GUI: typed to one decimal, or
// Ardour's normalised float.
constexpr double tolerance = 0.01;

// The factory presets as Ardour's box lists them: sorted by name, byte by byte.
std::vector<std::string> presetBoxNames()
{
    std::vector<std::string> names;
    const auto list = juce::JSON::parse(juce::File(AMBREL_FACTORY_PRESETS));
    if (const auto* presets = list["presets"].getArray())
        for (const auto& preset : *presets)
            names.push_back(preset["name"].toString().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// A value by name, or NaN (which matches nothing) when there is none.
double valueIn(const std::map<std::string, double>& values, const std::string& name)
{
    const auto it = values.find(name);
    return it != values.end() ? it->second : std::nan("");
}

std::string describe(const SavedPlugin& saved)
{
    std::string text = "\nArdour's box: \"" + saved.presetLabel + "\"" + (saved.presetModified ? " *" : "") +
                       "\nthe plug-in's preset: \"" + saved.pluginPreset + "\"";
    for (const auto& [name, value] : saved.pluginValues)
        text += "\n  plug-in " + name + " = " + std::to_string(value);
    for (const auto& [name, value] : saved.controls)
        text += "\n  Ardour's " + name + " = " + std::to_string(value);
    for (const auto& [name, events] : saved.automation)
        text += "\n  automation of " + name + ": " + std::to_string(events.size()) + " events";
    return text;
}

class ArdourHost : public ArdourFixture
{
  protected:
    ScreenBox entry;

    // The session, Ardour, its mixer, optionally rolling.
    void start(bool rolling)
    {
        ASSERT_NO_FATAL_FAILURE(prepareSession(AMBREL_WINDOW_SESSION_SCRIPT));
        ASSERT_NO_FATAL_FAILURE(startArdour());
        ASSERT_NO_FATAL_FAILURE(showMixer(entry));
        if (rolling)
        {
            ASSERT_NO_FATAL_FAILURE(startTransport());
        }
    }

    // The plug-in's window with its page started, where Ardour puts it.
    // (Not moved: a moved LV2 window no longer gets typed keys in its page.)
    void showPluginWindow(DesktopWindow& window)
    {
        ASSERT_NO_FATAL_FAILURE(openPluginWindow(entry, window, true));
    }

    void moveWindow(DesktopWindow& window, int x, int y)
    {
        ASSERT_TRUE(desktop->move(window, x, y));
        ASSERT_TRUE(waitFor(
            [&]
            {
                for (const auto& moved : desktop->windows())
                    if (moved.id == window.id && moved.box.x >= x && moved.box.y >= y)
                    {
                        window = moved;
                        return true;
                    }
                return false;
            },
            20s))
            << "the window did not move" << state();
    }

    bool click(const DesktopWindow& window, WindowPoint point, int count = 1, int button = 1) const
    {
        const int x = point.x < 0 ? window.box.x + window.box.width + point.x : window.box.x + point.x;
        return desktop->click(x, window.box.y + point.y, button, count);
    }

    ScreenBox region(const DesktopWindow& window, ScreenBox box) const
    {
        box.x = box.x < 0 ? window.box.x + window.box.width + box.x : window.box.x + box.x;
        box.y += window.box.y;
        return box;
    }

    bool keys(const std::vector<std::string>& names) const
    {
        return std::all_of(names.begin(), names.end(), [&](const std::string& k) { return desktop->key(k); });
    }

    // Low Gain as Ardour's controls hold it and its generic spinner takes
    // it: the VST3's normalised value, the LV2 port's decibels.
    double lowInArdour(double decibels) const { return isVst3() ? (decibels + 18.0) / 36.0 : decibels; }
    std::string lowTypedInArdour(double decibels) const
    {
        return juce::String(lowInArdour(decibels), isVst3() ? 4 : 1).toStdString();
    }

    SavedPlugin saved()
    {
        std::string why;
        const auto found = readSavedPlugin(sandbox.file("session"), why);
        EXPECT_TRUE(found.has_value()) << why;
        return found.value_or(SavedPlugin{});
    }

    // Saves until what Ardour saved satisfies the predicate (things reach
    // the saved state a moment after the GUI moved them).
    void saveUntil(const std::function<bool(const SavedPlugin&)>& holds, SavedPlugin& result,
                   std::chrono::seconds timeout = 30s)
    {
        const auto deadline = Clock::now() + timeout;
        do
        {
            ASSERT_NO_FATAL_FAILURE(saveSession());
            result = saved();
        } while (!holds(result) && Clock::now() < deadline && ardour->running());
    }

    // Ardour's preset box in the plug-in window's header: a click on its
    // arrow opens the list; Home, Down as often as the item's place, Return.
    void choosePresetInBox(const DesktopWindow& window, int index)
    {
        const auto before = untitledWindows();
        ASSERT_TRUE(click(window, {-presetArrowFromRight, headerY}));
        ASSERT_TRUE(waitFor([&] { return untitledWindows() > before; }, 20s))
            << "Ardour's preset box did not open: its GUI does not answer" << state();
        std::vector<std::string> moves{"Home"};
        moves.insert(moves.end(), static_cast<size_t>(index), "Down");
        moves.push_back("Return");
        ASSERT_TRUE(keys(moves));
        ASSERT_TRUE(waitFor([&] { return untitledWindows() <= before; }, 20s))
            << "the preset list stayed open" << state();
    }

    // Low Gain turned up in the page by wheel notches, until the plug-in
    // holds another value than before; that value.
    void turnLowGainInPage(const DesktopWindow& window, int notches, SavedPlugin& result, double& decibels)
    {
        ASSERT_NO_FATAL_FAILURE(saveSession());
        const auto before = valueIn(saved().pluginValues, "low");
        ASSERT_TRUE(click(window, lowGainKnob, notches, 4));
        ASSERT_NO_FATAL_FAILURE(saveUntil([&](const SavedPlugin& s)
                                          { return std::abs(valueIn(s.pluginValues, "low") - before) > 0.5; },
                                          result, 20s));
        decibels = valueIn(result.pluginValues, "low");
        ASSERT_GT(std::abs(decibels - before), 0.5) << "the page's Low Gain did not turn" << describe(result);
    }

    // Transport time passing while Ardour runs.
    void rollFor(std::chrono::milliseconds time)
    {
        const auto begun = Clock::now();
        ardour->waitUntil([&] { return Clock::now() - begun >= time; }, time + 1s);
        ASSERT_TRUE(ardour->running()) << state();
    }

    void stopTransport()
    {
        ASSERT_TRUE(desktop->key("space"));
        ASSERT_TRUE(waitFor([&] { return !rolling(); }, 20s)) << "the transport did not stop" << state();
    }
};

TEST_P(ArdourHost, PresetsFromArdoursBoxNeverFreezeItAndItsBoxFollowsThePage)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    DesktopWindow window;
    {
        Step step("the plug-in's window opens with the transport rolling");
        ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
    }

    // Twenty choices, each a different preset from the one before; after
    // each, Ardour must answer (its box opens again, it saves) and both its
    // box and the plug-in hold the chosen preset.
    const auto names = presetBoxNames();
    ASSERT_EQ(names.size(), 25u);
    std::string lastChosen;
    for (int choice = 1, index = 0; choice <= 20; ++choice)
    {
        index = (index + 7) % static_cast<int>(names.size());
        lastChosen = names[static_cast<size_t>(index)];
        Step step("choice " + std::to_string(choice) + " of 20 in Ardour's preset box: " + lastChosen);
        ASSERT_NO_FATAL_FAILURE(choosePresetInBox(window, index));
        SavedPlugin result;
        // Ardour's control shows the preset's value too.
        const auto lowFollows = [&](const SavedPlugin& s)
        {
            return std::abs(valueIn(s.controls, "Low Gain") - lowInArdour(valueIn(s.pluginValues, "low"))) <
                   tolerance;
        };
        ASSERT_NO_FATAL_FAILURE(saveUntil(
            [&](const SavedPlugin& s)
            { return s.presetLabel == lastChosen && s.pluginPreset == lastChosen && lowFollows(s); },
            result));
        ASSERT_EQ(result.presetLabel, lastChosen) << describe(result);
        ASSERT_EQ(result.pluginPreset, lastChosen) << describe(result);
        EXPECT_TRUE(lowFollows(result)) << "Ardour's Low Gain does not show the preset's" << describe(result);
        // Ardour 7.3 marks a preset modified when a value changes after it
        // loaded the preset: for the VST3 it learns the values after its call
        // (until told of the program after them); for the LV2 a value the
        // plug-in's UI wrote back would count as the user's edit.
        EXPECT_FALSE(result.presetModified) << "Ardour marks \"" << lastChosen << "\" modified (*)";
    }

    std::string pagePreset;
    {
        Step step("a preset chosen in the page (its next-preset arrow)");
        ASSERT_TRUE(click(window, nextPreset));
        SavedPlugin result;
        ASSERT_NO_FATAL_FAILURE(
            saveUntil([&](const SavedPlugin& s) { return s.pluginPreset != lastChosen; }, result));
        ASSERT_NE(result.pluginPreset, lastChosen)
            << "the page did not move to the next preset" << describe(result);
        pagePreset = result.pluginPreset;
    }
    {
        Step step("Ardour's box after a preset chosen in the page");
        SavedPlugin result;
        if (isVst3())
        {
            ASSERT_NO_FATAL_FAILURE(
                saveUntil([&](const SavedPlugin& s) { return s.presetLabel == pagePreset; }, result));
            EXPECT_EQ(result.presetLabel, pagePreset) << describe(result);
        }
        else
        {
            // Ardour 7.3 sets the preset its box shows only when it loads one
            // itself or restores a session (Plugin::load_preset and
            // Plugin::set_state, libs/ardour/plugin.cc); an LV2 plug-in or its
            // UI has no way to name the current preset to it
            // (gtk2_ardour/lv2_plugin_ui.cc offers port writes, touch and
            // ui:requestValue only). So the box keeps the last preset Ardour
            // loaded.
            ASSERT_NO_FATAL_FAILURE(saveSession());
            result = saved();
            EXPECT_EQ(result.presetLabel, lastChosen) << describe(result);
            std::cout << "Ardour 7.3 cannot show an LV2's own preset choice: its box keeps \""
                      << result.presetLabel << "\" while the plug-in holds \"" << pagePreset << "\"\n";
        }
    }
    Step step("quit with Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

TEST_P(ArdourHost, GenericControlsAndThePageFollowEachOther)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    DesktopWindow window;
    ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
    {
        Step step("Low Gain turned in the page shows in Ardour's generic control");
        SavedPlugin result;
        double turned = 0.0;
        ASSERT_NO_FATAL_FAILURE(turnLowGainInPage(window, 6, result, turned));
        ASSERT_NO_FATAL_FAILURE(
            saveUntil([&](const SavedPlugin& s)
                      { return std::abs(valueIn(s.controls, "Low Gain") - lowInArdour(turned)) < tolerance; },
                      result));
        ASSERT_EQ(result.controls.count("Low Gain"), 1u)
            << "Ardour has no control for Low Gain" << describe(result);
        EXPECT_NEAR(valueIn(result.controls, "Low Gain"), lowInArdour(turned), tolerance) << describe(result);
    }
    ASSERT_NO_FATAL_FAILURE(closePluginWindow(window));
    {
        Step step("Low Gain typed in Ardour's generic control (-9 dB) reaches the plug-in");
        DesktopWindow generic;
        ASSERT_NO_FATAL_FAILURE(openGenericControls(entry, generic));
        // A double-click turns the bar into a field showing the value.
        ASSERT_TRUE(click(generic, genericLowGain, 2));
        ASSERT_TRUE(keys({"ctrl+a"}));
        ASSERT_TRUE(desktop->type(lowTypedInArdour(-9.0)));
        ASSERT_TRUE(keys({"Return"}));
        SavedPlugin result;
        ASSERT_NO_FATAL_FAILURE(saveUntil(
            [&](const SavedPlugin& s) { return std::abs(valueIn(s.pluginValues, "low") + 9.0) < tolerance; },
            result));
        EXPECT_NEAR(valueIn(result.pluginValues, "low"), -9.0, tolerance) << describe(result);
        ASSERT_NO_FATAL_FAILURE(closePluginWindow(generic));
    }
    Step step("quit with Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

TEST_P(ArdourHost, AutomationIsWrittenFromThePageAndPlayedBack)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    DesktopWindow generic;
    {
        Step step("Ardour's generic controls: every control's automation to Write");
        ASSERT_NO_FATAL_FAILURE(openGenericControls(entry, generic));
        // Out of the way of the mixer's entry, the plug-in's window and the
        // transport bar.
        ASSERT_NO_FATAL_FAILURE(moveWindow(generic, 900, 200));
        ASSERT_TRUE(click(generic, allAutomationWrite));
    }
    DesktopWindow window;
    ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
    double turned = 0.0;
    {
        Step step("Low Gain turned in the page while the transport rolls is written");
        ASSERT_NO_FATAL_FAILURE(startTransport());
        ASSERT_NO_FATAL_FAILURE(rollFor(2s));
        SavedPlugin result;
        ASSERT_NO_FATAL_FAILURE(turnLowGainInPage(window, 8, result, turned));
        ASSERT_NO_FATAL_FAILURE(rollFor(2s));
        ASSERT_NO_FATAL_FAILURE(stopTransport());
        ASSERT_NO_FATAL_FAILURE(saveSession());
        result = saved();
        const auto& events = result.automation["Low Gain"];
        const auto reaches = [&](double decibels)
        {
            return std::any_of(events.begin(), events.end(),
                               [&](const auto& e)
                               { return std::abs(e.second - lowInArdour(decibels)) < tolerance; });
        };
        EXPECT_TRUE(reaches(0.0) && reaches(turned))
            << "no automation from 0 dB to " << turned << " dB" << describe(result);
    }
    {
        Step step("the automation played back: 0 dB at the start, the turned value later");
        ASSERT_TRUE(click(generic, allAutomationPlay));
        // Back to the start, where the automation says 0 dB (the plug-in
        // holds the turned value from the pass).
        const auto main = desktop->window(mainWindowTitle);
        ASSERT_TRUE(main.has_value() && desktop->activate(*main) && desktop->key("Home"));
        SavedPlugin result;
        ASSERT_NO_FATAL_FAILURE(saveUntil([&](const SavedPlugin& s)
                                          { return std::abs(valueIn(s.pluginValues, "low")) < tolerance; },
                                          result, 10s));
        EXPECT_NEAR(valueIn(result.pluginValues, "low"), 0.0, tolerance) << describe(result);
        // Past the moment of the turn.
        ASSERT_NO_FATAL_FAILURE(startTransport());
        ASSERT_NO_FATAL_FAILURE(rollFor(5s));
        ASSERT_NO_FATAL_FAILURE(
            saveUntil([&](const SavedPlugin& s)
                      { return std::abs(valueIn(s.pluginValues, "low") - turned) < tolerance; },
                      result, 10s));
        EXPECT_NEAR(valueIn(result.pluginValues, "low"), turned, tolerance) << describe(result);
        ASSERT_NO_FATAL_FAILURE(stopTransport());
    }
    ASSERT_NO_FATAL_FAILURE(saveSession());
    Step step("quit with Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

TEST_P(ArdourHost, SavedQuitAndReopenedTheBoxThePageAndTheValuesAreBack)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    DesktopWindow window;
    ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
    const auto names = presetBoxNames();
    const std::string chosen = "Golden Hour";
    const auto index = std::find(names.begin(), names.end(), chosen) - names.begin();
    double turned = 0.0;
    {
        Step step("\"" + chosen + "\" chosen in Ardour's box, then Low Gain turned in the page");
        ASSERT_NO_FATAL_FAILURE(choosePresetInBox(window, static_cast<int>(index)));
        SavedPlugin result;
        ASSERT_NO_FATAL_FAILURE(turnLowGainInPage(window, 4, result, turned));
        EXPECT_EQ(result.presetLabel, chosen) << describe(result);
        EXPECT_EQ(result.pluginPreset, chosen) << describe(result);
    }
    const auto before = path("before.png");
    ASSERT_TRUE(desktop->screenshot(before));
    const auto boxBefore = region(window, presetBox);
    const auto displayBefore = region(window, presetDisplay);
    {
        // Closed first: Ardour would open a window saved open by itself.
        Step step("the window closed, saved and quit with Ctrl+Q");
        ASSERT_NO_FATAL_FAILURE(closePluginWindow(window));
        ASSERT_NO_FATAL_FAILURE(saveSession());
        ASSERT_NO_FATAL_FAILURE(quitCleanly());
    }
    {
        Step step("reopened: Ardour's box and the page's preset display look as before");
        ASSERT_NO_FATAL_FAILURE(startArdour());
        ASSERT_NO_FATAL_FAILURE(showMixer(entry));
        ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
        // Opening changed nothing: Ardour's title marks a changed session "*".
        const auto main = desktop->window(mainWindowTitle);
        ASSERT_TRUE(main.has_value()) << state();
        EXPECT_NE(main->title.front(), '*') << "the session is marked changed right after opening" << state();
        const auto after = path("after.png");
        double boxDiffers = 1.0, displayDiffers = 1.0;
        // The page draws a moment after it has started.
        waitFor(
            [&]
            {
                if (!desktop->screenshot(after))
                    return false;
                boxDiffers = Desktop::differingShare(before, boxBefore, after, region(window, presetBox));
                displayDiffers =
                    Desktop::differingShare(before, displayBefore, after, region(window, presetDisplay));
                return boxDiffers < 0.01 && displayDiffers < 0.01;
            },
            30s);
        EXPECT_LT(boxDiffers, 0.01) << "Ardour's preset box differs (kept before.png and after.png)";
        EXPECT_LT(displayDiffers, 0.01) << "the page's preset display differs";
    }
    {
        Step step("reopened: the preset's name and the values are back in Ardour and the plug-in");
        ASSERT_NO_FATAL_FAILURE(saveSession());
        const auto result = saved();
        EXPECT_EQ(result.presetLabel, chosen) << describe(result);
        EXPECT_TRUE(result.presetModified) << describe(result);
        EXPECT_EQ(result.pluginPreset, chosen) << describe(result);
        EXPECT_NEAR(valueIn(result.pluginValues, "low"), turned, tolerance) << describe(result);
        EXPECT_NEAR(valueIn(result.controls, "Low Gain"), lowInArdour(turned), tolerance) << describe(result);
        // What the control keeps for itself too (a host program change
        // echoed back once reset every one of them to its default here).
        EXPECT_NEAR(valueIn(result.keptControls, "Low Gain"), lowInArdour(turned), tolerance)
            << "Ardour's Low Gain keeps " << valueIn(result.keptControls, "Low Gain") << describe(result);
    }
    Step step("quit with Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

TEST_P(ArdourHost, QuittingWithTheWindowOpenWhileAudioRunsEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    DesktopWindow window;
    {
        Step step("the plug-in's window open and its page started, the transport rolling");
        ASSERT_NO_FATAL_FAILURE(showPluginWindow(window));
        ASSERT_TRUE(rolling()) << state();
    }
    Step step("quit with Ctrl+Q");
    ASSERT_NO_FATAL_FAILURE(quitCleanly());
}

INSTANTIATE_TEST_SUITE_P(Formats, ArdourHost, ::testing::ValuesIn(dawFormats()), dawFormatName);

} // namespace
} // namespace vemo::e2e
