// LV2 instances made and ended by a host while the plug-in's own message
// thread runs the timers of the instances already there. The framework's
// wrapper made and destroyed a processor while that thread could be inside
// the processor's parameter-tree timer: now and then the timer wrote into
// memory the destructor had freed, or was put back into the timer queue after
// the destructor had taken it out, and the host crashed ("ambrel-host info" on
// the LV2 aborted with a corrupted heap in about one run in three thousand on
// a busy machine, inside the parameter tree's destructor). The wrapper now
// pauses that thread while an instance is made or ended.

#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

namespace vemo::e2e
{
namespace
{

constexpr double rate = 48000.0;
constexpr int block = 256;
const std::string lowGain = "urn:vemo-audio:ambrel:low";

// The threads of this process.
std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File("/proc/self/task"), false, "*",
                                                           juce::File::findDirectories))
        ids.insert(entry.getFile().getFileName().toStdString());
    return ids;
}

bool anyEnded(const std::set<std::string>& before, const std::set<std::string>& after)
{
    return std::any_of(before.begin(), before.end(), [&](const auto& id) { return after.count(id) == 0; });
}

class Lv2Lifetime : public ::testing::Test
{
  protected:
    Sandbox sandbox;
    SandboxedEnvironment environment{sandbox};

    std::unique_ptr<Lv2Instance> makeInstance() const
    {
        auto instance = std::make_unique<Lv2Instance>(juce::File(lv2().bundle), rate, block);
        EXPECT_EQ(instance->problem(), "");
        return instance;
    }
};

// The cause, cheaply: while the host is inside instantiate or cleanup, the
// plug-in's message thread has stopped (the thread that runs after the call
// is a new one). Another instance keeps the library and that thread alive.
TEST_F(Lv2Lifetime, ThePluginsMessageThreadRestsWhileAnInstanceIsMadeOrEnded)
{
    const auto kept = makeInstance();
    kept->run(block);

    auto before = threadIds();
    auto another = makeInstance();
    EXPECT_TRUE(anyEnded(before, threadIds())) << "the message thread ran on while an instance was made";

    another->sendSet(lowGain, 6.0f);
    another->run(block);
    before = threadIds();
    another.reset();
    EXPECT_TRUE(anyEnded(before, threadIds())) << "the message thread ran on while an instance was ended";
}

// The crash itself, as a host meets it: instances replaced one after another
// while every instance changes a parameter each block, so that each one's
// tree timer runs every 20 ms. On the old wrapper, 6,000 replacements crashed
// a plain build in 5 runs of 6 (after 9 to 24 s where timed), and 1,500 under
// AddressSanitizer (make asan) showed the message thread writing into the
// freed tree in 1 run of 2; the default here is a cheap guard.
// AMBREL_LV2_LIFETIME_ROUNDS sets how many instances are replaced.
TEST_F(Lv2Lifetime, InstancesComeAndGoWhileTheirTimersRun)
{
    const char* rounds = std::getenv("AMBREL_LV2_LIFETIME_ROUNDS");
    const int replacements = rounds != nullptr ? std::max(1, std::atoi(rounds)) : 300;
    // Enough instances that each lives past its timer's first call (100 ms).
    constexpr int population = 24;

    std::vector<std::unique_ptr<Lv2Instance>> instances;
    for (int i = 0; i < population; ++i)
        instances.push_back(makeInstance());

    for (int replaced = 0; replaced < replacements; ++replaced)
    {
        instances[static_cast<size_t>(replaced % population)] = makeInstance();
        for (auto& instance : instances)
        {
            instance->sendSet(lowGain, replaced % 2 == 0 ? 3.0f : -3.0f);
            instance->run(block);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    for (const auto& instance : instances)
        EXPECT_EQ(instance->problem(), "");
}

} // namespace
} // namespace vemo::e2e
