#include "editor/UiLog.h"
#include "PluginFixture.h"

#include <regex>

namespace
{

TEST(UiLog, LineFormat)
{
    const auto time = juce::Time(2024, 1, 29, 13, 5, 9, 42, false); // months count from 0
    const auto line = vemo::uilog::line(time, "hello");
    EXPECT_EQ(line, time.toISO8601(true) + " hello\r\n");
    EXPECT_TRUE(std::regex_match(line.toStdString(),
                                 std::regex(R"(2024-02-29T13:05:09\.042(Z|[+-]\d\d:\d\d) hello\r\n)")))
        << line;

    const std::pair<const char*, const char*> breaks[] = {{"a\nb", "a\r\nb"},
                                                          {"a\r\nb", "a\r\nb"},
                                                          {"a\rb", "a\r\nb"},
                                                          {"a\n\nb\r", "a\r\n\r\nb\r\n"},
                                                          {"", ""}};
    for (const auto& [message, written] : breaks)
        EXPECT_EQ(vemo::uilog::line(time, message), time.toISO8601(true) + " " + written + "\r\n");
}

TEST(UiLog, FileFollowsXdgStateHome)
{
    testing_support::ScopedHome home;
    const auto state = juce::File(home.path().string()).getChildFile("state");
    EXPECT_EQ(vemo::uilog::logFile("Ambrel"), state.getChildFile("Ambrel/ui.log"));

    home.unset("XDG_STATE_HOME");
    const auto fallback = juce::File(home.path().string()).getChildFile(".local/state/Ambrel/ui.log");
    EXPECT_EQ(vemo::uilog::logFile("Ambrel"), fallback);

    // A relative value is not a state folder (it would follow the host's
    // working folder).
    home.set("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(vemo::uilog::logFile("Ambrel"), fallback);
}

TEST(UiLog, AppendsLinesCreatingTheFolder)
{
    testing_support::ScopedHome home;
    const auto file = vemo::uilog::logFile("Ambrel");
    ASSERT_FALSE(file.getParentDirectory().exists());

    vemo::uilog::append(file, "first");
    vemo::uilog::append(file, "two\nlines");
    const auto text = file.loadFileAsString();
    ASSERT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(text.length() - text.replace("\r\n", "").length(), 6); // three CR LF pairs
    EXPECT_TRUE(text.contains(" first\r\n"));
    EXPECT_TRUE(text.contains(" two\r\nlines\r\n"));
    EXPECT_FALSE(text.replace("\r\n", "").containsAnyOf("\r\n"));
}

TEST(UiLog, UnwritableFileDropsTheLineQuietly)
{
    testing_support::ScopedHome home;
    // The log's folder is a file: nothing can be written, nothing fails loudly.
    const auto file = vemo::uilog::logFile("Ambrel");
    ASSERT_TRUE(file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE(file.getParentDirectory().replaceWithText("not a folder"));
    vemo::uilog::append(file, "lost");
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(file.getParentDirectory().loadFileAsString(), "not a folder");
}

} // namespace
