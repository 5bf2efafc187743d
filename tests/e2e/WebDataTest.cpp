// The web view keeps no website data on disk. WebKit's default data folders
// are named after the program, and a plug-in's web helper is a new temporary
// copy each time, so every helper used to leave a folder in the user's data
// and cache folders for good. However often the window opens and however the
// host ends, the user's folders hold nothing beyond a fixed set afterwards.

#include "support/EditorFixture.h"
#include "support/RunProcesses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace vemo::e2e
{
namespace
{

// A web page takes a few seconds to start; a busy machine takes longer.
constexpr auto pageStartLimit = 90s;

// What a run may leave in the user's folders, each one folder however often
// the window opens: the page's log, the media framework's plug-in registry
// and the graphics driver's shader cache.
const std::set<std::string> allowedEntries{
    "home/.local/state/Ambrel",
    "home/.cache/gstreamer-1.0",
    "home/.cache/mesa_shader_cache",
};

// The folders whose entries are checked.
const std::vector<std::string> userFolders{
    "home/.local/share",
    "home/.cache",
    "home/.config",
    "home/.local/state",
};

class WebData
    : public EditorFixture
    , public ::testing::WithParamInterface<Format>
{
  protected:
    // The host tool's editor command with the product's own page, whose
    // start-up line says when it is up; each opening lasts until the test
    // asks for the window to close.
    std::unique_ptr<ChildProcess> startEditor(int openings)
    {
        auto env = sandbox.environment();
        env["DISPLAY"] = display->name();
        env.erase("WAYLAND_DISPLAY");
        env.erase("VEMO_UI_URL");
        const std::vector<std::string> argv{AMBREL_HOST_TOOL,
                                            "editor",
                                            GetParam().bundle,
                                            "--seconds",
                                            "600",
                                            "--reopen",
                                            std::to_string(openings),
                                            "--watch",
                                            control().getFullPathName().toStdString(),
                                            "--until",
                                            "close"};
        lastErr = sandbox.file("host-err.txt").getNonexistentSibling().getFullPathName().toStdString();
        return std::make_unique<ChildProcess>(argv, env, sandbox.root().getFullPathName().toStdString(),
                                              sandbox.file("host-out.txt").getFullPathName().toStdString(),
                                              lastErr);
    }

    juce::File control() const { return sandbox.file("control.txt"); }
    void requestClose() const { control().appendText("close\n"); }

    int pagesStarted() const
    {
        const auto text = logFile().loadFileAsString();
        int count = 0;
        for (int at = text.indexOf(" ready "); at >= 0; at = text.indexOf(at + 1, " ready "))
            ++count;
        return count;
    }

    // Opens the window the given number of times, closing it in between.
    void openWindow(ChildProcess& host, int openings)
    {
        const int before = pagesStarted();
        for (int opening = 1; opening <= openings; ++opening)
        {
            ASSERT_TRUE(host.waitUntil([&] { return pagesStarted() >= before + opening; }, pageStartLimit))
                << logFile().loadFileAsString() << err();
            if (opening < openings)
                requestClose();
        }
    }

    // Waits until nothing the sandboxed runs started is still running (a
    // killed host's helper and WebKit's processes end on their own).
    bool runEnded() const
    {
        const auto root = sandbox.root().getFullPathName().toStdString();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!processesMentioning(root).empty())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    std::set<std::string> leftInUserFolders() const
    {
        std::set<std::string> found;
        for (const auto& folder : userFolders)
            for (const auto& entry :
                 sandbox.file(folder).findChildFiles(juce::File::findFilesAndDirectories, false))
                found.insert(entry.getRelativePathFrom(sandbox.root()).toStdString());
        return found;
    }
};

// Two hosts one after the other: the first opens the window twice and quits
// with it closed, the second is killed with the window open.
TEST_P(WebData, NoFolderIsLeftBehindPerOpening)
{
    {
        auto host = startEditor(2);
        ASSERT_TRUE(host->started());
        openWindow(*host, 2);
        requestClose();
        ASSERT_EQ(host->wait(60s), 0) << err();
    }
    {
        auto host = startEditor(1);
        ASSERT_TRUE(host->started());
        openWindow(*host, 1);
        host->signal(SIGKILL);
        ASSERT_EQ(host->wait(60s), 128 + SIGKILL) << err();
    }
    ASSERT_TRUE(runEnded()) << "the killed host's helper did not end";
    ASSERT_GE(pagesStarted(), 3);

    std::vector<std::string> unexpected;
    for (const auto& entry : leftInUserFolders())
        if (allowedEntries.count(entry) == 0)
            unexpected.push_back(entry);
    std::string names;
    for (const auto& entry : unexpected)
        names += "\n  " + entry;
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " entries left in the user's folders:" << names;
}

INSTANTIATE_TEST_SUITE_P(Formats, WebData, ::testing::ValuesIn(allFormats()),
                         [](const ::testing::TestParamInfo<Format>& param)
                         { return formatTestName(param.param); });

} // namespace
} // namespace vemo::e2e
