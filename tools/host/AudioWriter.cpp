#include "AudioWriter.h"

namespace vemo::host
{

namespace
{

// The framework's WAV writer stores IEEE floats when asked for 32 bits.
constexpr int floatBits = 32;

} // namespace

std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter(OutputTarget& target, double sampleRate,
                                                              int numChannels)
{
    auto stream = target.createStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(numChannels), floatBits, {}, 0));
    if (writer == nullptr)
        target.fail("the WAV writer refused the format");

    // The writer owns the stream from here on.
    stream.release();
    return writer;
}

} // namespace vemo::host
