/*
 * Supplies render input through SignalSource in two ways. FileSource wraps an audio file reader,
 * and GeneratedSource computes an impulse, sine, noise, DC or silence sample by sample.
 * openAudioFile and generateSignal check their input and throw HostError with an exit code before
 * any source exists. So every source they return has a kind that sampleAt knows.
 */
#include "SignalSource.h"

#include "Arguments.h"
#include "HostError.h"

#include <cmath>

namespace vemo::host
{

namespace
{

class FileSource final : public SignalSource
{
  public:
    FileSource(std::unique_ptr<juce::AudioFormatReader> r, juce::String name)
        : reader(std::move(r))
        , fileName(std::move(name))
    {
    }

    double sampleRate() const override { return reader->sampleRate; }
    int numChannels() const override { return static_cast<int>(reader->numChannels); }
    juce::int64 lengthInSamples() const override { return reader->lengthInSamples; }
    juce::String describe() const override { return fileName; }

    void read(juce::AudioBuffer<float>& dest, juce::int64 start, int n) override
    {
        // The reader fills silence past the end of the file by itself.
        reader->read(&dest, 0, n, start, true, true);
    }

  private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String fileName;
};

// Fixed seed, so that generated noise is the same in every run.
constexpr juce::int64 noiseSeed = 1;

// Level of the generated sine and noise: well clear of full scale so that a
// gain stage after it does not clip at once.
constexpr float testLevel = 0.5f;

class GeneratedSource final : public SignalSource
{
  public:
    // `amount` is the sine's frequency, the noise's peak or the DC level.
    GeneratedSource(juce::String what, double rate, juce::int64 length, int channels, double amount)
        : kind(std::move(what))
        , rateHz(rate)
        , samples(length)
        , channelCount(channels)
        , parameter(amount)
    {
    }

    double sampleRate() const override { return rateHz; }
    int numChannels() const override { return channelCount; }
    juce::int64 lengthInSamples() const override { return samples; }

    juce::String describe() const override
    {
        if (kind == "sine")
            return "sine " + juce::String(parameter) + " Hz";
        if (kind == "noise" || kind == "dc")
            return kind + " " + juce::String(parameter);
        return kind;
    }

    // Reads come in order, block after block: the noise is drawn as it goes,
    // sample by sample, channel by channel.
    void read(juce::AudioBuffer<float>& dest, juce::int64 start, int n) override
    {
        // sampleAt is called once per channel. Noise therefore draws a fresh value for each
        // channel and sample, while the other kinds repeat the same value on every channel.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channelCount; ++c)
                dest.setSample(c, i, sampleAt(start + i));
    }

  private:
    float sampleAt(juce::int64 position)
    {
        // Past the length, every kind is silent.
        if (position >= samples || kind == "silence")
            return 0.0f;
        if (kind == "impulse")
            return position == 0 ? 1.0f : 0.0f;
        if (kind == "dc")
            return static_cast<float>(parameter);
        // Example: sine:1000 at 48000 Hz has a 48-sample period. At position 12 the phase is a
        // quarter turn, giving 0.5.
        if (kind == "sine")
            return testLevel * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * parameter *
                                                           static_cast<double>(position) / rateHz));
        // Only noise reaches here. nextFloat lies in [0, 1), so the result lies in [-peak, peak),
        // which is [-0.5, 0.5) for the default peak.
        return (random.nextFloat() - 0.5f) * 2.0f * static_cast<float>(parameter);
    }

    juce::String kind;
    double rateHz;
    juce::int64 samples;
    int channelCount;
    double parameter;
    juce::Random random{noiseSeed};
};

} // namespace

std::unique_ptr<SignalSource> openAudioFile(const juce::File& file)
{
    if (!file.existsAsFile())
        throw HostError(ExitCode::audioFile, "no such audio file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A null reader means no registered format could read the file.
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        throw HostError(ExitCode::audioFile, "not a readable WAV or AIFF file: " + file.getFullPathName());
    // A zero or negative rate cannot serve as the render's sample rate, so such a file is refused
    // here.
    if (reader->sampleRate <= 0.0)
        throw HostError(ExitCode::audioFile, "audio file without a sample rate: " + file.getFullPathName());

    return std::make_unique<FileSource>(std::move(reader), file.getFileName());
}

std::unique_ptr<SignalSource> generateSignal(const juce::String& signal, double sampleRate, double seconds,
                                             int numChannels)
{
    const auto kind = signal.upToFirstOccurrenceOf(":", false, false);
    const bool hasAmount = signal.containsChar(':');
    const auto amountText = signal.fromFirstOccurrenceOf(":", false, false);
    // Example: 1 s at 48000 Hz gives 48000 samples. 0.00001 s gives 0.48, which rounds to an empty
    // input.
    const auto length = static_cast<juce::int64>(std::llround(seconds * sampleRate));
    double amount = 0.0;

    if (kind == "sine")
    {
        // The frequency must lie strictly between 0 and half the rate. At 48000 Hz, sine:24000 is
        // refused.
        if (!parseNumber(amountText, amount) || amount <= 0.0 || amount >= sampleRate / 2.0)
            throw HostError(ExitCode::usage,
                            "--generate sine:FREQ wants a frequency between 0 and half the rate, not '" +
                                signal + "'");
    }
    else if (kind == "noise" || kind == "dc")
    {
        // Without a ':' the level stays at 0.5. DC may go as low as -4, but a noise peak may not
        // be negative.
        amount = static_cast<double>(testLevel);
        // Full scale and a little beyond is what a broken gain stage upstream sends.
        constexpr double maxLevel = 4.0;
        if (hasAmount && (!parseNumber(amountText, amount) || std::abs(amount) > maxLevel ||
                          (kind == "noise" && amount < 0.0)))
            throw HostError(ExitCode::usage, "--generate " + kind + ":LEVEL wants a level up to " +
                                                 juce::String(maxLevel) + ", not '" + signal + "'");
    }
    else if ((kind != "impulse" && kind != "silence") || hasAmount)
    {
        // impulse and silence take no amount, so 'impulse:2' is refused, as is any unknown kind.
        throw HostError(ExitCode::usage, "--generate wants impulse, sine:FREQ, noise[:PEAK], dc[:LEVEL] or "
                                         "silence, not '" +
                                             signal + "'");
    }

    // amount stays 0 for impulse and silence, which never read it.
    return std::make_unique<GeneratedSource>(kind, sampleRate, length, numChannels, amount);
}

} // namespace vemo::host
