// A GTK 2 host (tests/e2e/gtkhost) embeds the VST3's editor as Ardour does
// and opens and closes it at random moments, under a private X server with a
// window manager. GTK 2's default X error handler ends the process on any X
// error it is not trapping, whichever display connection it came from, so the
// plug-in's own connection must never let one reach it, while the host's own
// errors and traps keep working as before.

#include "support/ChildProcess.h"
#include "support/Display.h"
#include "support/Formats.h"
#include "support/Sandbox.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <regex>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

struct GtkHostRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A number from the environment, or the fallback.
unsigned fromEnvironment(const char* name, unsigned fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::stoul(value)) : fallback;
}

class GtkHostTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scratch = sandbox.file("scratch");
        scratch.createDirectory();
        const auto folder = scratch.getFullPathName().toStdString();
        display = std::make_unique<VirtualDisplay>(folder);
        if (display->name().empty())
            GTEST_SKIP() << "no Xvfb on this machine";
        environment = sandbox.environment();
        environment["DISPLAY"] = display->name();
        environment.erase("WAYLAND_DISPLAY");
        environment.erase("VEMO_UI_URL");
        windowManager = std::make_unique<WindowManager>(environment, folder);
        ASSERT_TRUE(windowManager->running()) << "openbox did not come up on " << display->name();
    }

    GtkHostRun runHost(const std::vector<std::string>& arguments, std::chrono::seconds timeout)
    {
        std::vector<std::string> argv{
            AMBREL_GTK_HOST, vst3().bundle, "--ready-log",
            sandbox.file("home/.local/state/Ambrel/ui.log").getFullPathName().toStdString()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const auto out = sandbox.file("gtkhost-out.txt").getFullPathName().toStdString();
        const auto err = sandbox.file("gtkhost-err.txt").getFullPathName().toStdString();
        GtkHostRun run;
        {
            // Its own process group: the web engine's processes go with it.
            ChildProcess host(argv, environment, sandbox.root().getFullPathName().toStdString(), out, err);
            run.exitCode = host.started() ? host.wait(timeout) : -1;
        }
        run.out = juce::File(out).loadFileAsString().toStdString();
        run.err = juce::File(err).loadFileAsString().toStdString();
        return run;
    }

    Sandbox sandbox;
    juce::File scratch;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WindowManager> windowManager;
    std::map<std::string, std::string> environment;
};

TEST_F(GtkHostTest, OpeningAndClosingTheEditorAtRandomMomentsNeverEndsTheHost)
{
    // AMBREL_GTKHOST_SEED replays a run's choices (the timing is the machine's).
    const auto seed = fromEnvironment("AMBREL_GTKHOST_SEED", std::random_device{}());
    const auto rounds = fromEnvironment("AMBREL_GTKHOST_ROUNDS", 24);
    const auto run = runHost({"--rounds", std::to_string(rounds), "--seed", std::to_string(seed)}, 480s);

    ASSERT_EQ(run.exitCode, 0) << "AMBREL_GTKHOST_SEED=" << seed << "\n" << run.err << "\n" << run.out;
    // GTK's message names the program; the web engine's helper process, which
    // shares stderr, has its own.
    EXPECT_EQ(run.err.find("'ambrel-gtkhost' received an X Window System error"), std::string::npos) << run.err;

    std::smatch found;
    const std::regex summary(
        R"(rounds (\d+), pages ready (\d+), resizes (\d+), instances (\d+), module loads )"
        R"((\d+), trap checks (\d+), chain checked (\w+))");
    ASSERT_TRUE(std::regex_search(run.out, found, summary)) << run.out;
    EXPECT_EQ(std::stoi(found[1]), static_cast<int>(rounds));
    // The first round waits for the page and resizes the window.
    EXPECT_GE(std::stoi(found[2]), 1);
    EXPECT_GE(std::stoi(found[3]), 1);
    EXPECT_GE(std::stoi(found[4]), 2);
    EXPECT_GE(std::stoi(found[5]), 2);
    EXPECT_GE(std::stoi(found[6]), 2);
    EXPECT_EQ(found[7], "yes");
}

TEST_F(GtkHostTest, AnXErrorOfTheHostsOwnDisplayStillEndsTheHost)
{
    const auto run = runHost({"--rounds", "1", "--provoke-host-error"}, 180s);

    // GTK's default handler: its message, then exit status 1. The request is
    // the host's MapWindow (8) on a destroyed window.
    EXPECT_NE(run.out.find("provoking an X error on the host's display"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("BadWindow"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("request_code 8 "), std::string::npos) << run.err;
}

} // namespace
} // namespace vemo::e2e
