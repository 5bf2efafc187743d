// Ambrel: the Colour EQ. Its parameters and the hooks that connect the
// processor frame to the signal path.

#include "dsp/ColorEQEngine.h"
#include "processor/FxProcessor.h"
#include "processor/Parameters.h"

#include <cstdint>

namespace
{

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace vemo::param;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(lin("low", "Low Gain", -18.0f, 18.0f, 0.0f, "dB", 1));
    layout.add(lin("mid", "Mid Gain", -18.0f, 18.0f, 0.0f, "dB", 1));
    layout.add(log("midfreq", "Mid Frequency", 100.0f, 10000.0f, 1000.0f, "Hz", 0));
    layout.add(lin("high", "High Gain", -18.0f, 18.0f, 0.0f, "dB", 1));
    layout.add(pct("drive", "Drive", 0.25f));
    layout.add(pct("mix", "Mix", 1.0f));
    layout.add(std::make_unique<BooleanParameter>("hpf", "High-Pass", false));
    layout.add(log("hpffreq", "High-Pass Frequency", 20.0f, 500.0f, 80.0f, "Hz", 0));
    layout.add(std::make_unique<BooleanParameter>("lpf", "Low-Pass", false));
    layout.add(log("lpffreq", "Low-Pass Frequency", 2000.0f, 20000.0f, 12000.0f, "Hz", 0));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"curve", 1}, "Curve",
                                                            juce::StringArray{"Gentle", "Bold"}, 0));
    layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"mode", 1}, "Drive Mode",
                                                            juce::StringArray{"Tape", "Tube", "Sat"}, 0));
    layout.add(lin("output", "Output", -12.0f, 12.0f, 0.0f, "dB", 1));
    return layout;
}

class ColorEQPlugin final : public vemo::FxProcessor
{
  public:
    ColorEQPlugin()
        : FxProcessor("Ambrel", createParameterLayout())
    {
        // The same at every rate: hosts and validators that read it before
        // preparing (or only once) see the real figure.
        setLatencySamples(vemo::dsp::ColorEQPath::latency);
    }

    void prepareFx(double rate, int maxBlock) override
    {
        engine.prepare(rate, maxBlock);
        setLatencySamples(engine.latencySamples());
    }

    void processFx(juce::AudioBuffer<float>& buffer) override
    {
        if (blockStart)
        {
            takeSnapshot();
            engine.decide(snapshot);
        }
        const int n = buffer.getNumSamples();
        if (n <= 0)
            return;
        float* left = buffer.getWritePointer(0);
        float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1) : left;
        engine.run(left, right, n);
    }

    void resetFx() override { engine.reset(); }

  private:
    // The fourteen parameters, whose plain values the audio thread reads. Read
    // from the parameters themselves, not the tree's copies: a host may set a
    // value without telling its listeners on the audio thread (the LV2's
    // ports do, to take no lock), and the tree's copy follows only when they
    // are told.
    struct Values
    {
        juce::AudioParameterBool* bypass;
        juce::AudioParameterFloat* low;
        juce::AudioParameterFloat* mid;
        juce::AudioParameterFloat* midFreq;
        juce::AudioParameterFloat* high;
        juce::AudioParameterFloat* drive;
        juce::AudioParameterFloat* mix;
        juce::AudioParameterBool* hpf;
        juce::AudioParameterFloat* hpfFreq;
        juce::AudioParameterBool* lpf;
        juce::AudioParameterFloat* lpfFreq;
        juce::AudioParameterChoice* curve;
        juce::AudioParameterChoice* mode;
        juce::AudioParameterFloat* output;
    };

    template <typename Parameter>
    Parameter* find(const char* id)
    {
        auto* parameter = dynamic_cast<Parameter*>(apvts.getParameter(id));
        jassert(parameter != nullptr);
        return parameter;
    }

    Values findValues()
    {
        using Float = juce::AudioParameterFloat;
        using Bool = juce::AudioParameterBool;
        using Choice = juce::AudioParameterChoice;
        return {find<Bool>("bypass"),   find<Float>("low"),   find<Float>("mid"),     find<Float>("midfreq"),
                find<Float>("high"),    find<Float>("drive"), find<Float>("mix"),     find<Bool>("hpf"),
                find<Float>("hpffreq"), find<Bool>("lpf"),    find<Float>("lpffreq"), find<Choice>("curve"),
                find<Choice>("mode"),   find<Float>("output")};
    }

    // Reads all parameters as one record. A bulk change (state restore,
    // preset, undo, redo, page values) that is being written meanwhile is
    // never taken half: the block keeps the previous record and bypass state,
    // and the next block reads again. The frame leaves the bypass to us.
    void takeSnapshot() noexcept
    {
        bypassClaimed = true;
        const int seq = changeSeq.load();
        if ((seq & 1) != 0)
            return;

        const int serial = presetSerial.load() + applySerial.load();
        const bool bypass = values.bypass->get();
        vemo::dsp::ColorEQParams s;
        s.low = values.low->get();
        s.mid = values.mid->get();
        s.midFreq = values.midFreq->get();
        s.high = values.high->get();
        s.drive = values.drive->get();
        s.mix = values.mix->get();
        s.hpf = values.hpf->get();
        s.hpfFreq = values.hpfFreq->get();
        s.lpf = values.lpf->get();
        s.lpfFreq = values.lpfFreq->get();
        s.curve = static_cast<std::int32_t>(values.curve->getIndex());
        s.mode = static_cast<std::int32_t>(values.mode->getIndex());
        s.output = values.output->get();
        s.serial = serial;

        if (changeSeq.load() != seq)
            return;
        snapshot = s;
        bypassed = bypass;
    }

    const Values values = findValues();
    // The parameter values last read consistently.
    vemo::dsp::ColorEQParams snapshot;
    vemo::dsp::ColorEQEngine engine;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ColorEQPlugin();
}
