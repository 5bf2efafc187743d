#include "Sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace vemo::e2e
{

namespace
{

// The variables that point a program at its per-user folders.
const std::map<std::string, std::string> sandboxFolders{
    {"HOME", "home"},
    {"TMPDIR", "tmp"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_RUNTIME_DIR", "run"},
};

// The highest display number: private X servers take the lowest free one.
constexpr const char* unusedDisplay = ":65535";

} // namespace

Sandbox::Sandbox()
{
    // The parent's own temporary folder holds the sandboxes; each gets a
    // unique name.
    folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("ambrel-e2e-" + juce::String(getpid()) + "-", "", false);
    folder.createDirectory();
    for (const auto& [variable, relative] : sandboxFolders)
        folder.getChildFile(relative).createDirectory();
    // The runtime folder must be private to its user.
    chmod(folder.getChildFile("run").getFullPathName().toRawUTF8(), 0700);
}

Sandbox::~Sandbox()
{
    folder.deleteRecursively();
}

std::map<std::string, std::string> Sandbox::environment() const
{
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [variable, relative] : sandboxFolders)
        env[variable] = folder.getChildFile(relative).getFullPathName().toStdString();
    // Without DISPLAY the framework's X11 code tries ":0.0", which may be the
    // private X server of an editor test running beside this one: the host
    // would then die with that server. A display that never exists keeps the
    // runs that need none away from every server; editor tests set their own.
    if (env.count("DISPLAY") == 0 || env["DISPLAY"].empty())
        env["DISPLAY"] = unusedDisplay;
    return env;
}

} // namespace vemo::e2e
