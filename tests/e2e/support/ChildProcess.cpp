/*
 * Starts a program with posix_spawn in a process group of its own and tracks it by pid until it is
 * reaped. running() polls with WNOHANG and stores the exit status once the child has ended. wait()
 * and waitUntil() poll on top of running(), and killGroup() sends SIGKILL to the whole group and
 * reaps the child. The destructor calls killGroup(), so a started child's group is killed when
 * this object goes.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vemo::e2e
{

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const std::string& workingDirectory, const std::string& outFile,
                           const std::string& errFile, const std::vector<std::pair<int, int>>& extraFds)
{
    // Copied because argv needs non-const char pointers into strings that outlive the posix_spawn
    // call.
    std::vector<std::string> argStrings = arguments;
    std::vector<char*> argv;
    for (auto& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Only the given variables reach the child; none of this process's environment is inherited.
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment)
        envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envStrings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin reads /dev/null; stdout and stderr truncate or create their files with mode 0644.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Each pair dups the parent's descriptor from onto to in the child, as VirtualDisplay does to
    // hand Xvfb its fd 3.
    for (const auto& [from, to] : extraFds)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    // Queued after the opens, so relative outFile and errFile paths resolve against this process's
    // directory, not workingDirectory.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group whose id is its pid, which kill(-pid) in
    // killGroup() relies on.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t child = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH; on failure pid stays -1 and
    // started() is false.
    if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0)
        pid = child;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

ChildProcess::~ChildProcess()
{
    killGroup();
}

bool ChildProcess::running()
{
    if (pid <= 0 || reaped)
        return false;
    // Once reaped, status holds the exit status for wait(), and the pid is not waited on again.
    if (waitpid(pid, &status, WNOHANG) == pid)
        reaped = true;
    return !reaped;
}

bool ChildProcess::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (predicate())
            return true;
        // After the child exits the predicate gets one last look, so output written just before
        // the exit still counts.
        if (!running())
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return predicate();
}

int ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running())
    {
        // With a zero timeout, a child that is still running is killed within about one 20 ms
        // pass.
        if (std::chrono::steady_clock::now() > deadline)
        {
            killGroup();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid <= 0)
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child ended by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void ChildProcess::signal(int number)
{
    if (pid > 0 && !reaped)
        kill(pid, number);
}

void ChildProcess::killGroup()
{
    if (pid <= 0)
        return;
    // Whatever the child started in its group (a web engine process) goes too.
    kill(-pid, SIGKILL);
    if (!reaped)
    {
        waitpid(pid, &status, 0);
        reaped = true;
    }
}

} // namespace vemo::e2e
