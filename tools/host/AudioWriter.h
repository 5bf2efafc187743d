#pragma once

#include "OutputTarget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vemo::host
{

// A 32-bit float WAV writer into an output target; the target is committed
// once the writer is gone. Throws an audio-file error when it cannot be made.
std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter(OutputTarget& target, double sampleRate,
                                                              int numChannels);

} // namespace vemo::host
