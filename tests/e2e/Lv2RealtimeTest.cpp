// The LV2's audio thread takes the host's control ports without allocating or
// taking a lock. The built bundle runs in this process, loaded as the
// simplest host does; this binary counts both (RealtimeCounters, whose
// allocation functions and pthread_mutex_lock it exports to the plug-in's
// library, which resolves them here) on the thread that runs the blocks.
// The framework's wrapper holds the processor's callback lock around every
// block, ports moved or not: a block in which every port moves must take no
// more locks than a block in which none does, and allocate nothing.

#include "RealtimeCounters.h"
#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace vemo::e2e
{
namespace
{

constexpr int block = 512;

struct Counts
{
    int allocations = 0;
    int locks = 0;
};

template <typename Work>
Counts count(Work&& work)
{
    const realtime::Counting scope;
    work();
    return {realtime::Counting::allocations(), realtime::Counting::locks()};
}

TEST(Lv2Realtime, TheCountersSeeAllocationsAndLocks)
{
    // Without this the test below could pass by counting nothing.
    const auto counts = count(
        []
        {
            const auto vec = std::make_unique<std::vector<int>>(10);
            std::mutex m;
            const std::lock_guard<std::mutex> guard(m);
        });
    EXPECT_GE(counts.allocations, 1);
    EXPECT_GE(counts.locks, 1);
}

TEST(Lv2Realtime, BlocksThatTakeMovedPortsNeitherAllocateNorLock)
{
    const Sandbox sandbox;
    const SandboxedEnvironment environment(sandbox);
    Lv2Instance plugin(juce::File(lv2().bundle), 48000.0, block);
    ASSERT_EQ(plugin.problem(), "");
    const auto symbols = plugin.controlSymbols();
    ASSERT_FALSE(symbols.empty());
    for (int i = 0; i < 8; ++i)
        plugin.run(block);

    const auto quiet = count([&] { plugin.run(block); });
    EXPECT_EQ(quiet.allocations, 0);

    for (int round = 0; round < 8; ++round)
    {
        // Every port somewhere else in its range, as automation moves them.
        for (const auto& symbol : symbols)
            plugin.setControl(symbol, plugin.control(symbol) + (round % 2 == 0 ? 1.0f : -1.0f));
        const auto moved = count([&] { plugin.run(block); });
        EXPECT_EQ(moved.allocations, 0) << "round " << round;
        EXPECT_EQ(moved.locks, quiet.locks) << "round " << round;
    }
}

} // namespace
} // namespace vemo::e2e
