#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vemo::e2e
{

// A program started in its own process group with a given environment and
// stdout/stderr sent to files. Destroying it ends the whole group.
class ChildProcess
{
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                 const std::string& workingDirectory, const std::string& outFile, const std::string& errFile,
                 const std::vector<std::pair<int, int>>& extraFds = {});
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const noexcept { return pid > 0; }
    int id() const noexcept { return pid; }
    bool running();
    // Waits for a clean exit; after the timeout the group is killed and -1
    // is returned. Otherwise the exit status (128 + signal when killed).
    int wait(std::chrono::milliseconds timeout);
    // Polls until the predicate holds, the child exits or the timeout passes.
    bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    void killGroup();
    // Sends a signal to the child alone, not to what it started.
    void signal(int number);

  private:
    int pid = -1;
    int status = -1;
    bool reaped = false;
};

} // namespace vemo::e2e
