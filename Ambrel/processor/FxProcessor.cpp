#include "processor/FxProcessor.h"

#include "editor/KeptView.h"
#include "editor/WebEditor.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <cmath>

namespace vemo
{
namespace
{

// Inputs beyond this magnitude are treated as broken data, not audio.
constexpr float sanitiseLimit = 10000.0f;
// The chunk length never drops below this, whatever block size a host announces.
constexpr int minChunk = 128;
// Bypass crossfade length.
constexpr double bypassFadeSeconds = 0.03;

juce::AudioProcessorValueTreeState::ParameterLayout withBypass(
    juce::AudioProcessorValueTreeState::ParameterLayout layout)
{
    layout.add(std::make_unique<param::BooleanParameter>("bypass", "Bypass", false));
    return layout;
}

bool allFinite(const juce::AudioBuffer<float>& view) noexcept
{
    for (int c = 0; c < view.getNumChannels(); ++c)
    {
        const float* d = view.getReadPointer(c);
        for (int i = 0; i < view.getNumSamples(); ++i)
            if (!std::isfinite(d[i]))
                return false;
    }
    return true;
}

// The audio thread keeps the maximum; the editor exchanges it with zero. The
// read and the store are not one step: a reset in between is lost and the peak
// shows one tick longer, which a meter cannot show.
void keepPeak(std::atomic<float>& peak, float value) noexcept
{
    peak.exchange(std::max(peak.load(), value));
}

} // namespace

FxProcessor::FxProcessor(const juce::String& name, juce::AudioProcessorValueTreeState::ParameterLayout layout)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      keepIds{"bypass"},
      apvts(*this, &undoManager, "STATE", withBypass(std::move(layout))),
      pluginName(name)
{
    bypassValue = apvts.getRawParameterValue("bypass");
    for (auto& ring : dryDelay)
        ring.assign(1, 0.0f);
    readFactoryPresets();
}

FxProcessor::~FxProcessor() = default;

void FxProcessor::uiLevels(juce::DynamicObject&) const {}

const juce::String FxProcessor::getName() const
{
    return pluginName;
}

void FxProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    const int chunk = std::max(samplesPerBlock, minChunk);
    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != chunk)
        dryBuffer.setSize(2, chunk);
    blockStart = true;

    prepareFx(sampleRate, chunk);

    const int latency = std::max(getLatencySamples(), 0);
    for (auto& ring : dryDelay)
        ring.assign(static_cast<size_t>(latency) + 1, 0.0f);
    dryDelayPos = 0;
    bypassRampLength = static_cast<int>(std::floor(bypassFadeSeconds * sampleRate));
    takeBypassStateAtPrepare();
}

void FxProcessor::releaseResources() {}

void FxProcessor::reset()
{
    resetFx();
    for (auto& ring : dryDelay)
        std::fill(ring.begin(), ring.end(), 0.0f);
    dryDelayPos = 0;
    takeBypassStateAtPrepare();
}

// A bypass that is on when playback is set up is in force at once, without a fade.
void FxProcessor::takeBypassStateAtPrepare()
{
    bypassed = bypassValue->load() > 0.5f;
    bypassGain = bypassTarget = bypassed ? 1.0f : 0.0f;
    bypassRampLeft = 0;
}

void FxProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // The view below needs two channels; every layout we accept gives them.
    if (numSamples <= 0 || dryBuffer.getNumSamples() == 0 || buffer.getNumChannels() < 2)
        return;

    const bool silent = buffer.hasBeenCleared();
    const int numInputs = getTotalNumInputChannels();
    if (!silent)
    {
        for (int c = 0; c < std::min(numInputs, buffer.getNumChannels()); ++c)
        {
            float* d = buffer.getWritePointer(c);
            for (int i = 0; i < numSamples; ++i)
                if (!(std::abs(d[i]) <= sanitiseLimit)) // also catches NaN
                    d[i] = 0.0f;
        }
        if (numInputs == 1)
            buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);
    }

    keepPeak(inPeak, silent ? 0.0f : buffer.getMagnitude(0, numSamples));

    bypassClaimed = false;
    const int chunkLength = dryBuffer.getNumSamples();
    for (int pos = 0; pos < numSamples; pos += chunkLength)
    {
        const int n = std::min(numSamples - pos, chunkLength);

        if (silent)
            dryBuffer.clear();
        else
            for (int c = 0; c < 2; ++c)
                dryBuffer.copyFrom(c, 0, buffer, c, pos, n);

        float* channels[2] = {buffer.getWritePointer(0, pos), buffer.getWritePointer(1, pos)};
        juce::AudioBuffer<float> view(channels, 2, n);

        blockStart = pos == 0;
        processFx(view);

        if (blockStart)
            updateBypassFade();

        if (!allFinite(view))
        {
            view.clear();
            resetFx();
        }

        mixBypass(view);
    }

    keepPeak(outPeak, buffer.getMagnitude(0, numSamples));
}

