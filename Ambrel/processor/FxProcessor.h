#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace vemo
{

class KeptView;

// The plug-in's audio processor: everything that is not the effect's own sound.
// It owns the parameters and their undo history, presets, state, the host's
// program list, the latency-aligned bypass crossfade, input sanitising, level
// metering and the cutting of host blocks into chunks for the effect.
//
// An effect derives from it and implements prepareFx, processFx and resetFx.
class FxProcessor : public juce::AudioProcessor
{
public:
    struct Preset
    {
        juce::String name;
        juce::String category;
        juce::NamedValueSet values; // parameter id -> stored value
    };

    // Marks a bulk change of parameter values (state restore, preset load, undo,
    // redo, values applied from the page): changeSeq is odd for its lifetime,
    // also when the change ends by an exception, so the audio thread never takes
    // half of one.
    class ScopedBulkChange
    {
    public:
        explicit ScopedBulkChange(FxProcessor& p) noexcept : seq(p.changeSeq) { seq.fetch_add(1); }
        ~ScopedBulkChange() { seq.fetch_add(1); }
        ScopedBulkChange(const ScopedBulkChange&) = delete;
        ScopedBulkChange& operator=(const ScopedBulkChange&) = delete;

    private:
        std::atomic<int>& seq;
    };

    FxProcessor(const juce::String& name, juce::AudioProcessorValueTreeState::ParameterLayout layout);
    ~FxProcessor() override;

    // Prepares the effect; must also set the reported latency.
    virtual void prepareFx(double sampleRate, int blockSize) = 0;
    // Processes one chunk of two channels in place.
    virtual void processFx(juce::AudioBuffer<float>& buffer) = 0;
    // Clears the effect's audio state.
    virtual void resetFx() {}
    // Adds effect-specific fields to the editor's periodic levels event.
    virtual void uiLevels(juce::DynamicObject& levels) const;

    // Stored values: the JSON form of a parameter value in presets and on the page.
    static float normalised(juce::RangedAudioParameter& parameter, const juce::var& value);
    static juce::var storedValue(const juce::RangedAudioParameter& parameter, float normalisedValue);

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void reset() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    const std::vector<Preset>& getFactoryPresets() const noexcept { return factoryPresets; }
    const juce::StringArray& getKeepIds() const noexcept { return keepIds; }
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return apvts; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // Taken and zeroed by the editor, thirty times a second.
    float takeInputPeak() noexcept { return inPeak.exchange(0.0f); }
    float takeOutputPeak() noexcept { return outPeak.exchange(0.0f); }
    int getPresetSerial() const noexcept { return presetSerial.load(); }
    int getChangeSeq() const noexcept { return changeSeq.load(); }
    int getApplySerial() const noexcept { return applySerial.load(); }

    // The editor's web view between openings of the window (editor/KeptView).
    std::unique_ptr<KeptView>& keptView() noexcept { return kept; }

    // Preset store (PresetStore.cpp); message thread only.
    juce::File userPresetDir() const;
    // Read afresh, natural order ignoring case; each file left out is noted in
    // the page's log.
    std::vector<Preset> userPresets() const;
    juce::String presetKind() const; // "factory" or "user"
    juce::String presetName() const;
    void setCurrentPreset(const juce::String& kind, const juce::String& name);
    void loadPreset(const juce::String& kind, const juce::String& name);
    // Writes a value set to the parameters as one undo step named "Preset";
    // parameters the set lacks go to their defaults if resetMissing.
    void applyValues(const juce::NamedValueSet& values, bool resetMissing);
    // The page's A/B recall: an object of stored values, applied without
    // changing the current preset.
    void applyPageValues(const juce::var& values);
    juce::var presetVar(const Preset& preset) const;
    // Returns the name saved under, or empty text when nothing was written.
    juce::String saveUserPreset(const juce::String& requestedName);
    // Returns true if a preset file was deleted.
    bool deleteUserPreset(const juce::String& name);
    // Creates the folder and shows it where the desktop has a file manager.
    void revealUserPresets();
    // A user preset file's text; nothing when it is not a JSON object, with the
    // reason in whySkipped when given.
    static std::optional<Preset> userPresetFromText(const juce::String& name, const juce::String& text,
                                                    juce::String* whySkipped = nullptr);

protected:
    std::vector<Preset> factoryPresets;
    juce::StringArray keepIds;
    std::atomic<int> presetSerial{0};
    std::atomic<int> changeSeq{0};
    std::atomic<int> applySerial{0};
    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> inPeak{0.0f};
    std::atomic<float> outPeak{0.0f};
    int currentProgram = 0;
    juce::String pluginName;
    double tailSeconds = 1.0;
    bool blockStart = true;
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelay[2];
    int dryDelayPos = 0;
    bool bypassed = false;
    bool bypassClaimed = false;
    float bypassGain = 0.0f;
    float bypassTarget = 0.0f;
    int bypassRampLeft = 0;
    float bypassStep = 0.0f;
    int bypassRampLength = 0;

    // Adds the presets and "keep" ids of a factory list (JSON text); the
    // constructor reads the list compiled into the plug-in.
    void addFactoryList(const juce::String& listText);

private:
    // The page's undo and redo bump presetSerial when they step over a preset.
    friend class NativeFunctions;

    void takeBypassStateAtPrepare();
    void updateBypassFade() noexcept;
    void mixBypass(juce::AudioBuffer<float>& view) noexcept;
    void readFactoryPresets();

    // The plain value of "bypass", read by the audio thread.
    std::atomic<float>* bypassValue = nullptr;

    // Declared last, so that it goes first: before the parameters and the undo
    // history its attachments are bound to.
    std::unique_ptr<KeptView> kept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FxProcessor)
};

} // namespace vemo
