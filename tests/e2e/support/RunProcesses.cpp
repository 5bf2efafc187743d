#include "RunProcesses.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

// What can be read of a file in /proc; a process that ends meanwhile gives
// what was read so far (a stream would throw there).
std::string readWhole(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

// The fields of /proc/PID/stat after the command name (which may hold
// spaces and parentheses): the state first, then the parent and so on.
std::optional<std::vector<std::string>> statFields(int pid)
{
    const auto text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    // state is field 3 of the file; utime, stime 14 and 15; starttime 22.
    if (fields.size() < 20)
        return std::nullopt;
    return fields;
}

constexpr size_t stateField = 0, userTimeField = 11, systemTimeField = 12, startTimeField = 19;

} // namespace

std::vector<RunProcess> processesMentioning(const std::string& folder)
{
    std::vector<RunProcess> found;
    std::error_code error;
    // Processes come and go while the folder is read: errors end the
    // listing instead of throwing.
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error))
    {
        const auto& entry = *it;
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::atoi(name.c_str());
        const auto commandLine = readWhole(entry.path() / "cmdline");
        if (commandLine.find(folder) == std::string::npos &&
            readWhole(entry.path() / "environ").find(folder) == std::string::npos)
            continue;
        const auto fields = statFields(pid);
        if (!fields || (*fields)[stateField] == "Z")
            continue;
        const auto program = commandLine.substr(0, commandLine.find('\0'));
        found.push_back(
            {pid, program.substr(program.rfind('/') + 1), std::stoull((*fields)[startTimeField])});
    }
    return found;
}

std::optional<double> cpuSecondsOf(const RunProcess& process)
{
    const auto fields = statFields(process.pid);
    if (!fields || (*fields)[stateField] == "Z" ||
        std::stoull((*fields)[startTimeField]) != process.startTicks)
        return std::nullopt;
    const auto ticks = std::stoull((*fields)[userTimeField]) + std::stoull((*fields)[systemTimeField]);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace vemo::e2e
