#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vemo::host
{

// Opens a 32-bit float WAV file for writing, replacing an existing one.
// Throws an audio-file error when it cannot be created.
std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter(const juce::File& file, double sampleRate,
                                                              int numChannels);

} // namespace vemo::host
