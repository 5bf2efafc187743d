// The LV2 in Qtractor 0.9.31 (Debian's `qtractor`), its real GUI on a private
// Xvfb screen with a window manager (openbox), driven by xdotool, its engine
// on a JACK server of the test's own (dummy driver). Each step is printed, and
// a failure names the step (and keeps a screenshot).
//
// A session holds the plug-in on the master output bus. Its window shows the
// unit (the page's start-up line) and follows the page's size menu. The page
// and Qtractor's generic form of the plug-in (Properties... in the mixer)
// follow each other both ways, with the transport stopped and rolling: Low
// Gain typed into the page reaches Qtractor's control (read from the session
// it saves) and moves the form's slider; typed into the form's number box, it
// turns the page's knob (the knob and the slider look as when the page was
// set to that value). With the transport stopped and no track, Qtractor runs
// no block of the master bus's plug-ins (qtractorAudioEngine::process commits
// a bus while idle only when something monitors it), so the plug-in follows
// without its DSP running. Saved and reopened, the page and the form show the
// value again. Qtractor quits with both windows open, leaving nothing running
// and nothing in the user's folders but its own.
//
// Qtractor's engine will not start without an ALSA sequencer, which these
// machines lack (/dev/snd/seq): the test preloads a stand-in for the
// sequencer's client calls (support/SequencerStandIn.cpp). Qtractor never
// lets an LV2 window become smaller than it opened (its openEditor fixes that
// size as the window's minimum), so the sizes checked are the opening size
// and larger.
//
// Opt-in with the other real hosts: ctest -L hosts (make test-hosts).

#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/JackServer.h"
#include "support/Leftovers.h"
#include "support/PluginPage.h"
#include "support/Sandbox.h"
#include "support/Step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

const char* const qtractor = "/usr/bin/qtractor";
const char* const pluginWindowTitle = "Ambrel - Master Out";
const char* const mixerTitle = "Mixer";

// The first plug-in entry of the master output strip, from the mixer
// window's place as the window manager gives it.
constexpr int masterEntryX = 511, masterEntryY = 27;
// The page at 100 %: Low Gain's name (double-click to type a value) and a box
// around its knob.
constexpr int lowGainNameX = 293, lowGainNameY = 243;
const ScreenBox lowGainKnob{254, 263, 80, 80};
// Where the test puts the windows (top-left corners): the plug-in's at
// (0, 0), Qtractor's generic form right of it, the mixer below the form. The
// window manager may put a window this far from where it was asked to (its
// frame).
constexpr int formX = 900, formY = 0;
constexpr int mixerX = 900, mixerY = 560;
constexpr int frameSlack = 40;
// In the form, from its top-left corner: Low Gain's number box and slider.
constexpr int formLowGainBoxX = 190, formLowGainBoxY = 142;
const ScreenBox formLowGainSlider{10, 132, 150, 20};
// The time display in the main window's toolbar, from its top-left corner.
const ScreenBox timeDisplay{352, 48, 115, 18};
// Shares of differing pixels: two looks of the same value stay below the
// first, different values lie above the second (the knob's pointer at -6 and
// at +6 dB differ in about 1.3 % of its box).
constexpr double sameLook = 0.004, otherLook = 0.008;

// A region of a screenshot.
struct Look
{
    std::string file;
    ScreenBox box;
};

// A session with the plug-in on the master output bus, connected to the JACK
// server's ports.
std::string sessionText(const std::string& folder)
{
    return "<!DOCTYPE qtractorSession>\n"
           "<session name=\"ambrel\" version=\"Qtractor 0.9.31\">\n"
           " <properties><directory>" +
           folder +
           "</directory><sample-rate>48000</sample-rate><tempo>120</tempo>"
           "<ticks-per-beat>960</ticks-per-beat><beats-per-bar>4</beats-per-bar><beat-divisor>2</"
           "beat-divisor>"
           "</properties>\n"
           " <devices><audio-engine>\n"
           "  <audio-bus mode=\"duplex\" "
           "name=\"Master\"><channels>2</channels><auto-connect>1</auto-connect>\n"
           "   <output-plugins><plugin "
           "type=\"LV2\"><filename>urn:vemo-audio:ambrel</filename><index>0</index>"
           "<label>Ambrel</label><activated>1</activated></plugin></output-plugins>\n"
           "  </audio-bus>\n"
           " </audio-engine></devices>\n"
           " <tracks/>\n"
           "</session>\n";
}

