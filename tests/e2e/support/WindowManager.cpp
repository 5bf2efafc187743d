#include "WindowManager.h"

#include <chrono>
#include <map>
#include <unistd.h>

namespace vemo::e2e
{

using namespace std::chrono_literals;

WindowManager::WindowManager(const std::map<std::string, std::string>& env, const std::string& folder)
{
    const std::string openbox = "/usr/bin/openbox";
    const std::string wmctrl = "/usr/bin/wmctrl";
    if (env.count("DISPLAY") == 0 || access(openbox.c_str(), X_OK) != 0 || access(wmctrl.c_str(), X_OK) != 0)
        return;

    manager = std::make_unique<ChildProcess>(std::vector<std::string>{openbox}, env, folder,
                                             folder + "/openbox-out.txt", folder + "/openbox-err.txt");
    if (!manager->started())
        return;

    // Up once it answers as the display's window manager (wmctrl asks the
    // root window for it); a busy machine may take seconds.
    up = manager->waitUntil(
        [&]
        {
            ChildProcess probe({wmctrl, "-m"}, env, folder, folder + "/wmctrl-out.txt",
                               folder + "/wmctrl-err.txt");
            return probe.started() && probe.wait(10s) == 0;
        },
        30s);
}

} // namespace vemo::e2e
