#pragma once

#include "support/ChildProcess.h"
#include "support/Display.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vemo::e2e
{

// A rectangle on the screen, in pixels.
struct ScreenBox
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int centreX() const noexcept { return x + width / 2; }
    int centreY() const noexcept { return y + height / 2; }
};

// A top-level window as the window manager lists it.
struct DesktopWindow
{
    std::string id;
    std::string title;
    ScreenBox box;
};

// A desktop to drive a program's real GUI in: a private Xvfb screen with a
// window manager (openbox), so that windows get frames, focus and a close
// request as on a user's desktop, and the tools a person's hands stand in
// for (wmctrl, xdotool, ImageMagick's import). ready() is false when any of
// them is missing or the server or the window manager did not start.
class Desktop
{
  public:
    Desktop(const std::string& scratchFolder, const std::string& screen);
    ~Desktop();

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool ready() const noexcept { return isReady; }
    const std::string& display() const noexcept { return screenDisplay->name(); }
    // What is missing or failed, when not ready.
    const std::string& problem() const noexcept { return whyNot; }

    // The window manager's list of top-level windows.
    std::vector<DesktopWindow> windows() const;
    // The first listed window whose title contains the text.
    std::optional<DesktopWindow> window(const std::string& titlePart) const;
    // Visible windows, managed or not (menus are not), whose name matches a
    // regular expression, with their places.
    std::vector<ScreenBox> visibleWindowsNamed(const std::string& pattern) const;

    bool activate(const DesktopWindow& window) const;
    bool maximise(const DesktopWindow& window) const;
    // Moves a window's top-left corner (the window manager's move).
    bool move(const DesktopWindow& window, int x, int y) const;
    // The window manager's close, as its title bar's close button asks.
    bool close(const DesktopWindow& window) const;

    // xdotool key names, e.g. "alt+m", "Down", "Return".
    bool key(const std::string& keys) const;
    // Types text into the window that has the keyboard focus.
    bool type(const std::string& text) const;
    bool click(int x, int y, int button, int count = 1) const;

    // A PNG of the whole screen.
    bool screenshot(const std::string& file) const;

    // Where pixels of a colour lie in a screenshot, within a region: the box
    // bounding them, or nothing when there are none. colour is an
    // ImageMagick colour ("srgb(102,48,48)"), fuzz a percentage.
    static std::optional<ScreenBox> findColour(const std::string& file, const std::string& colour, int fuzz,
                                               const ScreenBox& region);
    // The share of pixels (0 to 1) that differ clearly between a region of
    // one screenshot and a region of the same size in another; 1 when the
    // images cannot be read.
    static double differingShare(const std::string& fileA, const ScreenBox& regionA, const std::string& fileB,
                                 const ScreenBox& regionB);

  private:
    std::string folder;
    std::unique_ptr<VirtualDisplay> screenDisplay;
    std::unique_ptr<ChildProcess> windowManager;
    bool isReady = false;
    std::string whyNot;
};

} // namespace vemo::e2e
