// The LV2 in Audacity 3.2 (Debian's `audacity`), its real GUI on a private
// Xvfb screen with a window manager (openbox), driven by xdotool and by
// Audacity's scripting pipe (its mod-script-pipe module). Each step is
// printed, and a failure names the step.
//
// It loads (Audacity's plug-in registry says Valid=1); generated noise is
// exported; the effect's window shows the unit (the page's start-up line in
// its log, the window as large as the page); Low Gain is typed into the page
// as +12 dB and, once Audacity holds it, applied with the window's Apply
// button (the value reaches Audacity only through the UI's port write, on the
// UI's timer a moment after the typing: an Apply clicked at once may run with
// the earlier value); the exported result is the plug-in's own output for
// that setting (the host tool renders the same input to compare), aligned
// with the input (Audacity reads the latency the plug-in reports); Audacity
// quits cleanly, leaving nothing running and nothing in the user's folders
// but its own.
//
// Debian's Audacity 3.2.4 cannot show any X11 plug-in window: its build sets
// SUIL_MODULE_DIR to an empty string, so suil never finds its wrapper modules
// and Audacity falls back to its plain dialog (README). The test preloads a
// correction of that path (support/SuilModulesStandIn.cpp) to check that the
// window works where Audacity finds the modules; the same stand-in records the
// values the UI writes to Audacity's ports, for the test to wait for.
//
// Opt-in with the other real hosts: ctest -L hosts (make test-hosts).

#include "support/AudacityPipe.h"
#include "support/ChildProcess.h"
#include "support/Desktop.h"
#include "support/Leftovers.h"
#include "support/PluginPage.h"
#include "support/Sandbox.h"
#include "support/Step.h"
#include "support/Wav.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <iostream>
#include <regex>
#include <sys/stat.h>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

const char* const audacityProgram = "/usr/bin/audacity";
const char* const scriptModule = "/usr/lib/audacity/modules/mod-script-pipe.so";
// Audacity names an effect's command after its family, maker, name and URI;
// the test gives it a shortcut to open its window with.
const char* const effectCommand = "Effect_LV2_Vemo Audio_Ambrel_urn:vemo-audio:ambrel";
const char* const effectShortcut = "ctrl+shift+F9";

// The page at 100 %: where Low Gain's name is (double-click it to type a
// value); the effect window's Apply button, from the page's top-right corner.
constexpr int lowGainNameX = 293, lowGainNameY = 243;
constexpr int applyFromRight = 48, applyAbovePage = 23;

constexpr double noiseSeconds = 3.0;
constexpr double lowGainDb = 12.0;

// Audacity's configuration for the test: its scripting module on (with the
// date of its file, as Audacity records it, so that it does not ask), no
// welcome dialog, and the effect's shortcut.
std::string audacityConfig()
{
    struct stat info
    {
    };
    stat(scriptModule, &info);
    char date[32] = {};
    std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", std::localtime(&info.st_mtime));
    return std::string("PrefsVersion=1.1.1r1\n"
                       "[GUI]\nShowSplashScreen=0\n"
                       "[Module]\nmod-script-pipe=1\n"
                       "[ModulePath]\nmod-script-pipe=") +
           scriptModule + "\n[ModuleDateTime]\nmod-script-pipe=" + date +
           "\n[Version]\nMajor=3\nMinor=2\nMicro=4\n"
           "[NewKeys]\n" +
           effectCommand + "=Ctrl+Shift+F9\n";
}

// A port's index, from the bundle's description of the plug-in (-1: none).
int portIndexOf(const std::string& symbol)
{
    const auto text = juce::File(AMBREL_LV2_BUNDLE).getChildFile("dsp.ttl").loadFileAsString().toStdString();
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(R"(lv2:index (\d+) ;\s*lv2:symbol ")" + symbol + "\"")))
        return -1;
    return std::stoi(match[1].str());
}

// The level in dB of a channel below 40 Hz (two second-order low-passes),
// from a second on (the filters have settled).
double lowBandDb(const juce::AudioBuffer<float>& audio, double rate)
{
    juce::IIRFilter first, second;
    first.setCoefficients(juce::IIRCoefficients::makeLowPass(rate, 40.0));
    second.setCoefficients(juce::IIRCoefficients::makeLowPass(rate, 40.0));
    juce::AudioBuffer<float> band(audio);
    first.processSamples(band.getWritePointer(0), band.getNumSamples());
    second.processSamples(band.getWritePointer(0), band.getNumSamples());
    const auto start = static_cast<int>(rate);
    return juce::Decibels::gainToDecibels(band.getRMSLevel(0, start, band.getNumSamples() - start), -200.0f);
}