// Takes the bypass state once per host block (unless the effect took it while
// reading its own parameter snapshot) and starts a fade when it changed.
void FxProcessor::updateBypassFade() noexcept
{
    if (!bypassClaimed)
    {
        const int seq = changeSeq.load();
        if ((seq & 1) == 0)
        {
            const float v = bypassValue->load();
            if (changeSeq.load() == seq)
                bypassed = v > 0.5f;
        }
    }

    const float target = bypassed ? 1.0f : 0.0f;
    if (target != bypassTarget)
    {
        if (bypassRampLength > 0)
        {
            bypassTarget = target;
            bypassRampLeft = bypassRampLength;
            bypassStep = (target - bypassGain) / static_cast<float>(bypassRampLength);
        }
        else
        {
            bypassGain = bypassTarget = target;
            bypassRampLeft = 0;
        }
    }
}

// Raised-cosine crossfade between the effect and the dry input delayed by the
// latency, so the two line up and the fade cannot comb-filter.
void FxProcessor::mixBypass(juce::AudioBuffer<float>& view) noexcept
{
    const int ringLength = static_cast<int>(dryDelay[0].size());
    const int delay = juce::jlimit(0, ringLength - 1, getLatencySamples());
    float* out[2] = {view.getWritePointer(0), view.getWritePointer(1)};
    const float* dry[2] = {dryBuffer.getReadPointer(0), dryBuffer.getReadPointer(1)};
    // Outside a fade the weight is the same for every sample: one cosine per
    // block instead of one per sample (a resting instance costs little more).
    const float steadyWeight = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::pi * bypassTarget);

    for (int k = 0; k < view.getNumSamples(); ++k)
    {
        float w = steadyWeight;
        if (bypassRampLeft > 0)
        {
            if (--bypassRampLeft == 0)
                bypassGain = bypassTarget;
            else
                bypassGain += bypassStep;
            w = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::pi * bypassGain);
        }

        for (int c = 0; c < 2; ++c)
            dryDelay[c][static_cast<size_t>(dryDelayPos)] = dry[c][k];

        if (w > 0.0f)
        {
            const auto r = static_cast<size_t>((ringLength - delay + dryDelayPos) % ringLength);
            for (int c = 0; c < 2; ++c)
                out[c][k] = out[c][k] * (1.0f - w) + dryDelay[c][r] * w;
        }

        dryDelayPos = (dryDelayPos + 1) % ringLength;
    }
}

double FxProcessor::getTailLengthSeconds() const
{
    return tailSeconds;
}

bool FxProcessor::acceptsMidi() const
{
    return false;
}

bool FxProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* FxProcessor::getBypassParameter() const
{
    return apvts.getParameter("bypass");
}

bool FxProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* FxProcessor::createEditor()
{
    return new WebEditor(*this);
}

int FxProcessor::getNumPrograms()
{
    return std::max(static_cast<int>(factoryPresets.size()), 1);
}

int FxProcessor::getCurrentProgram()
{
    return currentProgram;
}

void FxProcessor::setCurrentProgram(int index)
{
    if (index == currentProgram || index < 0 || index >= static_cast<int>(factoryPresets.size()))
        return;
    loadPreset("factory", factoryPresets[static_cast<size_t>(index)].name); // also sets currentProgram
}

const juce::String FxProcessor::getProgramName(int index)
{
    if (index < 0 || index >= static_cast<int>(factoryPresets.size()))
        return "Default";
    return factoryPresets[static_cast<size_t>(index)].name;
}

void FxProcessor::changeProgramName(int, const juce::String&) {}

bool FxProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

} // namespace vemo
