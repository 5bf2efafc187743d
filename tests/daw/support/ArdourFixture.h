#pragma once

#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/Sandbox.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vemo::e2e
{

// One of the plug-in's formats as Ardour finds it: a link in the home folder
// to the freshly built bundle.
struct DawFormat
{
    const char* name; // "VST3" or "LV2", as Ardour's Lua names the plug-in type
    const char* folder;
    const char* bundleName;
    const char* bundle;
};

const std::vector<DawFormat>& dawFormats();
void PrintTo(const DawFormat& format, std::ostream* out);
std::string dawFormatName(const ::testing::TestParamInfo<DawFormat>& info);

// Ardour 7 (Debian's `ardour`) driven through its GUI as a user does: its
// own Xvfb screen (1600x1000) with a window manager (openbox), xdotool and
// wmctrl for hands, a home folder of its own holding the plug-in. A session
// is made headless first with `ardour7-lua` and a script (a stereo track
// named "Noise" with the plug-in on it, monitoring its input, which the dummy
// backend fills with white noise), then opened in the GUI with the dummy
// backend chosen, so that no dialog appears.
//
// On a failure a screenshot and Ardour's stderr are kept in
// AMBREL_ARDOUR_EVIDENCE (default: the test's working folder), named after
// the test.
class ArdourFixture : public ::testing::TestWithParam<DawFormat>
{
  protected:
    using Clock = std::chrono::steady_clock;

    // The session is "ambrel": Ardour's main window is titled after it. Both
    // the generic controls and the plug-in's own window are titled "TRACK:
    // Ambrel (by Vemo Audio) [FORMAT]".
    static constexpr const char* mainWindowTitle = "ambrel - Ardour";
    static constexpr const char* pluginWindowTitle = ": Ambrel (by Vemo Audio)";
    // The page is 683 px tall at 100 %; Ardour's generic view of the
    // fourteen controls is about 375 px, so a window that tall is not the
    // generic one.
    static constexpr int pageHeight = 683;

    Sandbox sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<ChildProcess> ardour;

    void SetUp() override;
    void TearDown() override;

    bool isVst3() const { return std::string(GetParam().name) == "VST3"; }
    std::string path(const juce::String& name) const;
    std::map<std::string, std::string> environment() const;
    // Runs a headless Ardour tool to its end; its exit status and output.
    std::pair<int, std::string> runTool(const std::vector<std::string>& argv, const std::string& name) const;

    std::string ardourErr() const;
    int xErrors() const;
    // The plug-in page's start-up lines so far.
    int readyLines() const;
    // Polls until the predicate holds; gives up early when Ardour has ended.
    bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) const;
    // The first window whose title contains the text, once there is one.
    std::optional<DesktopWindow> awaitWindow(const std::string& titlePart,
                                             std::chrono::milliseconds timeout) const;
    // Ardour's state for a failure message: running, its windows, its stderr.
    std::string state() const;

    std::optional<ScreenBox> screenFind(const std::string& colour, int fuzz, const ScreenBox& region) const;
    // The plug-in's entry in the mixer's processor box, selected or not.
    std::optional<ScreenBox> findEntry() const;
    // The transport bar's play button is lit while the transport rolls.
    bool rolling() const;
    bool menuShown() const;
    // Ardour's visible windows without a title of their own (menus among
    // them; the LV2's embedding adds one while its window is open).
    int untitledWindows() const;
    bool pluginWindowShown() const;

    // The scan (VST3), the session made by the script, and Ardour's
    // configuration with the dummy backend.
    void prepareSession(const char* script);
    void startArdour();
    // The mixer, and the plug-in's entry at a place that has stopped moving.
    void showMixer(ScreenBox& entry);
    // Space starts the transport.
    void startTransport();
    // Right-click the entry, then the context menu's "Edit with generic
    // controls...": Ardour's own view of the parameters.
    void openGenericControls(const ScreenBox& entry, DesktopWindow& window);
    // Double-click the entry: the plug-in's own window; with waitForPage,
    // until the page in it has started.
    void openPluginWindow(const ScreenBox& entry, DesktopWindow& window, bool waitForPage);
    // The window manager's close, until the window has gone.
    void closePluginWindow(const DesktopWindow& window);
    // Ctrl+S in the main window, until the session file has been written
    // anew: Ardour's GUI thread answers.
    void saveSession();
    // Ctrl+Q as a user quits; Ardour's exit status.
    int quitArdour();
    // Quits with Ctrl+Q and checks that Ardour ended cleanly, that nothing it
    // started still runs, and that the user's folders hold nothing beyond
    // Ardour's own and what the plug-in may keep.
    void quitCleanly();

  private:
    void keepEvidence() const;
};

} // namespace vemo::e2e
