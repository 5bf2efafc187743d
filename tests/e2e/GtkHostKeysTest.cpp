// Keys in a GTK 2 host that embeds the VST3's editor as Ardour does
// (tests/e2e/gtkhost, under a private X server with a window manager): every
// click puts the keyboard focus into the page, and then the keys the page
// does not use must still reach the host's window, where Ardour looks for its
// shortcuts (the space bar, Ctrl+Q), while the keys it uses stay with it
// (arrows on the focused knob, its undo keys). The host writes down every key
// its window receives and every parameter the page moves.

#include "support/ChildProcess.h"
#include "support/Display.h"
#include "support/Formats.h"
#include "support/Sandbox.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

// A key nothing uses, pressed after each step: once the host has it, every
// key pressed before it has been decided.
const std::string marker = "F8";
const std::string markerLine = "key F8 -";

// Where the Low Gain knob sits in the window, as parts of its width and
// height (the unit is drawn to the window's size).
constexpr double knobX = 0.34;
constexpr double knobY = 0.448;

struct Step
{
    const char* keys;
    // What the host's window receives, in order (the marker left out).
    std::vector<std::string> host;
    // Whether the page moves a parameter.
    bool pageMoves;
};

class GtkHostKeys : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        const auto scratch = sandbox.file("scratch");
        scratch.createDirectory();
        folder = scratch.getFullPathName().toStdString();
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

    void TearDown() override
    {
        host.reset();
        windowManager.reset();
        display.reset();
    }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        for (const auto& line : juce::StringArray::fromLines(sandbox.file("keys.txt").loadFileAsString()))
            if (line.isNotEmpty())
                result.push_back(line.toStdString());
        return result;
    }

    bool pageReady() const
    {
        return sandbox.file("home/.local/state/Ambrel/ui.log").loadFileAsString().contains(" ready ");
    }

    std::string xdotool(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return display->run(argv).value_or("");
    }

    // The host's window on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> windowArea() const
    {
        const auto ids = juce::StringArray::fromLines(xdotool({"search", "--name", "^Ambrel$"}));
        if (ids.isEmpty() || ids[0].isEmpty())
            return std::nullopt;
        const auto shell = juce::String(xdotool({"getwindowgeometry", "--shell", ids[0].toStdString()}));
        std::array<int, 4> area{};
        int found = 0;
        for (const auto& line : juce::StringArray::fromLines(shell))
        {
            const auto key = line.upToFirstOccurrenceOf("=", false, false);
            const auto value = line.fromFirstOccurrenceOf("=", false, false).getIntValue();
            for (const auto& [name, index] : {std::pair{"X", 0}, {"Y", 1}, {"WIDTH", 2}, {"HEIGHT", 3}})
                if (key == name)
                {
                    area[static_cast<size_t>(index)] = value;
                    ++found;
                }
        }
        return found == 4 && area[2] > 100 ? std::optional(area) : std::nullopt;
    }

    // Presses the keys, then the marker; the lines the host wrote from the
    // first key until the marker arrived (the marker's own line left out),
    // or nothing when it did not arrive.
    std::optional<std::vector<std::string>> press(const std::string& keys)
    {
        const auto start = lines().size();
        xdotool({"key", "--delay", "50", keys});
        xdotool({"key", marker});
        std::vector<std::string> seen;
        const auto arrived = host->waitUntil(
            [&]
            {
                const auto now = lines();
                for (auto i = start; i < now.size(); ++i)
                    if (now[i] == markerLine)
                    {
                        seen.assign(now.begin() + static_cast<long>(start),
                                    now.begin() + static_cast<long>(i));
                        return true;
                    }
                return false;
            },
            30s);
        if (!arrived)
            return std::nullopt;
        return seen;
    }

    // Waits for a line about the Low Gain knob's parameter after a given line.
    bool pageMovedSince(size_t start)
    {
        return host->waitUntil(
            [&]
            {
                const auto now = lines();
                for (auto i = start; i < now.size(); ++i)
                    if (now[i].rfind("param 0 ", 0) == 0)
                        return true;
                return false;
            },
            30s);
    }

    static std::vector<std::string> keysOnly(const std::vector<std::string>& seen)
    {
        std::vector<std::string> keys;
        for (const auto& line : seen)
            if (line.rfind("key ", 0) == 0)
                keys.push_back(line);
        return keys;
    }

    Sandbox sandbox;
    std::string folder;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<WindowManager> windowManager;
    std::unique_ptr<ChildProcess> host;
    std::map<std::string, std::string> environment;
};

