#include "HostProcess.h"

#include "ChildProcess.h"

#include <chrono>

namespace vemo::e2e
{

namespace
{

// A hung host is ended after this long; a normal run takes well under a
// second.
constexpr auto runTimeout = std::chrono::seconds(60);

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

    std::vector<std::string> argv{AMBREL_HOST_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    HostResult result;
    {
        // Destroying the child ends its whole group, whatever the host left running.
        ChildProcess host(argv, sandbox.environment(), sandbox.root().getFullPathName().toStdString(),
                          outFile.getFullPathName().toStdString(), errFile.getFullPathName().toStdString());
        if (!host.started())
        {
            result.err = "cannot start " + argv[0];
            return result;
        }
        result.exitCode = host.wait(runTimeout);
        result.timedOut = result.exitCode == -1;
    }

    result.out = readAll(outFile);
    result.err = readAll(errFile);
    return result;
}

} // namespace vemo::e2e
