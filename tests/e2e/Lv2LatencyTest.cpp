// The LV2's latency as hosts read it from its lv2:reportsLatency port: there
// as soon as the port is connected, before the first block (the framework's
// wrapper used to write it only at the end of a block, so a host reading it
// before processing read zero), and the same after blocks.

#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"

#include <gtest/gtest.h>

namespace vemo::e2e
{
namespace
{

TEST(Lv2Latency, IsInItsPortBeforeTheFirstBlock)
{
    const Sandbox sandbox;
    const SandboxedEnvironment environment(sandbox);
    constexpr int block = 512;
    Lv2Instance plugin(juce::File(lv2().bundle), 48000.0, block);
    ASSERT_EQ(plugin.problem(), "");

    const float beforeProcessing = plugin.reportedLatency();
    plugin.run(block);
    const float afterABlock = plugin.reportedLatency();

    EXPECT_GT(afterABlock, 0.0f);
    EXPECT_EQ(beforeProcessing, afterABlock);
}

} // namespace
} // namespace vemo::e2e
