#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vemo::e2e
{

// A process seen in /proc, told apart from a later one that reuses its
// number by its start time.
struct RunProcess
{
    int pid = 0;
    std::string program; // the file name of its first argument
    unsigned long long startTicks = 0;
};

// Every live process (zombies excepted) whose environment or command line
// holds the given folder: what a sandboxed run started, however far down,
// since children inherit the sandbox's HOME and TMPDIR.
std::vector<RunProcess> processesMentioning(const std::string& folder);

// The CPU time the process has used, in seconds; nothing once it has ended
// (or is a zombie, or its number now belongs to another process).
std::optional<double> cpuSecondsOf(const RunProcess& process);

} // namespace vemo::e2e
