// The plug-in's window in a real DAW's GUI, opened and closed as a user does,
// round after round: Ardour 7 (Debian's `ardour`) on its own Xvfb screen
// (1600x1000) with a window manager (openbox), driven with xdotool and
// wmctrl; the session is made headless first with `ardour7-lua`: a stereo
// track with the plug-in on it, monitoring its input, which the dummy backend
// fills with white noise, the transport rolling. Both formats: the VST3, and
// the LV2 (whose window reaches Ardour through another embedding).
//
// Each round, in the mixer: right-click the plug-in's entry in the track's
// processor box, "Edit with generic controls...", close that window; then
// double-click the entry to open the plug-in's own window, wait until it is
// shown, close it (the window manager's close) after a random 0.2 to 3 s. Ardour
// must still run after every round, with no X error on its stderr, and at
// the end quit cleanly (Ctrl+Q, exit status 0, nothing left running or in the
// user's folders). In the first round the
// window stays open until the page has started (its `ready` line in the
// plug-in's UI log), which shows that the window opened is the plug-in's own.
//
// Opt-in, like the Ardour session test, and with its own label:
//
//   AMBREL_DAW_TESTS=1 scripts/bootstrap    (adds ardour, openbox, wmctrl)
//   cmake --preset dev -B build/daw -DAMBREL_DAW_TESTS=ON
//   cmake --build build/daw --target test_daw_gui
//   ctest --test-dir build/daw -L daw-gui --output-on-failure      (-R VST3: one format)
//
// (`ctest -L daw` takes a pattern, so it runs this test too; `-L '^daw$'`
// runs the session test alone.) AMBREL_ARDOUR_ROUNDS sets the number of
// rounds (default 50, about 4 s each on an idle machine, plus 10 s to start),
// AMBREL_ARDOUR_SEED replays the hold times of a run (each run prints its
// seed). On a failure a screenshot and Ardour's stderr are kept in
// AMBREL_ARDOUR_EVIDENCE (default: the test's working folder).

#include "support/ArdourFixture.h"

#include <algorithm>
#include <random>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

int roundsWanted()
{
    const char* text = std::getenv("AMBREL_ARDOUR_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 50;
}

unsigned seedWanted()
{
    if (const char* text = std::getenv("AMBREL_ARDOUR_SEED"))
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    return std::random_device{}();
}

double seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

class ArdourWindow : public ArdourFixture
{
};

TEST_P(ArdourWindow, OpeningAndClosingThePluginWindowRoundAfterRoundKeepsArdourRunning)
{
    ASSERT_NO_FATAL_FAILURE(prepareSession(AMBREL_WINDOW_SESSION_SCRIPT));
    ASSERT_NO_FATAL_FAILURE(startArdour());

    ScreenBox entry;
    ASSERT_NO_FATAL_FAILURE(showMixer(entry));
    ASSERT_NO_FATAL_FAILURE(startTransport());

    const auto rounds = roundsWanted();
    const auto seed = seedWanted();
    std::cout << "rounds " << rounds << ", AMBREL_ARDOUR_SEED=" << seed << "\n";
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> holdMs(200, 3000);

    int pageStarts = 0;
    std::vector<double> roundSeconds;
    for (int round = 1; round <= rounds; ++round)
    {
        const auto roundStart = Clock::now();
        const auto where = "round " + std::to_string(round) + ": ";
        ASSERT_TRUE(ardour->running()) << where << "Ardour has ended" << state();
        ASSERT_FALSE(pluginWindowShown()) << where << "a plug-in window is still open" << state();

        SCOPED_TRACE(where);
        DesktopWindow generic;
        ASSERT_NO_FATAL_FAILURE(openGenericControls(entry, generic));
        ASSERT_NO_FATAL_FAILURE(closePluginWindow(generic));

        // The plug-in's own window; the first time, until the page has
        // started: the window is the plug-in's own, with the page in it.
        // Later rounds close it whenever the hold ends, starting or not, as a
        // user might.
        const auto readyBefore = readyLines();
        DesktopWindow own;
        ASSERT_NO_FATAL_FAILURE(openPluginWindow(entry, own, round == 1));
        const auto shown = Clock::now();
        const auto hold = std::chrono::milliseconds(holdMs(random));
        // Held open while watching Ardour (the wait ends early if it dies).
        ardour->waitUntil([&] { return Clock::now() - shown >= hold; }, hold + 1s);
        ASSERT_TRUE(ardour->running()) << where << "Ardour ended with the plug-in window open" << state();
        if (readyLines() > readyBefore)
            ++pageStarts;

        ASSERT_NO_FATAL_FAILURE(closePluginWindow(own)) << "held " << hold.count() << " ms";
        ASSERT_EQ(xErrors(), 0) << where << "after closing the plug-in window (held " << hold.count()
                                << " ms)" << state();
        roundSeconds.push_back(seconds(Clock::now() - roundStart));
    }

    // Quit as a user does; a crash, an X error on the way out, anything left
    // running or in the user's folders fails too.
    ASSERT_NO_FATAL_FAILURE(quitCleanly());

    const auto [fastest, slowest] = std::minmax_element(roundSeconds.begin(), roundSeconds.end());
    double total = 0;
    for (const auto s : roundSeconds)
        total += s;
    std::cout << roundSeconds.size() << " rounds, " << juce::String(total / double(roundSeconds.size()), 1)
              << " s each (" << juce::String(*fastest, 1) << " to " << juce::String(*slowest, 1)
              << " s); the page started before the close in " << pageStarts << "\n";
}

INSTANTIATE_TEST_SUITE_P(Formats, ArdourWindow, ::testing::ValuesIn(dawFormats()), dawFormatName);

} // namespace
} // namespace vemo::e2e