class QtractorHost : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<PluginPage> page;
    // The plug-in's window and Qtractor's form of it, once open.
    std::optional<DesktopWindow> editor, form;

    // Keeps a screenshot when the step it lives in brings the first failure.
    class ShotOnFailure
    {
      public:
        explicit ShotOnFailure(const QtractorHost& test)
            : fixture(test)
        {
        }
        ~ShotOnFailure()
        {
            if (!failedBefore && HasFailure() && fixture.desktop != nullptr && fixture.desktop->ready())
            {
                const auto file =
                    juce::File::getCurrentWorkingDirectory().getChildFile("qtractor-failure.png");
                fixture.desktop->screenshot(file.getFullPathName().toStdString());
                std::cout << "kept " << file.getFullPathName() << std::endl;
            }
        }
        ShotOnFailure(const ShotOnFailure&) = delete;
        ShotOnFailure& operator=(const ShotOnFailure&) = delete;

      private:
        const QtractorHost& fixture;
        const bool failedBefore = HasFailure();
    };

    void SetUp() override
    {
        if (!juce::File(qtractor).existsAsFile())
            GTEST_FAIL() << qtractor << " is missing (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
        const auto lv2 = sandbox.file("home/.lv2");
        ASSERT_TRUE(lv2.createDirectory());
        ASSERT_TRUE(juce::File(AMBREL_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("Ambrel.lv2"), true));
        ASSERT_TRUE(sandbox.file("session").createDirectory());
        const auto scratch = sandbox.file("scratch");
        ASSERT_TRUE(scratch.createDirectory());
        desktop = std::make_unique<Desktop>(scratch.getFullPathName().toStdString(), "1600x1000x24");
        ASSERT_TRUE(desktop->ready()) << desktop->problem();
        jack = std::make_unique<JackServer>(scratch.getFullPathName().toStdString());
        ASSERT_TRUE(jack->ready()) << "the JACK server did not start";
        page = std::make_unique<PluginPage>(*desktop, sandbox.file("home/.local/state/Ambrel/ui.log"));
    }

    void TearDown() override
    {
        // A Qtractor still running (a step failed) ends on a SIGTERM before
        // its JACK server: killed, it keeps the server from ending in time.
        if (host != nullptr && host->running())
        {
            host->signal(SIGTERM);
            host->wait(30s);
        }
        host.reset();
        jack.reset();
        desktop.reset();
    }

    std::string path(const juce::String& name) const
    {
        return sandbox.file(name).getFullPathName().toStdString();
    }
    juce::File sessionFile() const { return sandbox.file("session/ambrel.qtr"); }

    // Low Gain's value in the saved session, when it is there.
    std::optional<double> savedLowGain() const
    {
        const auto text = sessionFile().loadFileAsString().toStdString();
        std::smatch match;
        if (std::regex_search(text, match,
                              std::regex(R"!(<param [^>]*name="Low Gain"[^>]*>([-0-9.e]+)</param>)!")))
            return std::stod(match[1].str());
        return std::nullopt;
    }

    void startQtractor()
    {
        auto env = sandbox.environment();
        env["DISPLAY"] = desktop->display();
        env["LD_PRELOAD"] = AMBREL_SEQUENCER_STAND_IN;
        jack->addTo(env);
        host = std::make_unique<ChildProcess>(
            std::vector<std::string>{qtractor, sessionFile().getFullPathName().toStdString()}, env,
            path("session"), path("qtractor-out.txt"), path("qtractor-err.txt"));
        ASSERT_TRUE(host->waitUntil([&] { return mainWindow().has_value(); }, 120s))
            << "no main window: " << sandbox.file("qtractor-err.txt").loadFileAsString();
        // That the engine runs shows when the transport rolls (its time display).
        ASSERT_TRUE(host->running());
    }

    std::optional<DesktopWindow> mainWindow() const
    {
        for (const auto& window : desktop->windows())
            if (juce::String(window.title).contains("ambrel") &&
                juce::String(window.title).contains("Qtractor"))
                return window;
        return std::nullopt;
    }

    bool toMain(const std::string& keys) const
    {
        const auto main = mainWindow();
        return main && desktop->activate(*main) && desktop->key(keys);
    }

    // The window manager's close on the main window, as its close button
    // asks; its exit status.
    int quitQtractor()
    {
        const auto main = mainWindow();
        if (!main || !desktop->close(*main))
            return -1;
        return host->wait(120s);
    }

    // The mixer window, raised (F9 in the main window opens it).
    std::optional<DesktopWindow> raisedMixer()
    {
        if (!desktop->window(mixerTitle))
            toMain("F9");
        return placed(mixerTitle, mixerX, mixerY);
    }

    // The first window whose title contains the text, moved to a place (its
    // top-left corner) and raised.
    std::optional<DesktopWindow> placed(const std::string& title, int x, int y)
    {
        std::optional<DesktopWindow> window;
        host->waitUntil(
            [&]
            {
                window = desktop->window(title);
                if (!window ||
                    (std::abs(window->box.x - x) <= frameSlack && std::abs(window->box.y - y) <= frameSlack))
                    return window.has_value();
                desktop->move(*window, x, y);
                return false;
            },
            30s);
        if (window)
            desktop->activate(*window);
        return window;
    }

    // A double-click on the plug-in's entry in the mixer's master output
    // strip, until its window shows the page.
    void openPluginWindow()
    {
        const auto startsBefore = page->starts();
        const auto mixer = raisedMixer();
        ASSERT_TRUE(mixer) << "no mixer";
        ASSERT_TRUE(desktop->click(mixer->box.x + masterEntryX, mixer->box.y + masterEntryY, 1, 2));
        ASSERT_TRUE(
            host->waitUntil([&] { return (editor = desktop->window(pluginWindowTitle)).has_value(); }, 60s))
            << "no plug-in window";
        editor = placed(pluginWindowTitle, 0, 0);
        ASSERT_TRUE(editor.has_value());
        ASSERT_TRUE(
            host->waitUntil([&] { return page->starts() > startsBefore && page->view().has_value(); }, 120s))
            << "the page did not start";
    }

    // Qtractor's own form of the plug-in's parameters (Properties... in the
    // entry's menu), moved beside the plug-in's window. It has the same title
    // as that window.
    void openGenericForm()
    {
        const auto isForm = [&](const DesktopWindow& window)
        { return juce::String(window.title).contains(pluginWindowTitle) && window.id != editor->id; };
        const auto findForm = [&]
        {
            for (const auto& window : desktop->windows())
                if (isForm(window))
                    return (form = window).has_value();
            return false;
        };
        // The menu opens a moment after the click; a key that comes first is
        // lost, so the menu is closed and asked for again.
        ASSERT_TRUE(host->waitUntil(
            [&]
            {
                const auto mixer = raisedMixer();
                if (!mixer || !desktop->click(mixer->box.x + masterEntryX, mixer->box.y + masterEntryY, 3))
                    return false;
                std::this_thread::sleep_for(700ms);
                desktop->key("p");
                if (host->waitUntil(findForm, 5s))
                    return true;
                desktop->key("Escape");
                return false;
            },
            90s))
            << "no generic form";
        ASSERT_TRUE(desktop->move(*form, formX, formY));
        ASSERT_TRUE(host->waitUntil(
            [&]
            {
                return findForm() && std::abs(form->box.x - formX) <= frameSlack &&
                       std::abs(form->box.y - formY) <= frameSlack;
            },
            30s))
            << "the form did not move";
    }

    // Low Gain typed into the page until Qtractor's control takes it: each
    // time the page's window raised, the value typed, the session saved
    // (Ctrl+S in the main window; Qtractor saves a changed session only) and
    // read back. A click that only raises the window leaves no field open.
    bool typedInPage(double lowGain)
    {
        const auto value = juce::String(lowGain, 0).toStdString();
        return host->waitUntil(
            [&]
            {
                if (!desktop->activate(*editor) || !page->typeValue(lowGainNameX, lowGainNameY, value))
                    return false;
                return savedAs(lowGain, 5s);
            },
            90s);
    }

    // Low Gain typed into the form's number box (all of its text replaced),
    // until Qtractor's control takes it.
    bool typedInForm(double lowGain)
    {
        const auto value = juce::String(lowGain, 0).toStdString();
        return host->waitUntil(
            [&]
            {
                if (!desktop->activate(*form) ||
                    !desktop->click(form->box.x + formLowGainBoxX, form->box.y + formLowGainBoxY, 1) ||
                    !desktop->key("ctrl+a") || !desktop->type(value) || !desktop->key("Return"))
                    return false;
                return savedAs(lowGain, 5s);
            },
            90s);
    }

    // Saves the session (Ctrl+S in the main window; Qtractor saves a changed
    // session only) and waits until it holds that Low Gain.
    bool savedAs(double lowGain, std::chrono::milliseconds timeout)
    {
        toMain("ctrl+s");
        return host->waitUntil(
            [&]
            {
                const auto saved = savedLowGain();
                return saved && std::abs(*saved - lowGain) < 0.01;
            },
            timeout);
    }

    std::string shot(const std::string& name) const
    {
        const auto file = path(name);
        desktop->screenshot(file);
        return file;
    }

    // A screenshot with the plug-in's window and the form raised above the
    // main window (saving raises it), once the page's knob and the form's
    // slider have come to rest.
    std::string shotOfPluginWindows(const std::string& name)
    {
        desktop->activate(*editor);
        desktop->activate(*form);
        std::string file;
        host->waitUntil(
            [&]
            {
                const Look knob{shot("before-" + name), knobOnScreen()},
                    slider{knob.file, formSliderOnScreen()};
                file = shot(name);
                return differing(knob, {file, knobOnScreen()}) < 0.002 &&
                       differing(slider, {file, formSliderOnScreen()}) < 0.002;
            },
            30s);
        return file;
    }

    ScreenBox knobOnScreen() const
    {
        const auto view = page->view().value_or(ScreenBox{});
        return {view.x + lowGainKnob.x, view.y + lowGainKnob.y, lowGainKnob.width, lowGainKnob.height};
    }

    ScreenBox formSliderOnScreen() const
    {
        return {form->box.x + formLowGainSlider.x, form->box.y + formLowGainSlider.y, formLowGainSlider.width,
                formLowGainSlider.height};
    }

    static double differing(const Look& a, const Look& b)
    {
        return Desktop::differingShare(a.file, a.box, b.file, b.box);
    }

    // Waits until a region of the screen looks as in an earlier screenshot
    // (its share of differing pixels below sameLook); the share last seen.
    double looksAs(const Look& earlier, const std::function<ScreenBox()>& where)
    {
        double differs = 1.0;
        host->waitUntil(
            [&]
            {
                differs = differing(earlier, {shotOfPluginWindows("now.png"), where()});
                return differs < sameLook;
            },
            30s);
        return differs;
    }

    // Whether Qtractor's time display runs (differs from one screenshot to
    // the next) or rests, its main window raised.
    bool timeDisplayRuns(bool runs)
    {
        const auto main = mainWindow();
        if (!main || !desktop->activate(*main))
            return false;
        const ScreenBox where{main->box.x + timeDisplay.x, main->box.y + timeDisplay.y, timeDisplay.width,
                              timeDisplay.height};
        return host->waitUntil(
            [&]
            {
                const Look before{shot("time-before.png"), where};
                const auto share = differing(before, {shot("time-now.png"), where});
                return runs ? share > otherLook : share < sameLook;
            },
            30s);
    }
};

