#pragma once

#include "Sandbox.h"

#include <string>
#include <vector>

namespace vemo::e2e
{

struct HostResult
{
    int exitCode = -1; // -1 when it timed out; 128 + signal when a signal ended it
    bool timedOut = false;
    std::string out;
    std::string err;

    // The lines of stderr, without empty ones.
    std::vector<std::string> errorLines() const;
};

// Runs the built ambrel-host with the given arguments inside a sandbox: its
// own process group (so that a hung run and anything it started are ended
// together), the sandbox's environment, stdout and stderr captured.
HostResult runHost(const Sandbox& sandbox, const std::vector<std::string>& arguments);

} // namespace vemo::e2e