// How many samples the output lags the input (negative: leads), from the
// cross-correlation of their first differences (which the low band, the part
// the effect changes most, does not dominate).
int lagOf(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int maxLag)
{
    const int length = std::min(in.getNumSamples(), out.getNumSamples());
    const float* x = in.getReadPointer(0);
    const float* y = out.getReadPointer(0);
    int best = 0;
    double bestSum = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = maxLag + 1; i < length - maxLag; ++i)
            sum += double(x[i] - x[i - 1]) * double(y[i + lag] - y[i + lag - 1]);
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// How far one output is from another that is `lag` samples late, in dB of
// the first's level (its first channel, from the lag on).
double residualDb(const juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& late, int lag)
{
    double error = 0.0, level = 0.0;
    const int length = std::min(audio.getNumSamples(), late.getNumSamples() - std::max(lag, 0));
    for (int i = 0; i < length; ++i)
    {
        const double a = audio.getSample(0, i);
        const double b = late.getSample(0, i + std::max(lag, 0));
        error += (a - b) * (a - b);
        level += a * a;
    }
    return 10.0 * std::log10((error + 1.0e-30) / (level + 1.0e-30));
}

class AudacityHost : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<ChildProcess> audacity;
    std::unique_ptr<PluginPage> page;
    AudacityPipe pipe;

    void SetUp() override
    {
        if (!juce::File(audacityProgram).existsAsFile())
            GTEST_FAIL() << audacityProgram << " is missing (AMBREL_DAW_TESTS=1 scripts/bootstrap)";
        const auto lv2 = sandbox.file("home/.lv2");
        ASSERT_TRUE(lv2.createDirectory());
        ASSERT_TRUE(juce::File(AMBREL_LV2_BUNDLE).createSymbolicLink(lv2.getChildFile("Ambrel.lv2"), true));
        const auto config = sandbox.file("home/.config/audacity");
        ASSERT_TRUE(config.createDirectory());
        ASSERT_TRUE(config.getChildFile("audacity.cfg").replaceWithText(audacityConfig()));
        sandbox.file("out").createDirectory();
    }

    void TearDown() override
    {
        if (HasFailure() && desktop != nullptr && desktop->ready())
        {
            const auto shot = juce::File::getCurrentWorkingDirectory().getChildFile("audacity-failure.png");
            desktop->screenshot(shot.getFullPathName().toStdString());
            std::cout << "kept " << shot.getFullPathName() << "\n";
        }
        audacity.reset();
        desktop.reset();
    }

    std::string path(const juce::String& name) const
    {
        return sandbox.file(name).getFullPathName().toStdString();
    }

    bool running() const { return audacity != nullptr && audacity->running(); }

    std::optional<std::string> run(const std::string& command) { return pipe.command(command, 120s); }

    // The effect's window, when one is shown: Audacity titles it after the effect.
    std::optional<ScreenBox> effectWindow() const
    {
        for (const auto& box : desktop->visibleWindowsNamed("^Ambrel$"))
            return box;
        return std::nullopt;
    }

    // Whether the plug-in's UI has written a value to the port and Audacity
    // took it (the stand-in records a line "index value" for each write).
    bool audacityHolds(int port, double value) const
    {
        for (const auto& line :
             juce::StringArray::fromLines(sandbox.file("port-writes.txt").loadFileAsString()))
            if (line.upToFirstOccurrenceOf(" ", false, false).getIntValue() == port &&
                std::abs(line.fromFirstOccurrenceOf(" ", false, false).getDoubleValue() - value) < 0.01)
                return true;
        return false;
    }

    // Low Gain typed into the page until Audacity holds it: a double-click
    // that only gives the page the focus leaves no field open.
    bool typedInPage(int port)
    {
        return audacity->waitUntil(
            [&]
            {
                return page->typeValue(lowGainNameX, lowGainNameY, std::to_string(int(lowGainDb))) &&
                       audacity->waitUntil([&] { return audacityHolds(port, lowGainDb); }, 10s);
            },
            90s);
    }

    bool registryValid() const
    {
        const auto registry = sandbox.file("home/.config/audacity/pluginregistry.cfg").loadFileAsString();
        const auto entry = registry.fromFirstOccurrenceOf("Path=urn:vemo-audio:ambrel", false, false)
                               .upToFirstOccurrenceOf("\n[", false, false);
        return entry.contains("Valid=1");
    }

    juce::AudioBuffer<float> exported(const std::string& name)
    {
        const auto file = sandbox.file("out/" + name);
        EXPECT_TRUE(run("Export2: Filename=" + file.getFullPathName().toStdString() + " NumChannels=2"))
            << "export";
        const auto wav = readWav(file);
        EXPECT_TRUE(wav.ok) << "cannot read " << file.getFullPathName();
        rate = wav.sampleRate;
        return wav.audio;
    }

    double rate = 44100.0;
};

