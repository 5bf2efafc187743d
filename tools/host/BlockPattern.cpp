#include "BlockPattern.h"

#include "Arguments.h"
#include "HostError.h"

#include <cmath>

namespace vemo::host
{

namespace
{

// Beyond this no host sends a block; it matches --block's own limit.
constexpr int maxPatternBlock = 65536;

HostError patternError(const juce::String& text)
{
    return HostError(ExitCode::usage, "--blocks wants sizes from 1 to " + juce::String(maxPatternBlock) +
                                          " separated by commas, or random:SEED, not '" + text + "'");
}

} // namespace

BlockPattern::BlockPattern(int fixedSize)
    : sizes{fixedSize}
    , maximum(fixedSize)
{
}

BlockPattern BlockPattern::parse(const juce::String& text, int largest)
{
    BlockPattern pattern;

    if (text.startsWith("random:"))
    {
        double seed = 0.0;
        if (!parseNumber(text.fromFirstOccurrenceOf(":", false, false), seed) || seed < 0.0 ||
            seed != std::floor(seed))
            throw patternError(text);
        pattern.random = true;
        pattern.generator.setSeed(static_cast<juce::int64>(seed));
        pattern.maximum = largest;
        return pattern;
    }

    for (const auto& word : juce::StringArray::fromTokens(text, ",", {}))
    {
        double size = 0.0;
        if (!parseNumber(word, size) || size < 1.0 || size > maxPatternBlock || size != std::floor(size))
            throw patternError(text);
        pattern.sizes.push_back(static_cast<int>(size));
        pattern.maximum = juce::jmax(pattern.maximum, static_cast<int>(size));
    }
    if (pattern.sizes.empty())
        throw patternError(text);
    return pattern;
}

int BlockPattern::next()
{
    if (random)
    {
        // Even in log2(size), so that each octave from 1 to the largest size
        // is drawn about as often; rounding down over [1, largest + 1) can
        // give every size from 1 to the largest.
        const double octaves = std::log2(static_cast<double>(maximum) + 1.0);
        const auto size = static_cast<int>(std::pow(2.0, generator.nextDouble() * octaves));
        return juce::jlimit(1, maximum, size);
    }

    const int size = sizes[position];
    position = (position + 1) % sizes.size();
    return size;
}

} // namespace vemo::host
