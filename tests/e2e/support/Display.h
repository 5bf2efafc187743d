#pragma once

#include "ChildProcess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vemo::e2e
{

// A private X server (Xvfb, no TCP) on a display number it picks itself,
// ended with this object. name() is empty when it could not be started.
class VirtualDisplay
{
  public:
    // screen: Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit VirtualDisplay(const std::string& scratchFolder, const std::string& screen = "1600x1200x24");
    ~VirtualDisplay();

    const std::string& name() const noexcept { return display; }

    // A PNG of the top-left width × height pixels of the screen; false when
    // the screenshot tool fails.
    bool screenshot(const std::string& file, int width, int height) const;

    // A left click at a screen position (xdotool); false when the tool fails.
    bool click(int x, int y) const;

    // Runs an X tool (xdotool, wmctrl, ...) on this display and returns its
    // stdout; nothing when the tool is missing, fails or runs past 30 s.
    std::optional<std::string> run(const std::vector<std::string>& argv) const;

    // ImageMagick's answer for an image after some operations, in a -format
    // expression ("%[fx:mean]"); empty on failure.
    static std::string measure(const std::string& file, const std::vector<std::string>& operations,
                               const std::string& format);

  private:
    std::unique_ptr<ChildProcess> server;
    std::string display;
    std::string folder;
};

} // namespace vemo::e2e