TEST_F(AudacityHost, LoadsShowsTheUnitAppliesItAlignedAndQuitsCleanly)
{
    {
        Step step("Audacity starts with the plug-in in its home folder, its scripting pipe answers");
        desktop = std::make_unique<Desktop>(path(""), "1600x1000x24");
        ASSERT_TRUE(desktop->ready()) << desktop->problem();
        auto env = sandbox.environment();
        env["DISPLAY"] = desktop->display();
        env["LD_PRELOAD"] = AMBREL_SUIL_MODULES_STAND_IN;
        env["AMBREL_PORT_WRITES"] = path("port-writes.txt");
        audacity = std::make_unique<ChildProcess>(std::vector<std::string>{audacityProgram}, env, path(""),
                                                  path("audacity-out.txt"), path("audacity-err.txt"));
        ASSERT_TRUE(audacity->started());
        page = std::make_unique<PluginPage>(*desktop, sandbox.file("home/.local/state/Ambrel/ui.log"));
        ASSERT_TRUE(pipe.connect(180s)) << "no answer";
    }
    {
        Step step("its plug-in registry holds the plug-in as valid");
        ASSERT_TRUE(audacity->waitUntil([&] { return registryValid(); }, 60s)) << "Valid=1 missing";
    }
    juce::AudioBuffer<float> input;
    {
        Step step("noise is generated and exported");
        ASSERT_TRUE(run("NewStereoTrack:"));
        ASSERT_TRUE(run("Select: Start=0 End=" + std::to_string(noiseSeconds) + " Track=0 TrackCount=1"));
        ASSERT_TRUE(run("Noise: Type=White Amplitude=0.5"));
        input = exported("in.wav");
        ASSERT_GT(input.getNumSamples(), int(rate * 2.0));
    }
    std::optional<ScreenBox> view;
    {
        Step step("the effect's window shows the unit");
        const auto startsBefore = page->starts();
        const auto main = desktop->window("Audacity");
        ASSERT_TRUE(main.has_value()) << "no main window";
        ASSERT_TRUE(desktop->activate(*main));
        ASSERT_TRUE(desktop->key(effectShortcut));
        ASSERT_TRUE(audacity->waitUntil([&] { return page->starts() > startsBefore; }, 120s))
            << "the page did not start (Audacity's plain dialog instead?)";
        const auto window = effectWindow();
        view = page->view();
        ASSERT_TRUE(window && view) << "no effect window or no page in it";
        EXPECT_GE(window->width, PluginPage::baseWidth) << "the window is smaller than the page";
    }
    {
        Step step("Low Gain is typed into the page, reaches Audacity and is applied with the window's Apply");
        const auto lowGainPort = portIndexOf("low");
        ASSERT_GE(lowGainPort, 0) << "no port \"low\" in the bundle's description";
        ASSERT_TRUE(typedInPage(lowGainPort))
            << "the page's value never reached Audacity (no port write of it)";
        ASSERT_TRUE(desktop->click(view->x + view->width - applyFromRight, view->y - applyAbovePage, 1));
        // Audacity runs scripted commands also while an effect's window is
        // open: none is sent before it has closed.
        ASSERT_TRUE(audacity->waitUntil([&] { return !effectWindow().has_value(); }, 120s))
            << "the window stayed open";
    }
    {
        Step step("the result is the plug-in's with Low Gain +12 dB, aligned with the input");
        const auto output = exported("out.wav");
        ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
        EXPECT_EQ(lagOf(input, output, 300), 0) << "the output is shifted";
        // The same input through the host tool with the same setting: what the
        // plug-in makes of it, not compensated for its latency.
        ChildProcess render({AMBREL_HOST_TOOL, "render", path("home/.lv2/Ambrel.lv2"), path("out/in.wav"),
                             path("out/reference.wav"), "--set", "low=" + std::to_string(lowGainDb)},
                            sandbox.environment(), path(""), path("render-out.txt"), path("render-err.txt"));
        ASSERT_EQ(render.wait(300s), 0) << sandbox.file("render-err.txt").loadFileAsString();
        const auto reference = readWav(sandbox.file("out/reference.wav"));
        ASSERT_TRUE(reference.ok);
        const auto latency = lagOf(input, reference.audio, 300);
        const auto difference = residualDb(output, reference.audio, latency);
        const auto rise = lowBandDb(output, rate) - lowBandDb(input, rate);
        std::cout << "low band " << juce::String(rise, 2) << " dB (the plug-in alone: "
                  << juce::String(lowBandDb(reference.audio, rate) - lowBandDb(input, rate), 2)
                  << " dB); the plug-in's own output " << latency
                  << " samples late, Audacity's differs from it by " << juce::String(difference, 1)
                  << " dB\n";
        EXPECT_LT(difference, -40.0) << "Audacity's output is not the plug-in's with Low Gain +12 dB";
        EXPECT_GT(rise, lowGainDb - 3.0) << "the low band did not rise";
    }
    {
        Step step("Audacity quits cleanly");
        // Saved first, so that quitting asks nothing.
        ASSERT_TRUE(run("SaveProject2: Filename=" + path("out/project.aup3")));
        run("Exit:"); // its answer may not come: Audacity is on its way out
        EXPECT_EQ(audacity->wait(120s), 0);
    }
    {
        Step step("nothing is left running or in the user's folders");
        EXPECT_EQ(listed(processesLeft(sandbox, 60s)), "") << "still running";
        auto allowed = pluginEntries();
        for (const char* own : {"home/.config/audacity", "home/.local/share/audacity", "tmp/audacity-root"})
            allowed.insert(own);
        EXPECT_EQ(listed(entriesLeft(sandbox, allowed)), "") << "left in the user's folders";
    }
}

} // namespace
} // namespace vemo::e2e
