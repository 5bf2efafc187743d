// The framework's web helper (juce_linux_subprocess, which runs WebKitGTK and
// starts WebKit's web and network processes) lives only as long as the
// plug-in's process. However a host ends with the plug-in's window open
// (killed, crashed, or quitting without closing the window), nothing of the
// run is left a second later and nothing spun meanwhile; and a helper that
// dies under a running host leaves the host idle and able to close the window.

#include "support/EditorFixture.h"
#include "support/RunProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The requirement: a second after the host has gone, nothing of its run
// is running.
constexpr auto cleanUpLimit = 1s;

// A web page takes a few seconds to start; a busy machine takes longer.
constexpr auto pageStartLimit = 90s;

enum class Ending
{
    killed,   // SIGKILL
    segfault, // a crash
    abort,    // a failed assertion or std::terminate
    exitOpen, // exit() while the window is open
    closed,   // the window closed, then a normal exit
};

struct Case
{
    Format format;
    Ending ending;
    int openings; // the host ends during this opening of the window
};

std::string endingName(Ending ending)
{
    switch (ending)
    {
    case Ending::killed:
        return "killed";
    case Ending::segfault:
        return "segfault";
    case Ending::abort:
        return "abort";
    case Ending::exitOpen:
        return "exitOpen";
    case Ending::closed:
        return "closed";
    }
    return {};
}

std::string caseName(const Case& c)
{
    return c.format.name + "_" + endingName(c.ending) + (c.openings > 1 ? "_reopened" : "");
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << caseName(c);
}

std::string namesOf(const std::vector<RunProcess>& processes)
{
    std::string names;
    for (const auto& p : processes)
        names += (names.empty() ? "" : ", ") + p.program + " (" + std::to_string(p.pid) + ")";
    return names.empty() ? "none" : names;
}

std::optional<RunProcess> findProgram(const std::vector<RunProcess>& processes, const std::string& name)
{
    for (const auto& p : processes)
        if (p.program.find(name) != std::string::npos)
            return p;
    return std::nullopt;
}

class WebHelperFixture : public EditorFixture
{
  protected:
    // The host tool's editor command on a bundle with the product's own page
    // (whose start-up line says when it is up). Each opening lasts until the
    // test asks for the window to close, or for the given seconds; the host
    // runs without core dumps, so that a crash ends it as quickly as a kill.
    std::unique_ptr<ChildProcess> startEditor(const Format& format, const std::vector<std::string>& options,
                                              int seconds = 600)
    {
        auto env = sandbox.environment();
        env["DISPLAY"] = display->name();
        env.erase("WAYLAND_DISPLAY");
        env.erase("VEMO_UI_URL");
        std::vector<std::string> argv{"/bin/sh",
                                      "-c",
                                      "ulimit -c 0 && exec \"$@\"",
                                      "sh",
                                      AMBREL_HOST_TOOL,
                                      "editor",
                                      format.bundle,
                                      "--seconds",
                                      std::to_string(seconds),
                                      "--watch",
                                      control().getFullPathName().toStdString(),
                                      "--until",
                                      "close"};
        argv.insert(argv.end(), options.begin(), options.end());
        lastErr = sandbox.file("host-err.txt").getFullPathName().toStdString();
        return std::make_unique<ChildProcess>(argv, env, sandbox.root().getFullPathName().toStdString(),
                                              sandbox.file("host-out.txt").getFullPathName().toStdString(),
                                              lastErr);
    }

    juce::File control() const { return sandbox.file("control.txt"); }

    // Ends the current opening of the window (the host tool watches the file).
    void requestClose() const { control().appendText("close\n"); }

    int pagesStarted() const
    {
        const auto text = logFile().loadFileAsString();
        int count = 0;
        for (int at = text.indexOf(" ready "); at >= 0; at = text.indexOf(at + 1, " ready "))
            ++count;
        return count;
    }

    bool waitForPage(ChildProcess& host, int count)
    {
        return host.waitUntil([&] { return pagesStarted() >= count; }, pageStartLimit);
    }

    std::vector<RunProcess> runProcesses() const
    {
        return processesMentioning(sandbox.root().getFullPathName().toStdString());
    }

