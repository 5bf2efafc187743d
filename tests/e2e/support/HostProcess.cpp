#include "HostProcess.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

// A hung host is ended after this long; a normal run takes well under a
// second.
constexpr auto runTimeout = std::chrono::seconds(60);
constexpr auto pollInterval = std::chrono::milliseconds(5);

std::string readAll(const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

} // namespace

std::vector<std::string> HostResult::errorLines() const
{
    std::vector<std::string> lines;
    for (const auto& line : juce::StringArray::fromLines(juce::String(err)))
        if (line.trim().isNotEmpty())
            lines.push_back(line.toStdString());
    return lines;
}

HostResult runHost(const Sandbox& sandbox, const std::vector<std::string>& arguments)
{
    const auto outFile = sandbox.root().getNonexistentChildFile("host-out", ".txt", false);
    const auto errFile = sandbox.root().getNonexistentChildFile("host-err", ".txt", false);

    std::vector<std::string> argStrings{AMBREL_HOST_TOOL};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : sandbox.environment())
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, sandbox.root().getFullPathName().toRawUTF8());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    HostResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
    {
        result.err = "cannot start " + argStrings[0];
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + runTimeout;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(pollInterval);
    }

    if (!result.timedOut && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    // Whatever the host left running in its group goes with it.
    kill(-pid, SIGKILL);

    result.out = readAll(outFile);
    result.err = readAll(errFile);
    return result;
}

} // namespace vemo::e2e
