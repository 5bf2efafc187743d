// jalv (Debian's jalv 1.6), the LV2 reference host, with the built LV2 under a
// private X server with a window manager and a JACK server of the test's own
// (dummy driver), in both of its views. Its generic controls (-g), which it
// builds from the ports' description, set the plug-in's sound: a 30 Hz tone
// through it, recorded from its output, rises by the low shelf's gain once
// "12" is typed into its Low Gain field. In the plug-in's own window the page
// shows the value jalv started the port at, and an edit of the page's own
// holds while jalv runs blocks.

#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/JackServer.h"
#include "support/PageReport.h"
#include "support/PageServer.h"
#include "support/Sandbox.h"
#include "support/Wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

const char* const jalv = "/usr/bin/jalv.gtk3";
const char* const pluginUri = "urn:vemo-audio:ambrel";

class Jalv : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<JackServer> jack;
    std::vector<std::unique_ptr<ChildProcess>> programs;

    void SetUp() override
    {
        if (!juce::File(jalv).existsAsFile())
            GTEST_FAIL() << "jalv is not installed (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
        const auto scratch = sandbox.file("scratch");
        ASSERT_TRUE(scratch.createDirectory());
        desktop = std::make_unique<Desktop>(scratch.getFullPathName().toStdString(), "1600x1000x24");
        ASSERT_TRUE(desktop->ready()) << desktop->problem();
        jack = std::make_unique<JackServer>(scratch.getFullPathName().toStdString());
        ASSERT_TRUE(jack->ready()) << "the JACK server did not start";
    }

    void TearDown() override
    {
        // jalv and the JACK clients close before their server, each on a
        // SIGTERM (killed, they leave the server waiting for them, and a
        // server that ends late is killed too and stays in JACK's registry of
        // servers, which holds eight).
        for (auto& program : programs)
        {
            program->signal(SIGTERM);
            program->wait(30s);
        }
        programs.clear();
        jack.reset();
        desktop.reset();
    }

    std::map<std::string, std::string> environment() const
    {
        auto env = sandbox.environment();
        env["DISPLAY"] = desktop->display();
        env["LV2_PATH"] = juce::File(AMBREL_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString();
        jack->addTo(env);
        return env;
    }

    ChildProcess& start(const std::vector<std::string>& argv, const std::string& name,
                        std::map<std::string, std::string> env = {})
    {
        if (env.empty())
            env = environment();
        programs.push_back(std::make_unique<ChildProcess>(argv, env,
                                                          sandbox.root().getFullPathName().toStdString(),
                                                          path(name + "-out.txt"), path(name + "-err.txt")));
        return *programs.back();
    }

    // A JACK tool run to its end; true when it succeeded.
    bool jackTool(const std::vector<std::string>& argv, const std::string& name)
    {
        ChildProcess tool(argv, environment(), sandbox.root().getFullPathName().toStdString(),
                          path(name + "-out.txt"), path(name + "-err.txt"));
        return tool.wait(60s) == 0;
    }

    std::string path(const juce::String& name) const
    {
        return sandbox.file(name).getFullPathName().toStdString();
    }

    std::string text(const juce::String& name) const
    {
        return sandbox.file(name).loadFileAsString().toStdString();
    }

    // Waits until jalv's JACK client has its ports.
    bool pluginPortsUp(ChildProcess& host)
    {
        return host.waitUntil(
            [&]
            {
                return jackTool({"/usr/bin/jack_lsp"}, "lsp") &&
                       text("lsp-out.txt").find("Ambrel:audio_out_1") != std::string::npos;
            },
            120s);
    }

    // The RMS level of two seconds of the plug-in's left output, in dB.
    double recordLevel(const std::string& name)
    {
        const auto file = path(name + ".wav");
        EXPECT_TRUE(
            jackTool({"/usr/bin/jack_rec", "-f", file, "-d", "2", "-b", "24", "Ambrel:audio_out_1"}, name));
        const auto wav = readWav(juce::File(file));
        EXPECT_TRUE(wav.ok && wav.audio.getNumSamples() > 48000) << name;
        return 20.0 * std::log10(static_cast<double>(wav.audio.getRMSLevel(0, 0, wav.audio.getNumSamples())));
    }
};

TEST_F(Jalv, ItsGenericControlsSetThePluginsSound)
{
    auto& host = start({jalv, "-g", "-c", "drive=0", pluginUri}, "jalv");
    ASSERT_TRUE(pluginPortsUp(host)) << text("jalv-err.txt");
    std::optional<DesktopWindow> window;
    ASSERT_TRUE(host.waitUntil([&] { return (window = desktop->window("Ambrel")).has_value(); }, 60s));

    // A tone at 30 Hz, far below the low shelf's corner, in blocks of 400 ms.
    start({"/usr/bin/jack_metro", "-n", "tone", "-f", "30", "-b", "120", "-D", "400", "-A", "0.1"}, "metro");
    ASSERT_TRUE(host.waitUntil(
        [&] {
            return jackTool({"/usr/bin/jack_connect", "tone:120_bpm", "Ambrel:audio_in_1"}, "connect");
        },
        30s));
    const double flat = recordLevel("flat");

    // jalv opens with Low Gain's field focused; a value typed there is what
    // its slider sets too.
    ASSERT_TRUE(desktop->activate(*window));
    ASSERT_TRUE(desktop->key("ctrl+a"));
    ASSERT_TRUE(desktop->type("12"));
    ASSERT_TRUE(desktop->key("Return"));
    double raised = flat;
    host.waitUntil([&] { return (raised = recordLevel("raised")) > flat + 6.0; }, 60s);
    EXPECT_NEAR(raised - flat, 11.0, 1.5) << "flat " << flat << " dB, raised " << raised << " dB";
    EXPECT_TRUE(host.running()) << text("jalv-err.txt");
}

TEST_F(Jalv, ThePageShowsJalvsPortsAndKeepsItsOwnEdit)
{
    const juce::File ui(AMBREL_UI_DIR);
    PageServer server(
        {juce::File(AMBREL_LV2_PORTS_TEST_PAGE), ui, ui.getChildFile("vemo"), ui.getChildFile("juce")});
    ASSERT_GT(server.port(), 0);
    auto env = environment();
    env["VEMO_UI_URL"] = (server.url() + "jalv.html").toStdString();
    auto& host = start({jalv, "-c", "low=12", pluginUri}, "jalv", env);
    ASSERT_TRUE(pluginPortsUp(host)) << text("jalv-err.txt");

    const auto log = sandbox.file("home/.local/state/Ambrel/ui.log");
    ASSERT_TRUE(host.waitUntil([&] { return PageReport(log).has(1, "done"); }, 120s))
        << log.loadFileAsString() << text("jalv-err.txt");
    const PageReport report(log);
    EXPECT_FALSE(report.has(1, "error")) << report.get(1, "error").toString();
    EXPECT_NEAR(static_cast<double>(report.get(1, "fromHost")["low"]), 12.0, 1e-3) << report.allText;
    const auto edit = report.get(1, "edit");
    EXPECT_NEAR(static_cast<double>(edit["mid"]), -5.0, 1e-3) << report.allText;
    ASSERT_GT(edit["seen"].size(), 0) << report.allText;
    for (const auto& value : *edit["seen"].getArray())
        EXPECT_NEAR(static_cast<double>(value), -5.0, 1e-3) << "the edit went back: " << report.allText;
}

} // namespace
} // namespace vemo::e2e