    struct Aftermath
    {
        std::vector<RunProcess> leftAtLimit; // still running when the limit passed
        std::vector<RunProcess> leftAtEnd;   // still running when the watch ended
        double milliseconds = 0.0;           // until the last one went, or the watch ended
        double helperCpuSeconds = 0.0;       // the helper's CPU time within the limit
    };

    // Watches the run's processes from the moment the host has ended until
    // none is left; past the limit only to tell when they went.
    Aftermath watchAfterHostEnded(const RunProcess& helper) const
    {
        constexpr auto watchLimit = 10s;
        const auto ended = Clock::now();
        const auto helperCpuAtEnd = cpuSecondsOf(helper);
        Aftermath result;
        for (;;)
        {
            const auto left = runProcesses();
            const auto elapsed = Clock::now() - ended;
            result.milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
            if (elapsed <= cleanUpLimit)
            {
                result.leftAtLimit = left;
                if (const auto cpu = cpuSecondsOf(helper); cpu && helperCpuAtEnd)
                    result.helperCpuSeconds = *cpu - *helperCpuAtEnd;
            }
            if (left.empty() || elapsed > watchLimit)
            {
                result.leftAtEnd = left;
                return result;
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    static std::string describe(const Aftermath& after)
    {
        const auto ms = std::to_string(static_cast<int>(after.milliseconds));
        return "still running a second after the host ended: " + namesOf(after.leftAtLimit) +
               (after.leftAtEnd.empty() ? "; all gone after " + ms + " ms"
                                        : "; still running after " + ms + " ms: " + namesOf(after.leftAtEnd));
    }
};

class WebHelperLifetime
    : public WebHelperFixture
    , public ::testing::WithParamInterface<Case>
{
};

TEST_P(WebHelperLifetime, NothingOfTheRunOutlivesTheHost)
{
    const auto& c = GetParam();
    std::vector<std::string> options{"--reopen", std::to_string(c.openings)};
    if (c.ending == Ending::exitOpen)
        options.push_back("--exit-open");
    auto host = startEditor(c.format, options);
    ASSERT_TRUE(host->started());
    for (int opening = 1; opening <= c.openings; ++opening)
    {
        ASSERT_TRUE(waitForPage(*host, opening)) << logFile().loadFileAsString() << err();
        if (opening < c.openings)
            requestClose();
    }

    // The run as it stands: the host, the helper and WebKit's processes (the
    // earlier window's helper, if any, went with that window).
    const auto before = runProcesses();
    const auto helper = findProgram(before, "juce_linux_subprocess");
    ASSERT_TRUE(helper) << namesOf(before);
    ASSERT_TRUE(findProgram(before, "WebKitWebProcess")) << namesOf(before);
    ASSERT_TRUE(findProgram(before, "WebKitNetworkProcess")) << namesOf(before);
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const RunProcess& p)
                            { return p.program.find("juce_linux_subprocess") != std::string::npos; }),
              1)
        << namesOf(before);

    switch (c.ending)
    {
    case Ending::killed:
        host->signal(SIGKILL);
        break;
    case Ending::segfault:
        host->signal(SIGSEGV);
        break;
    case Ending::abort:
        host->signal(SIGABRT);
        break;
    case Ending::exitOpen:
    case Ending::closed:
        requestClose();
        break;
    }
    const int status = host->wait(60s);
    ASSERT_NE(status, -1) << "the host did not end\n" << err();
    switch (c.ending)
    {
    case Ending::killed:
        ASSERT_EQ(status, 128 + SIGKILL) << err();
        break;
    case Ending::segfault:
    case Ending::abort:
        // The signal's own status, or a sanitizer's after it has reported
        // the fault.
        ASSERT_NE(status, 0) << err();
        break;
    case Ending::exitOpen:
        // exit() runs the static destructors while the plug-in's threads
        // still run (its side of the helper's pipe among them): nothing those
        // threads use may go with them.
    case Ending::closed:
        ASSERT_EQ(status, 0) << err();
        break;
    }

    const auto after = watchAfterHostEnded(*helper);
    std::cout << caseName(c) << ": the run's last process went " << after.milliseconds
              << " ms after the host ended; the helper used " << after.helperCpuSeconds
              << " s of CPU time meanwhile\n";
    EXPECT_TRUE(after.leftAtLimit.empty()) << describe(after);
    // A helper spinning on its closed pipe takes a whole core.
    EXPECT_LT(after.helperCpuSeconds, 0.25);
}

