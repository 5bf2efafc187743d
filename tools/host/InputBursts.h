#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace vemo::host
{

// Broken input written over the signal for a stretch of samples on every
// input channel: NaN, infinities, absurd levels, or any value at all (0 gives
// the same signal with a hole, to compare with). Hosts pass such data on from
// a faulty plug-in earlier in the chain or a corrupt file.
struct InputBurst
{
    float value = 0.0f;
    juce::int64 start = 0;
    juce::int64 length = 0;
};

// Parses each "--burst VALUE:START:LENGTH", VALUE being nan, inf, -inf or a
// number. Throws a usage error for anything else.
std::vector<InputBurst> parseInputBursts(const juce::StringArray& texts);

// Writes the bursts over the first `channels` channels of `block`, which holds
// the input samples from `position` on.
void applyInputBursts(const std::vector<InputBurst>& bursts, juce::AudioBuffer<float>& block, int channels,
                      juce::int64 position);

} // namespace vemo::host