TEST_F(GtkHostKeys, KeysThePageDoesNotUseReachTheHostAndTheOnesItUsesStay)
{
    host = std::make_unique<ChildProcess>(
        std::vector<std::string>{AMBREL_GTK_HOST, vst3().bundle, "--key-log",
                                 sandbox.file("keys.txt").getFullPathName().toStdString(), "--seconds",
                                 "600"},
        environment, sandbox.root().getFullPathName().toStdString(),
        sandbox.file("gtkhost-out.txt").getFullPathName().toStdString(),
        sandbox.file("gtkhost-err.txt").getFullPathName().toStdString());
    ASSERT_TRUE(host->started());
    const auto output = [&]
    {
        return "\nhost's log:\n" + sandbox.file("keys.txt").loadFileAsString().toStdString() + "\nstderr:\n" +
               sandbox.file("gtkhost-err.txt").loadFileAsString().toStdString();
    };
    ASSERT_TRUE(host->waitUntil([&] { return pageReady(); }, 120s)) << "the page did not load" << output();
    std::optional<std::array<int, 4>> area;
    ASSERT_TRUE(host->waitUntil(
        [&]
        {
            area = windowArea();
            return area.has_value();
        },
        30s))
        << "no host window" << output();

    // As a user finds it: the window shown and active.
    ASSERT_TRUE(host->waitUntil(
        [&]
        {
            const auto ids = juce::StringArray::fromLines(xdotool({"search", "--name", "^Ambrel$"}));
            const auto active = juce::String(xdotool({"getactivewindow"})).trim();
            return active.isNotEmpty() && ids.contains(active);
        },
        30s))
        << "the window manager did not activate the host's window" << output();

    // Each click on the knob gives the page the focus, which an arrow then
    // turns. The window manager (openbox) focuses the host's window on every
    // click as well, just before or just after the click reaches the page;
    // the page must keep the focus all the same, click after click.
    const auto x = (*area)[0] + static_cast<int>((*area)[2] * knobX);
    const auto y = (*area)[1] + static_cast<int>((*area)[3] * knobY);
    for (int click = 1; click <= 4; ++click)
    {
        SCOPED_TRACE("click " + std::to_string(click));
        ASSERT_TRUE(display->click(x, y));
        // On a busy machine the page takes the focus (and takes it back from
        // the window manager) a while after the click, so an arrow pressed at
        // once may still reach the host: press again until the focus has
        // settled. Without the page keeping it, the focus stays with the host
        // for good and every arrow goes there.
        bool taken = false;
        int pressed = 0;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!taken && std::chrono::steady_clock::now() < deadline)
        {
            const auto start = lines().size();
            const auto seen = press("Up");
            ++pressed;
            ASSERT_TRUE(seen.has_value()) << "the marker key never reached the host" << output();
            taken = keysOnly(*seen).empty() && pageMovedSince(start);
        }
        ASSERT_TRUE(taken) << "the host kept the focus (" << pressed << " arrows)" << output();
        if (pressed > 1)
            std::cout << "click " << click << ": the page took the arrow at press " << pressed << "\n";
    }

    const Step steps[] = {
        {"space", {"key space -"}, false},   {"Up", {}, true},
        {"ctrl+q", {"key q ctrl"}, false},   {"ctrl+z", {}, true},
        {"ctrl+shift+z", {}, true},          {"Left", {}, true},
        {"Escape", {"key Escape -"}, false}, {"ctrl+s", {"key s ctrl"}, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.keys);
        const auto start = lines().size();
        const auto seen = press(step.keys);
        ASSERT_TRUE(seen.has_value()) << "the marker key never reached the host" << output();
        EXPECT_EQ(keysOnly(*seen), step.host) << output();
        if (step.pageMoves)
        {
            EXPECT_TRUE(pageMovedSince(start)) << "the page did not take the key" << output();
        }
    }

    // The window manager's close ends the host cleanly.
    const auto ids = juce::StringArray::fromLines(xdotool({"search", "--name", "^Ambrel$"}));
    ASSERT_FALSE(ids.isEmpty());
    ASSERT_TRUE(display->run({"wmctrl", "-i", "-c", ids[0].toStdString()}).has_value());
    EXPECT_EQ(host->wait(60s), 0) << output();
}

} // namespace
} // namespace vemo::e2e