TEST_F(QtractorHost, ShowsTheUnitFollowsTheGenericFormBothWaysSavesReopensAndQuitsCleanly)
{
    ASSERT_TRUE(sessionFile().replaceWithText(sessionText(path("session"))));
    {
        Step step("Qtractor opens the session with its engine running (JACK, the sequencer stand-in)");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_NO_FATAL_FAILURE(startQtractor());
    }
    {
        Step step("the plug-in's window shows the unit");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_NO_FATAL_FAILURE(openPluginWindow());
    }
    {
        Step step("the window follows the page's size menu: 125 %, then back to 100 %");
        ShotOnFailure shotOnFailure(*this);
        for (const double size : {1.25, 1.0})
        {
            ASSERT_TRUE(page->chooseSize(size, 60s)) << "the page did not take " << size;
            const int wanted = static_cast<int>(std::lround(PluginPage::baseWidth * size));
            EXPECT_TRUE(host->waitUntil(
                [&]
                {
                    const auto window = desktop->window(pluginWindowTitle);
                    return window && window->box.width == wanted;
                },
                30s))
                << "Qtractor's window is not " << wanted << " px wide";
        }
    }
    Look formAtZero;
    {
        Step step("Qtractor's generic form of the plug-in opens beside its window");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_NO_FATAL_FAILURE(openGenericForm());
        formAtZero = {shotOfPluginWindows("form-zero.png"), formSliderOnScreen()};
    }
    Look knobAtMinusSix, formAtMinusSix;
    {
        Step step("transport stopped: -6 dB typed into the page reaches Qtractor's control and its form");
        ShotOnFailure shotOnFailure(*this);
        EXPECT_TRUE(typedInPage(-6.0)) << "Qtractor saved Low Gain " << savedLowGain().value_or(999.0);
        const auto file = shotOfPluginWindows("minus-six.png");
        knobAtMinusSix = {file, knobOnScreen()};
        formAtMinusSix = {file, formSliderOnScreen()};
        EXPECT_GT(differing(formAtZero, formAtMinusSix), otherLook)
            << "the form's Low Gain slider did not move";
    }
    {
        Step step("the transport rolls (Space in the main window): Qtractor's time display runs");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_TRUE(timeDisplayRuns(false)) << "the time display runs before the transport was started";
        ASSERT_TRUE(toMain("space"));
        EXPECT_TRUE(timeDisplayRuns(true)) << "the time display does not run";
    }
    Look knobAtSix, formAtSix;
    {
        Step step("transport rolling: +6 dB typed into the page reaches Qtractor's control and its form");
        ShotOnFailure shotOnFailure(*this);
        EXPECT_TRUE(typedInPage(6.0)) << "Qtractor saved Low Gain " << savedLowGain().value_or(999.0);
        const auto file = shotOfPluginWindows("six.png");
        knobAtSix = {file, knobOnScreen()};
        formAtSix = {file, formSliderOnScreen()};
        EXPECT_GT(differing(formAtMinusSix, formAtSix), otherLook)
            << "the form's Low Gain slider did not move";
        EXPECT_GT(differing(knobAtMinusSix, knobAtSix), otherLook)
            << "the page's knob looks the same at -6 and +6 dB";
    }
    {
        Step step("transport rolling: -6 dB typed into the form reaches the page");
        ShotOnFailure shotOnFailure(*this);
        EXPECT_TRUE(typedInForm(-6.0)) << "Qtractor saved Low Gain " << savedLowGain().value_or(999.0);
        EXPECT_LT(looksAs(knobAtMinusSix, [&] { return knobOnScreen(); }), sameLook)
            << "the page's Low Gain knob does not show -6 dB";
        EXPECT_LT(looksAs(formAtMinusSix, [&] { return formSliderOnScreen(); }), sameLook)
            << "the form does not show -6 dB as when the page set it";
    }
    {
        Step step("transport stopped (Space again), the time display at rest: +6 dB typed into the form "
                  "reaches the page");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_TRUE(toMain("space"));
        EXPECT_TRUE(timeDisplayRuns(false)) << "the time display still runs";
        EXPECT_TRUE(typedInForm(6.0)) << "Qtractor saved Low Gain " << savedLowGain().value_or(999.0);
        EXPECT_LT(looksAs(knobAtSix, [&] { return knobOnScreen(); }), sameLook)
            << "the page's Low Gain knob does not show +6 dB";
        EXPECT_LT(looksAs(formAtSix, [&] { return formSliderOnScreen(); }), sameLook)
            << "the form does not show +6 dB as when the page set it";
    }
    {
        Step step("saved with +6 dB, Qtractor quits with the plug-in's window and its form open");
        ShotOnFailure shotOnFailure(*this);
        EXPECT_TRUE(savedAs(6.0, 30s)) << "Qtractor saved Low Gain " << savedLowGain().value_or(999.0);
        EXPECT_EQ(quitQtractor(), 0);
        EXPECT_EQ(listed(processesLeft(sandbox, 60s)), "") << "still running";
    }
    {
        Step step("reopened: the page and the form show +6 dB again");
        ShotOnFailure shotOnFailure(*this);
        ASSERT_NO_FATAL_FAILURE(startQtractor());
        ASSERT_NO_FATAL_FAILURE(openPluginWindow());
        ASSERT_NO_FATAL_FAILURE(openGenericForm());
        EXPECT_LT(looksAs(knobAtSix, [&] { return knobOnScreen(); }), sameLook)
            << "the page's Low Gain knob does not show +6 dB";
        EXPECT_LT(looksAs(formAtSix, [&] { return formSliderOnScreen(); }), sameLook)
            << "the form does not show +6 dB";
    }
    {
        Step step(
            "Qtractor quits again with both windows open; nothing left running or in the user's folders");
        ShotOnFailure shotOnFailure(*this);
        EXPECT_EQ(quitQtractor(), 0);
        EXPECT_EQ(listed(processesLeft(sandbox, 60s)), "") << "still running";
        auto allowed = pluginEntries();
        for (const char* own : {"home/.config/rncbc.org", "home/.local/share/Qtractor"})
            allowed.insert(own);
        EXPECT_EQ(listed(entriesLeft(sandbox, allowed)), "") << "left in the user's folders";
    }
}

} // namespace
} // namespace vemo::e2e
