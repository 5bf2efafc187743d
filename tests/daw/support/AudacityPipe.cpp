/*
 * Talks to Audacity over its two named pipes. command writes one line to the "to" pipe, then reads
 * the "from" pipe into pending until a status line shows up, and splits the answer off in front of
 * it. Any text read past that answer stays in pending for the next command. connect opens both
 * pipes without blocking and counts itself connected only once a "ready" message comes back,
 * trying again every half second until its deadline. disconnect closes both descriptors and drops
 * unread text, so each try and the destructor start from nothing.
 */
#include "AudacityPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace vemo::e2e
{

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every answer ends with this line, then an empty one.
const std::string finished = "BatchCommand finished: ";

} // namespace

// The user's id is part of both paths, so each user has a pipe pair of their own.
AudacityPipe::AudacityPipe()
    : toPath("/tmp/audacity_script_pipe.to." + std::to_string(getuid()))
    , fromPath("/tmp/audacity_script_pipe.from." + std::to_string(getuid()))
{
}

AudacityPipe::~AudacityPipe()
{
    disconnect();
}

void AudacityPipe::disconnect()
{
    for (int* fd : {&toFd, &fromFd})
        if (*fd >= 0)
        {
            close(*fd);
            *fd = -1;
        }
    pending.clear();
}

bool AudacityPipe::connect(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline)
    {
        // Each try starts by closing what an earlier failed try opened, so it opens the pipes as
        // they are now.
        disconnect();
        // Writing opens only once Audacity reads (ENXIO before): it is there.
        toFd = open(toPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A read-only open with O_NONBLOCK succeeds even with no writer yet, so this does not
        // wait.
        fromFd = open(fromPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Each try waits up to 10 s for the answer, separately from timeout, so a try begun just
        // before the deadline can still run its full 10 s.
        if (toFd >= 0 && fromFd >= 0 && command("Message: Text=\"ready\"", 10s))
            return true;
        std::this_thread::sleep_for(500ms);
    }
    disconnect();
    return false;
}

std::optional<std::string> AudacityPipe::command(const std::string& text, std::chrono::milliseconds timeout)
{
    if (toFd < 0 || fromFd < 0)
        return std::nullopt;
    const auto line = text + "\n";
    // A partial write counts as a failure, just like an error.
    if (write(toFd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return std::nullopt;

    const auto deadline = Clock::now() + timeout;
    for (;;)
    {
        // With pending "abc\nBatchCommand finished: OK\n\n", end is 4, the answer is "abc\n" and
        // the status reads OK.
        const auto end = pending.find(finished);
        if (end != std::string::npos)
        {
            const auto lineEnd = pending.find('\n', end);
            if (lineEnd != std::string::npos)
            {
                // Only the two characters after the prefix are compared, so any status other than
                // "OK" gives nothing.
                const bool ok = pending.compare(end + finished.size(), 2, "OK") == 0;
                auto answer = pending.substr(0, end);
                // The status line and the empty line after it.
                pending.erase(0, std::min(pending.size(), lineEnd + 2));
                return ok ? std::optional<std::string>(answer) : std::nullopt;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd waiting{fromFd, POLLIN, 0};
        // Each wait lasts at most 500 ms so the deadline is checked often. An interrupted poll,
        // like a timeout, falls through to the non-blocking read, which then simply gets nothing.
        if (poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 500))) < 0 && errno != EINTR)
            return std::nullopt;
        char buffer[4096];
        const auto got = read(fromFd, buffer, sizeof(buffer));
        if (got > 0)
            pending.append(buffer, static_cast<size_t>(got));
        else if (got == 0)
            std::this_thread::sleep_for(50ms); // no writer at the moment
    }
}

} // namespace vemo::e2e
