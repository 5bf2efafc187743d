#pragma once

#include "support/Desktop.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <optional>

namespace vemo::e2e
{

// The plug-in's page in a host's window, as a user's hands and eyes meet it
// on a Desktop: the web view's place on the screen, the window sizes in the
// page's menu, the lines its log writes when it starts.
class PluginPage
{
  public:
    // log: the page's log in the sandbox (home/.local/state/Ambrel/ui.log).
    PluginPage(const Desktop& desktop, juce::File log);

    // The web view's window (the helper's), when one is shown.
    std::optional<ScreenBox> view() const;

    // The page's start-up lines ("ready ...") in its log so far.
    int starts() const;

    // Chooses a window size in the page's menu (0.75, 1 or 1.25 of the base
    // width) and waits until the web view has that width. False when it never
    // does (or there is no page).
    bool chooseSize(double factor, std::chrono::milliseconds timeout) const;

    // Double-clicks a knob's name (at a place in the page's pixels at 100 %) and
    // types a value (digits, minus, point) into the field that opens.
    bool typeValue(int nameX, int nameY, const std::string& value) const;

    // The page's width at 100 %.
    static constexpr int baseWidth = 864;

  private:
    // A click at a place given in the page's own pixels at 100 %.
    bool clickAt(const ScreenBox& page, int x, int y, int count = 1) const;

    const Desktop& screen;
    juce::File logFile;
};

} // namespace vemo::e2e
