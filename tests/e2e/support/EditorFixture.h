#pragma once

// Shared by the tests that open the plug-in's window: a private X server, a
// page server for pages given through VEMO_UI_URL, the host tool in a
// sandbox, and the reading of what the page wrote into the UI log.

#include "ChildProcess.h"
#include "Display.h"
#include "Formats.h"
#include "PageReport.h"
#include "PageServer.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vemo::e2e
{

using namespace std::chrono_literals;

inline juce::StringArray keysOf(const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add(p.name.toString());
    return keys;
}

class EditorFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scratch = sandbox.file("scratch");
        scratch.createDirectory();
        display = std::make_unique<VirtualDisplay>(scratch.getFullPathName().toStdString());
        if (display->name().empty())
            GTEST_SKIP() << "no Xvfb on this machine";
        server = std::make_unique<PageServer>(pageFolders());
        ASSERT_GT(server->port(), 0);
    }

    // The folders the page server serves by file name, first match wins.
    virtual std::vector<juce::File> pageFolders() const
    {
        return {juce::File(AMBREL_EDITOR_TEST_PAGE), juce::File(AMBREL_UI_DIR "/juce")};
    }

    juce::File logFile() const { return sandbox.file("home/.local/state/Ambrel/ui.log"); }

    // Starts the host tool's editor command on the VST3 (or the given format),
    // optionally inside a private mount namespace in which the named libraries
    // are hidden.
    std::unique_ptr<ChildProcess> startHost(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& hiddenLibraries = {},
                                            bool useDevPage = true, const Format& format = vst3())
    {
        auto env = sandbox.environment();
        env["DISPLAY"] = display->name();
        env.erase("WAYLAND_DISPLAY");
        if (useDevPage)
            env["VEMO_UI_URL"] = server->url().toStdString();
        else
            env.erase("VEMO_UI_URL");

        std::vector<std::string> argv{AMBREL_HOST_TOOL, "editor", format.bundle};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!hiddenLibraries.empty())
        {
            // An overlay over the library folder whose upper layer holds
            // whiteouts: the names are gone for this process tree only, the
            // files they point to stay reachable by their other names.
            std::string hide;
            for (const auto& name : hiddenLibraries)
                hide += " " + name;
            const std::string script =
                "set -e; lib=" + std::string(libraryFolder) +
                "; t=$(mktemp -d); mount -t tmpfs tmpfs \"$t\"; mkdir \"$t/u\" \"$t/w\";"
                " cd \"$lib\"; for pattern in" +
                hide +
                "; do for f in $pattern; do"
                " [ -e \"$f\" ] || [ -L \"$f\" ] && mknod \"$t/u/$f\" c 0 0; done; done; cd /;"
                " mount -t overlay overlay -o \"lowerdir=$lib,upperdir=$t/u,workdir=$t/w\" \"$lib\";"
                " cd \"$OLDPWD_SANDBOX\"; exec \"$@\"";
            env["OLDPWD_SANDBOX"] = sandbox.root().getFullPathName().toStdString();
            argv.insert(argv.begin(), {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                       script, "sh"});
        }
        const auto out = sandbox.file("host-out.txt").getNonexistentSibling().getFullPathName().toStdString();
        const auto err = sandbox.file("host-err.txt").getNonexistentSibling().getFullPathName().toStdString();
        lastOut = out;
        lastErr = err;
        return std::make_unique<ChildProcess>(argv, env, sandbox.root().getFullPathName().toStdString(), out,
                                              err);
    }

    std::string out() const { return juce::File(lastOut).loadFileAsString().toStdString(); }
    std::string err() const { return juce::File(lastErr).loadFileAsString().toStdString(); }

    // The openings of the window the host tool has reported so far.
    int openingsDone() const
    {
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines(juce::String(out())))
            count += line.startsWith("opening ") ? 1 : 0;
        return count;
    }

    // Waits for the host to end for as long as its openings keep coming (a
    // busy machine may take minutes); a minute without a new one is a hang.
    ::testing::AssertionResult openingsKeepComingUntilTheEnd(ChildProcess& host) const
    {
        for (int seen = 0; host.running();)
        {
            if (!host.waitUntil([&] { return openingsDone() > seen || !host.running(); }, 60s))
                return ::testing::AssertionFailure() << "no opening for a minute after " << seen << "\n"
                                                     << out() << err();
            seen = openingsDone();
        }
        return ::testing::AssertionSuccess();
    }

    static bool canHideLibraries()
    {
        return geteuid() == 0 && juce::File("/usr/bin/unshare").existsAsFile() &&
               juce::File(libraryFolder).isDirectory();
    }

    // The colour at a point of a screenshot of the window's area.
    std::array<int, 3> colourAt(const std::string& shot, int x, int y) const
    {
        const auto p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        const auto text = juce::StringArray::fromTokens(
            VirtualDisplay::measure(shot, {},
                                    "%[fx:int(255*" + p + ".r+0.5)],%[fx:int(255*" + p +
                                        ".g+0.5)],%[fx:int(255*" + p + ".b+0.5)]"),
            ",", "");
        if (text.size() != 3)
            return {-1, -1, -1};
        return {text[0].getIntValue(), text[1].getIntValue(), text[2].getIntValue()};
    }

    static bool near(const std::array<int, 3>& colour, std::array<int, 3> expected)
    {
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(colour[i] - expected[i]) > 6)
                return false;
        return true;
    }

    static constexpr const char* libraryFolder = "/usr/lib/x86_64-linux-gnu";
    static constexpr std::array<int, 3> pageColour{0x2a, 0x6f, 0x97};    // the test page's background
    static constexpr std::array<int, 3> messageColour{0x1d, 0x1f, 0x24}; // the missing-engine message

    Sandbox sandbox;
    juce::File scratch;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<PageServer> server;
    std::string lastOut, lastErr;
};

} // namespace vemo::e2e
