#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vemo::e2e
{

// Writes a 32-bit float WAV file; returns false when it cannot.
bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

// A WAV file read back whole, with its format as the file states it.
struct WavContents
{
    bool ok = false;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool usesFloatingPointData = false;
    juce::AudioBuffer<float> audio;
};

WavContents readWav(const juce::File& file);

// Deterministic noise in [-0.5, 0.5), different on each channel.
juce::AudioBuffer<float> makeNoise(int numChannels, int numSamples, juce::int64 seed);

} // namespace vemo::e2e
