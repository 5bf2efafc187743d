/*
 * Turns each "--burst VALUE:START:LENGTH" text into an InputBurst and writes those bursts over the
 * input blocks as they are processed. parseInputBursts runs once on all the option texts.
 * applyInputBursts is then called per block with the block's absolute sample position, so a burst
 * can start in one block and end in a later one.
 */
#include "InputBursts.h"

#include "Arguments.h"
#include "HostError.h"

#include <cmath>
#include <limits>

namespace vemo::host
{

namespace
{

// Returned rather than thrown, so each caller writes throw burstError(text) and every malformed
// field gives the same message.
HostError burstError(const juce::String& text)
{
    return HostError(ExitCode::usage,
                     "--burst wants VALUE:START:LENGTH with VALUE nan, inf, -inf or a number, not '" + text +
                         "'");
}

bool parseValue(const juce::String& text, float& value)
{
    if (text == "nan")
        value = std::numeric_limits<float>::quiet_NaN();
    else if (text == "inf")
        value = std::numeric_limits<float>::infinity();
    else if (text == "-inf")
        value = -std::numeric_limits<float>::infinity();
    else
    {
        double number = 0.0;
        // Finite numbers beyond the float range are refused, so that the cast cannot turn
        // something like 1e39 into infinity; infinities come only from "inf" and "-inf".
        if (!parseNumber(text, number) ||
            std::abs(number) > static_cast<double>(std::numeric_limits<float>::max()))
            return false;
        value = static_cast<float>(number);
    }
    return true;
}

bool parseCount(const juce::String& text, juce::int64& count)
{
    double number = 0.0;
    // Negatives and fractions are refused ("-3" and "1.5" fail). The cap at half the int64 maximum
    // keeps start + length from overflowing in applyInputBursts.
    if (!parseNumber(text, number) || number < 0.0 || number != std::floor(number) ||
        number > static_cast<double>(std::numeric_limits<juce::int64>::max() / 2))
        return false;
    count = static_cast<juce::int64>(number);
    return true;
}

} // namespace

std::vector<InputBurst> parseInputBursts(const juce::StringArray& texts)
{
    std::vector<InputBurst> bursts;
    for (const auto& text : texts)
    {
        const auto fields = juce::StringArray::fromTokens(text, ":", {});
        InputBurst burst;
        if (fields.size() != 3 || !parseValue(fields[0], burst.value) ||
            !parseCount(fields[1], burst.start) || !parseCount(fields[2], burst.length))
            throw burstError(text);
        bursts.push_back(burst);
    }
    return bursts;
}

void applyInputBursts(const std::vector<InputBurst>& bursts, juce::AudioBuffer<float>& block, int channels,
                      juce::int64 position)
{
    // Worked case: a block of 512 samples at position 1024 ends at 1536. A burst with start 1000
    // and length 100 gives from 1024 and to 1100, so block indices 0 to 75 are written. A burst
    // wholly outside the block gives from >= to and writes nothing.
    const juce::int64 end = position + block.getNumSamples();
    for (const auto& burst : bursts)
    {
        const auto from = juce::jmax(burst.start, position);
        const auto to = juce::jmin(burst.start + burst.length, end);
        for (int c = 0; c < channels; ++c)
            for (auto i = from; i < to; ++i)
                block.setSample(c, static_cast<int>(i - position), burst.value);
    }
}

} // namespace vemo::host
