#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vemo::host
{

// Where the audio a render feeds the plug-in comes from: a file or a
// generated test signal. It is read block by block, in order.
class SignalSource
{
  public:
    virtual ~SignalSource() = default;

    virtual double sampleRate() const = 0;
    virtual int numChannels() const = 0;
    virtual juce::int64 lengthInSamples() const = 0;
    // Short description for the summary line ("in.wav", "sine 1000 Hz").
    virtual juce::String describe() const = 0;

    // Fills channels [0, numChannels()) of dest, samples [0, n), with the
    // source's samples from position start; past the end it fills silence.
    virtual void read(juce::AudioBuffer<float>& dest, juce::int64 start, int n) = 0;
};

// Opens an audio file (WAV or AIFF) as it is: its rate is the rate, no
// resampling. Throws an audio-file error when it is missing or unreadable.
std::unique_ptr<SignalSource> openAudioFile(const juce::File& file);

// A generated test signal. signal is "impulse" (one sample of 1.0 at the start),
// "sine:FREQ" (amplitude 0.5), "noise" or "noise:PEAK" (uniform in [-PEAK, PEAK),
// PEAK 0.5 by default, from a fixed seed, so renders repeat; the channels carry
// different noise; a PEAK below 1.2e-38 gives denormal samples), "dc" or
// "dc:LEVEL" (LEVEL 0.5 by default) or "silence". Throws a usage error for an
// unknown signal.
std::unique_ptr<SignalSource> generateSignal(const juce::String& signal, double sampleRate, double seconds,
                                             int numChannels);

} // namespace vemo::host
