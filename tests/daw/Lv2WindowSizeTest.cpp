// The LV2's window takes every size chosen in the page's menu, larger and
// smaller, in jalv (Debian's jalv.gtk3 1.6, which embeds the plug-in's X11
// window through suil's GTK 3 wrapper, as Audacity does) under a private X
// server with a window manager and a JACK server of the test's own. The
// framework's LV2 window used to keep its largest size: after 125 %, choosing
// 100 % or 75 % lit the choice while window and page stayed at 125 %.
//
// Between two choices the test waits longer than the framework keeps its
// window's drawing image after the last paint (3 s): the next paint makes a
// new one and sets the window's bounds again, which wrote over the size the
// window asks its host for.

#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/JackServer.h"
#include "support/Leftovers.h"
#include "support/PluginPage.h"
#include "support/Sandbox.h"
#include "support/Step.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

const char* const jalv = "/usr/bin/jalv.gtk3";
const char* const pluginUri = "urn:vemo-audio:ambrel";
// jalv titles its window after the plug-in.
const char* const windowTitle = "Ambrel";

constexpr double sizes[] = {1.25, 1.0, 0.75, 1.0, 1.25, 0.75};
constexpr auto pause = 4s;

TEST(Lv2WindowSize, JalvFollowsEverySizeChosenInThePage)
{
    if (!juce::File(jalv).existsAsFile())
        GTEST_FAIL() << jalv << " is missing (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
    Sandbox sandbox;
    const auto lv2 = sandbox.file("home/.lv2");
    ASSERT_TRUE(lv2.createDirectory());
    ASSERT_TRUE(juce::File(AMBREL_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("Ambrel.lv2"), true));
    const auto scratch = sandbox.file("scratch");
    ASSERT_TRUE(scratch.createDirectory());
    Desktop desktop(scratch.getFullPathName().toStdString(), "1600x1000x24");
    ASSERT_TRUE(desktop.ready()) << desktop.problem();
    JackServer jack(scratch.getFullPathName().toStdString());
    ASSERT_TRUE(jack.ready()) << "the JACK server did not start";

    PluginPage page(desktop, sandbox.file("home/.local/state/Ambrel/ui.log"));
    auto env = sandbox.environment();
    env["DISPLAY"] = desktop.display();
    jack.addTo(env);
    std::unique_ptr<ChildProcess> host;
    {
        Step step("jalv shows the plug-in's window with the page started");
        host = std::make_unique<ChildProcess>(std::vector<std::string>{jalv, pluginUri}, env,
                                              scratch.getFullPathName().toStdString(),
                                              sandbox.file("jalv-out.txt").getFullPathName().toStdString(),
                                              sandbox.file("jalv-err.txt").getFullPathName().toStdString());
        ASSERT_TRUE(host->waitUntil([&] { return page.starts() > 0 && page.view().has_value(); }, 120s))
            << sandbox.file("jalv-err.txt").loadFileAsString();
    }

    for (const auto size : sizes)
    {
        const int percent = static_cast<int>(std::lround(size * 100));
        Step step(std::to_string(percent) + " % chosen in the page: the page and jalv's window take it");
        host->waitUntil([] { return false; }, pause);
        ASSERT_TRUE(page.chooseSize(size, 60s)) << "the page did not take the size";
        const int wanted = static_cast<int>(std::lround(PluginPage::baseWidth * size));
        std::optional<DesktopWindow> window;
        const bool followed = host->waitUntil(
            [&]
            {
                window = desktop.window(windowTitle);
                return window && window->box.width == wanted;
            },
            30s);
        EXPECT_TRUE(followed) << "jalv's window is " << (window ? window->box.width : 0)
                              << " px wide, the page " << wanted;
        const auto view = page.view();
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->width, wanted) << "the page did not keep its size";
    }

    {
        Step step("jalv quits when its window is closed, leaving nothing running");
        const auto window = desktop.window(windowTitle);
        ASSERT_TRUE(window.has_value());
        ASSERT_TRUE(desktop.close(*window));
        EXPECT_EQ(host->wait(60s), 0);
        EXPECT_EQ(listed(processesLeft(sandbox, 60s)), "") << "still running";
    }
}

} // namespace
} // namespace vemo::e2e
