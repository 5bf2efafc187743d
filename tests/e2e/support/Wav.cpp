/*
 * Writes and reads WAV files through the framework's WAV format and makes seeded noise to feed
 * tests. writeFloatWav replaces any existing file and passes its stream to the writer; readWav
 * reports the file's own format and all of its samples.
 */
#include "Wav.h"

#include <memory>

namespace vemo::e2e
{

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // Deleted first because the framework's file output stream appends to an existing file instead
    // of truncating it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    // 32 bits: the framework's WAV writer then stores IEEE floats.
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // Once the writer exists it owns the stream, deleting it and flushing the data when the writer
    // is destroyed on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

WavContents readWav(const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return contents;

    contents.sampleRate = reader->sampleRate;
    contents.bitsPerSample = reader->bitsPerSample;
    contents.usesFloatingPointData = reader->usesFloatingPointData;
    contents.audio.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    // Reads every channel over the whole length; ok is the read's own result.
    contents.ok = reader->read(&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true);
    return contents;
}

juce::AudioBuffer<float> makeNoise(int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random(seed);
    juce::AudioBuffer<float> audio(numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample(c, i, random.nextFloat() - 0.5f);
    return audio;
}

} // namespace vemo::e2e
