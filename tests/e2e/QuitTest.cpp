// A host that ends its process while its audio thread still plays the plug-in
// (exit() or a return from main, without stopping the engine): the static
// objects the exit destroys must not include anything that thread reads, or
// the crash report of every DAW that quits mid-play points into the plug-in.

#include "support/HostTest.h"

namespace vemo::e2e
{
namespace
{

class Quitting : public FormatTest
{
};

TEST_P(Quitting, EndingTheProcessMidPlayNeverCrashes)
{
    // Each run ends at another moment of the engine's blocks; before the
    // tables outlived the exit, nearly every run ended in a segmentation fault.
    constexpr int runsPerWay = 6;
    for (const std::string how : {"exit", "return"})
        for (int run = 0; run < runsPerWay; ++run)
        {
            const auto after = std::to_string(0.01 * run);
            const auto result =
                host({"quit", GetParam().bundle, "--how", how, "--after", after, "--instances", "2"});
            ASSERT_EQ(result.exitCode, 0) << how << " after " << after << " s\n" << result.err;
            EXPECT_NE(result.out.find("quitting after"), std::string::npos) << result.out;
            // Sanitizer builds report what a plain build lets pass silently.
            EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, Quitting, ::testing::ValuesIn(allFormats()),
                         [](const auto& p) { return formatTestName(p.param); });

} // namespace
} // namespace vemo::e2e
