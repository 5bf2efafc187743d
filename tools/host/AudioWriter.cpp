#include "AudioWriter.h"

#include "HostError.h"

namespace vemo::host
{

namespace
{

// The framework's WAV writer stores IEEE floats when asked for 32 bits.
constexpr int floatBits = 32;

} // namespace

std::unique_ptr<juce::AudioFormatWriter> createFloatWavWriter(const juce::File& file, double sampleRate,
                                                              int numChannels)
{
    const auto fail = [&file]
    { return HostError(ExitCode::audioFile, "cannot write " + file.getFullPathName()); };

    // A file output stream appends: start from nothing.
    if (file.exists() && !file.deleteFile())
        throw fail();

    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        throw fail();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(numChannels), floatBits, {}, 0));
    if (writer == nullptr)
        throw fail();

    // The writer owns the stream from here on.
    stream.release();
    return writer;
}

} // namespace vemo::host
