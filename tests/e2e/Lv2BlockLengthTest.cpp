// The longest block an LV2 host will run, as hosts state it: the plug-in
// loads whatever the form (Audacity 3.2 gives an atom:Int of eight bytes, which
// the framework's wrapper used to refuse, so Audacity marked the plug-in
// invalid), also when a host gives none or nonsense, and blocks longer than
// the host announced (or than the default taken) come out as they would in
// blocks the plug-in was prepared for.

#include "support/Formats.h"
#include "support/Lv2Instance.h"
#include "support/Sandbox.h"
#include "support/SandboxedEnvironment.h"
#include "support/Wav.h"

#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace vemo::e2e
{
namespace
{

constexpr double rate = 48000.0;
// Longer than every length a case below announces, and than the default a
// plug-in takes when told nothing usable (8192).
constexpr int block = 16384;
constexpr int blocks = 3;

template <typename T>
Lv2Instance::BlockLength announce(const char* type, T value)
{
    Lv2Instance::BlockLength length{type, std::vector<uint8_t>(sizeof(T))};
    std::memcpy(length.value.data(), &value, sizeof(T));
    return length;
}

struct Case
{
    const char* name;
    Lv2Instance::BlockLength announced;
};

const Case cases[] = {
    {"Int32", announce(LV2_ATOM__Int, int32_t{512})},
    {"Int64AsAudacityGivesIt", announce(LV2_ATOM__Int, int64_t{512})},
    {"AudacitysOwnFigure", announce(LV2_ATOM__Int, int64_t{1048576})},
    {"Long", announce(LV2_ATOM__Long, int64_t{512})},
    {"Float", announce(LV2_ATOM__Float, 512.0f)},
    {"Double", announce(LV2_ATOM__Double, 512.0)},
    {"Zero", announce(LV2_ATOM__Int, int32_t{0})},
    {"Negative", announce(LV2_ATOM__Long, int64_t{-512})},
    {"NotANumber", announce(LV2_ATOM__Double, std::numeric_limits<double>::quiet_NaN())},
    {"AString", {LV2_ATOM__String, {'5', '1', '2', 0}}},
    {"NoSuchOption", {"", {}}},
    {"NoOptionsAtAll", {"", {}, false}},
};

// Noise through a plug-in in blocks of `block`; both channels, end to end.
std::vector<float> process(Lv2Instance& plugin)
{
    const auto noise = makeNoise(2, block * blocks, 7);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            std::memcpy(plugin.audioIn(c), noise.getReadPointer(c, b * block), sizeof(float) * block);
        plugin.run(block);
        for (int c = 0; c < 2; ++c)
            out.insert(out.end(), plugin.audioOut(c), plugin.audioOut(c) + block);
    }
    return out;
}

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Lv2BlockLength : public ::testing::TestWithParam<Case>
{
};

TEST_P(Lv2BlockLength, LoadsAndProcessesLongerBlocksAsItsOwn)
{
    const Sandbox sandbox;
    const SandboxedEnvironment environment(sandbox);
    const juce::File bundle(lv2().bundle);

    Lv2Instance plugin(bundle, rate, block, GetParam().announced);
    ASSERT_EQ(plugin.problem(), "");
    // The same noise through one told the truth: a block of this length.
    Lv2Instance reference(bundle, rate, block);
    ASSERT_EQ(reference.problem(), "");

    const auto heard = process(plugin);
    const auto expected = process(reference);
    ASSERT_EQ(heard.size(), expected.size());
    size_t differing = 0, firstDifference = 0;
    double energy = 0.0;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        energy += double(heard[i]) * double(heard[i]);
        if (!(std::abs(heard[i] - expected[i]) <= 1.0e-6f) && differing++ == 0)
            firstDifference = i;
    }
    EXPECT_EQ(differing, 0u) << "first at " << firstDifference;
    EXPECT_GT(energy, 1.0) << "nothing came out";
}

INSTANTIATE_TEST_SUITE_P(Forms, Lv2BlockLength, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace vemo::e2e
