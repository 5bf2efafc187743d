#pragma once

#include "support/Sandbox.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace vemo::e2e
{

// What a host left behind in the sandbox it ran in, once it has quit.

// Processes that still run with the sandbox's home folder in their
// environment or command line (what the host started, however far down: the
// plug-in's web helper and the web engine's processes among them), after
// giving them time to end on their own. Each as "program(pid)".
std::vector<std::string> processesLeft(const Sandbox& sandbox, std::chrono::milliseconds grace);

// Entries in the user's folders (data, cache, configuration, state) and in
// the temporary folder that are not among the allowed ones, as paths relative
// to the sandbox ("home/.cache/gstreamer-1.0").
std::vector<std::string> entriesLeft(const Sandbox& sandbox, const std::set<std::string>& allowed);

// A list for a failure message: the items, one to a line.
std::string listed(const std::vector<std::string>& items);

// What any run may leave: the page's log, the media framework's plug-in
// registry and the graphics driver's shader cache.
const std::set<std::string>& pluginEntries();

} // namespace vemo::e2e