std::vector<Case> lifetimeCases()
{
    std::vector<Case> cases;
    for (const auto& format : allFormats())
    {
        for (const auto ending :
             {Ending::killed, Ending::segfault, Ending::abort, Ending::exitOpen, Ending::closed})
            cases.push_back({format, ending, 1});
        // A window opened again gets a helper of its own, which ends with the host too.
        cases.push_back({format, Ending::killed, 2});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Endings, WebHelperLifetime, ::testing::ValuesIn(lifetimeCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return caseName(param.param); });

class WebHelperLoss
    : public WebHelperFixture
    , public ::testing::WithParamInterface<Format>
{
};

// The helper gone under a running host (WebKit crashed, the user killed it):
// the host's side stops listening to the closed pipe instead of spinning on
// it, and writing to it later (the levels, the closing "quit") neither
// raises SIGPIPE nor hangs.
TEST_P(WebHelperLoss, LeavesTheHostIdleAndAbleToCloseTheWindow)
{
    auto host = startEditor(GetParam(), {});
    ASSERT_TRUE(host->started());
    ASSERT_TRUE(waitForPage(*host, 1)) << logFile().loadFileAsString() << err();

    const auto before = runProcesses();
    const auto helper = findProgram(before, "juce_linux_subprocess");
    const auto hostProcess = findProgram(before, "ambrel-host");
    ASSERT_TRUE(helper) << namesOf(before);
    ASSERT_TRUE(hostProcess) << namesOf(before);

    kill(helper->pid, SIGKILL);
    ASSERT_TRUE(host->waitUntil([&] { return !cpuSecondsOf(*helper); }, 10s));

    // The host's CPU time over two seconds: idle apart from its timers, where
    // a thread spinning on the closed pipe would take a whole core.
    const auto cpuBefore = cpuSecondsOf(*hostProcess);
    const auto start = Clock::now();
    host->waitUntil([] { return false; }, 2s);
    const auto cpuAfter = cpuSecondsOf(*hostProcess);
    ASSERT_TRUE(cpuBefore && cpuAfter)
        << "the host ended (status " << host->wait(0ms) << ") once its helper had gone\n"
        << err();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double share = (*cpuAfter - *cpuBefore) / seconds;
    std::cout << GetParam().name << ": the host used " << share * 100.0
              << " % of a core with its helper gone\n";
    EXPECT_LT(share, 0.5);

    // The window closes and the host quits normally.
    requestClose();
    EXPECT_EQ(host->wait(30s), 0) << err();
    const auto after = watchAfterHostEnded(*helper);
    EXPECT_TRUE(after.leftAtLimit.empty()) << describe(after);
}

INSTANTIATE_TEST_SUITE_P(Formats, WebHelperLoss, ::testing::ValuesIn(allFormats()),
                         [](const ::testing::TestParamInfo<Format>& param)
                         { return formatTestName(param.param); });

// Closing the window leaves none of the host's pipe ends behind (four were
// left open for every window opened), beyond the four of the one page the
// plug-in keeps for the next opening.
TEST_P(WebHelperLoss, ReopeningTheWindowLeavesNoDescriptorsBehind)
{
    constexpr int openings = 4;
    auto host = startEditor(GetParam(), {"--reopen", std::to_string(openings), "--fds"}, 1);
    ASSERT_TRUE(host->started());
    ASSERT_EQ(host->wait(120s), 0) << err();

    std::vector<int> descriptors;
    for (const auto& line : juce::StringArray::fromLines(sandbox.file("host-out.txt").loadFileAsString()))
        if (line.contains("descriptors "))
            descriptors.push_back(line.fromLastOccurrenceOf("descriptors ", false, false).getIntValue());
    ASSERT_EQ(descriptors.size(), static_cast<size_t>(openings))
        << sandbox.file("host-out.txt").loadFileAsString();
    std::cout << GetParam().name << ": open descriptors after each close:";
    for (const int count : descriptors)
        std::cout << " " << count;
    std::cout << "\n";
    EXPECT_LE(*std::max_element(descriptors.begin(), descriptors.end()), descriptors.front() + 4);
}

} // namespace
} // namespace vemo::e2e
