/*
 * Finds what a host left behind in a test's sandbox. This covers the processes processesMentioning
 * reports for the sandbox's home folder, and entries in a fixed set of folders that the caller did
 * not allow. listed turns either result into text for a message. pluginEntries is a fixed set of
 * paths, relative to the sandbox root, to pass as allowed.
 */
#include "Leftovers.h"

#include "support/RunProcesses.h"

#include <thread>

namespace vemo::e2e
{

namespace
{

const char* const checkedFolders[] = {"home/.local/share", "home/.cache", "home/.config", "home/.local/state",
                                      "tmp"};

} // namespace

std::vector<std::string> processesLeft(const Sandbox& sandbox, std::chrono::milliseconds grace)
{
    const auto home = sandbox.file("home").getFullPathName().toStdString();
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every 50 ms until none remain or the grace time ends, then lists what is left once
    // more, e.g. "ardour(1234)".
    while (!processesMentioning(home).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> running;
    for (const auto& process : processesMentioning(home))
        running.push_back(process.program + "(" + std::to_string(process.pid) + ")");
    return running;
}

std::vector<std::string> entriesLeft(const Sandbox& sandbox, const std::set<std::string>& allowed)
{
    std::vector<std::string> left;
    for (const char* folder : checkedFolders)
        for (const auto& entry :
             sandbox.file(folder).findChildFiles(juce::File::findFilesAndDirectories, false))
            if (auto name = entry.getRelativePathFrom(sandbox.root()).toStdString(); allowed.count(name) == 0)
                left.push_back(std::move(name));
    return left;
}

std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    // Each item goes on its own line, indented by two spaces after a newline, so the text can
    // follow a message. No items give an empty string.
    for (const auto& item : items)
        text += "\n  " + item;
    return text;
}

const std::set<std::string>& pluginEntries()
{
    static const std::set<std::string> entries{
        "home/.local/state/Ambrel",
        "home/.cache/gstreamer-1.0",
        "home/.cache/mesa_shader_cache",
    };
    return entries;
}

} // namespace vemo::e2e
