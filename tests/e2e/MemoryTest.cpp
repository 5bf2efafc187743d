// The host tool's memory report: the resident memory of one process holding
// more and more instances of the built VST3. The figures themselves belong in
// the README; here only the report's shape and sense are checked.

#include "support/HostTest.h"

#include <map>

namespace vemo::e2e
{
namespace
{

TEST_F(HostTest, MemoryReportListsTheResidentMemoryPerInstanceCount)
{
    const auto result = host({"memory", vst3().bundle, "--instances", "12"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // "COUNT<tab>KiB" rows after the heading, then the growth per instance.
    std::map<int, juce::int64> rows;
    juce::String growth;
    for (const auto& line : juce::StringArray::fromLines(juce::String(result.out)))
    {
        if (line.startsWith("each instance after the first: "))
            growth = line.fromFirstOccurrenceOf(": ", false, false);
        else if (line.containsOnly("0123456789\t") && line.contains("\t"))
            rows[line.upToFirstOccurrenceOf("\t", false, false).getIntValue()] =
                line.fromFirstOccurrenceOf("\t", false, false).getLargeIntValue();
    }

    // The host alone, then 1, 10 and all twelve instances.
    ASSERT_EQ(rows.size(), 4u) << result.out;
    for (const int count : {0, 1, 10, 12})
        EXPECT_GT(rows[count], 0) << count;
    // The first instance brings the plug-in's code and shared tables; every
    // further one adds its own state.
    EXPECT_GT(rows[1], rows[0]);
    EXPECT_GT(rows[12], rows[1]);
    EXPECT_TRUE(growth.endsWith(" KiB")) << result.out;
    EXPECT_GT(growth.getDoubleValue(), 0.0) << result.out;
}

} // namespace
} // namespace vemo::e2e
