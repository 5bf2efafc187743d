// The framework's Linux message loop, which ambrel-host and the standalone app
// run. It gathered the callbacks of every ready descriptor first and called
// them in turn afterwards, so a callback that an earlier one of the same round
// had unregistered still ran: a message that deleted a hosted VST3 instance
// took the instance's run loop with it, and the loop then called that run
// loop's handler of a later descriptor on freed memory. A callback is now
// called only while it is still registered.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>

namespace vemo::e2e
{
namespace
{

// A pipe made readable, and whether its callback may still be called.
struct ReadyPipe
{
    std::array<int, 2> ends{-1, -1};
    bool registered = false;
    int calls = 0;
    int callsAfterUnregistering = 0;

    ReadyPipe()
    {
        EXPECT_EQ(pipe(ends.data()), 0);
        const char byte = 1;
        EXPECT_EQ(write(ends[1], &byte, 1), 1);
    }
    ~ReadyPipe()
    {
        if (registered)
            juce::LinuxEventLoop::unregisterFdCallback(ends[0]);
        close(ends[0]);
        close(ends[1]);
    }
    ReadyPipe(const ReadyPipe&) = delete;
    ReadyPipe& operator=(const ReadyPipe&) = delete;

    void unregister()
    {
        juce::LinuxEventLoop::unregisterFdCallback(ends[0]);
        registered = false;
    }
};

// A callback that unregisters the other pipe's, as deleting its owner would.
void onReady(ReadyPipe& self, ReadyPipe& other)
{
    ++self.calls;
    if (!self.registered)
        ++self.callsAfterUnregistering;
    else if (other.registered)
        other.unregister();
}

// Both descriptors are ready in the same round: whichever callback runs
// first unregisters the other.
TEST(RunLoop, CallbackUnregisteredEarlierInTheRoundIsNotCalled)
{
    juce::ScopedJuceInitialiser_GUI framework;
    std::array<ReadyPipe, 2> pipes;

    for (std::size_t i = 0; i < pipes.size(); ++i)
    {
        auto& self = pipes[i];
        auto& other = pipes[1 - i];
        juce::LinuxEventLoop::registerFdCallback(self.ends[0],
                                                 [&self, &other](int) { onReady(self, other); });
        self.registered = true;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pipes[0].calls + pipes[1].calls == 0 && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);

    ASSERT_GT(pipes[0].calls + pipes[1].calls, 0) << "no callback ran";
    EXPECT_EQ(pipes[0].callsAfterUnregistering + pipes[1].callsAfterUnregistering, 0);
    EXPECT_TRUE(pipes[0].registered != pipes[1].registered);
}

} // namespace
} // namespace vemo::e2e
