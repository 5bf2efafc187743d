#pragma once

#include "ChildProcess.h"

#include <map>
#include <memory>
#include <string>

namespace vemo::e2e
{

// A window manager (openbox) on a private X server, so that windows get
// frames and the focus moves as on a desktop. It runs with the given
// environment (a sandbox's, with DISPLAY naming the server) and is ended with
// this object. running() is false when it is not installed or did not come up.
class WindowManager
{
  public:
    WindowManager(const std::map<std::string, std::string>& environment, const std::string& scratchFolder);
    ~WindowManager() = default;

    bool running() const noexcept { return up; }

  private:
    std::unique_ptr<ChildProcess> manager;
    bool up = false;
};

} // namespace vemo::e2e
