// Opening the plug-in's window: what it shows while the page starts, and
// closing it at any moment of the start-up. The host tool opens the VST3's
// window under a private X server with the product's own page.

#include "support/EditorFixture.h"
#include "support/ScreenWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace vemo::e2e
{
namespace
{

using namespace std::chrono_literals;

using OpeningTest = EditorFixture;

int linesWith(const juce::File& file, const juce::String& text)
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines(file.loadFileAsString()))
        count += line.contains(text) ? 1 : 0;
    return count;
}

// From the first frame of the window to the unit drawn, every look at the
// window (one each 50 ms) finds the unit's art or the page's dark backdrop,
// never a mostly white area: on the first opening in a fresh process, where
// the web engine starts, and on the openings after it.
TEST_F(OpeningTest, TheWindowIsNeverWhiteWhileItOpens)
{
    constexpr int openings = 3;
    ScreenWatch watch(display->name(), 864, 683, 50);
    ASSERT_TRUE(watch.connected());
    auto host = startHost({"--reopen", std::to_string(openings), "--seconds", "60", "--watch",
                           logFile().getFullPathName().toStdString(), "--until", " ready "},
                          {}, false);
    ASSERT_TRUE(host->started());
    const int exitCode = host->wait(300s);
    const auto looks = watch.stop();
    ASSERT_EQ(exitCode, 0) << err();
    EXPECT_EQ(linesWith(logFile(), " ready "), openings) << logFile().loadFileAsString();

    // The unit was seen (its art is light), so the watch saw the window.
    const auto shown =
        std::count_if(looks.begin(), looks.end(), [](const auto& l) { return l.litShare > 0.3; });
    EXPECT_GT(shown, 0);
    double whitest = 0.0;
    double whitestAt = 0.0;
    for (const auto& look : looks)
        if (look.whiteShare > whitest)
            whitest = look.whiteShare, whitestAt = look.atMs;
    std::cout << looks.size() << " looks, " << shown << " with the unit; the whitest was " << whitest * 100.0
              << "% white at " << whitestAt << " ms\n";
    if (std::getenv("AMBREL_OPENING_LOOKS") != nullptr)
        for (const auto& look : looks)
            std::cout << look.atMs << " ms: " << look.whiteShare << " white, " << look.litShare << " lit\n";
    EXPECT_LT(whitest, 0.5) << "a mostly white window " << whitestAt << " ms after the watch began";
}

// A producer closes the window again before it has finished opening: at
// random moments of its start-up (before the web view exists, while the
// helper starts, while the page loads, after it is ready and kept), many
// times in one process. The host ends cleanly, nothing leaks, the host's
// descriptors do not pile up, and the last window still shows a working page.
TEST_F(OpeningTest, ClosingAtRandomMomentsOfTheStartUpNeitherCrashesNorLeaks)
{
    constexpr int openings = 30;
    auto host =
        startHost({"--reopen", std::to_string(openings), "--seconds", "2.5", "--random", "--fds"}, {}, false);
    ASSERT_TRUE(host->started());
    // Each opening lasts 1.25 s on average.
    ASSERT_TRUE(openingsKeepComingUntilTheEnd(*host));
    ASSERT_EQ(host->wait(10s), 0) << out() << err();
    ASSERT_EQ(openingsDone(), openings) << out();
    EXPECT_EQ(err().find("Leaked objects"), std::string::npos) << err();
    EXPECT_EQ(err().find("Sanitizer"), std::string::npos) << err();

    std::vector<int> descriptors;
    for (const auto& line : juce::StringArray::fromLines(juce::String(out())))
        if (line.contains("descriptors "))
            descriptors.push_back(line.fromLastOccurrenceOf("descriptors ", false, false).getIntValue());
    ASSERT_EQ(descriptors.size(), static_cast<size_t>(openings));
    std::cout << juce::String(out()).upToFirstOccurrenceOf("\n", false, false)
              << "; descriptors after each close:";
    for (const int count : descriptors)
        std::cout << " " << count;
    std::cout << "\n";
    // A kept page holds its helper's pipes (four) until another takes its place.
    EXPECT_LE(*std::max_element(descriptors.begin(), descriptors.end()), descriptors.front() + 4);
}

} // namespace
} // namespace vemo::e2e
