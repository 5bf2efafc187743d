#pragma once

#include "Sandbox.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vemo::e2e
{

// For a plug-in run inside the test's own process: its home, temporary and
// XDG folders are the sandbox's while this object lives, and so is its
// display: without one of the test's own, one that never exists, so that the
// plug-in's message thread does not connect to another test's X server and
// die when that server ends.
class SandboxedEnvironment
{
  public:
    explicit SandboxedEnvironment(const Sandbox& sandbox)
    {
        for (const auto& [name, value] : sandbox.environment())
        {
            if (name != "HOME" && name != "TMPDIR" && name != "DISPLAY" && name.rfind("XDG_", 0) != 0)
                continue;
            const char* old = std::getenv(name.c_str());
            saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }

    ~SandboxedEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    SandboxedEnvironment(const SandboxedEnvironment&) = delete;
    SandboxedEnvironment& operator=(const SandboxedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

} // namespace vemo::e2e
