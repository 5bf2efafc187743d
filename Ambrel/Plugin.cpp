// Ambrel: the Colour EQ. Its parameters and the hooks that connect the
// processor frame to the signal path.

#include "dsp/ColorEQEngine.h"
#include "processor/FxProcessor.h"
#include "processor/Parameters.h"

#include <atomic>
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
    // The plain values of the fourteen parameters, read by the audio thread.
    struct Values
    {
        std::atomic<float>* bypass;
        std::atomic<float>* low;
        std::atomic<float>* mid;
        std::atomic<float>* midFreq;
        std::atomic<float>* high;
        std::atomic<float>* drive;
        std::atomic<float>* mix;
        std::atomic<float>* hpf;
        std::atomic<float>* hpfFreq;
        std::atomic<float>* lpf;
        std::atomic<float>* lpfFreq;
        std::atomic<float>* curve;
        std::atomic<float>* mode;
        std::atomic<float>* output;
    };

    Values findValues()
    {
        auto v = [this](const char* id) { return apvts.getRawParameterValue(id); };
        return {v("bypass"), v("low"),     v("mid"), v("midfreq"), v("high"),  v("drive"), v("mix"),
                v("hpf"),    v("hpffreq"), v("lpf"), v("lpffreq"), v("curve"), v("mode"),  v("output")};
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
        const float bypass = values.bypass->load();
        vemo::dsp::ColorEQParams s;
        s.low = values.low->load();
        s.mid = values.mid->load();
        s.midFreq = values.midFreq->load();
        s.high = values.high->load();
        s.drive = values.drive->load();
        s.mix = values.mix->load();
        s.hpf = values.hpf->load() > 0.5f;
        s.hpfFreq = values.hpfFreq->load();
        s.lpf = values.lpf->load() > 0.5f;
        s.lpfFreq = values.lpfFreq->load();
        s.curve = static_cast<std::int32_t>(values.curve->load());
        s.mode = static_cast<std::int32_t>(values.mode->load());
        s.output = values.output->load();
        s.serial = serial;

        if (changeSeq.load() != seq)
            return;
        snapshot = s;
        bypassed = bypass > 0.5f;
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
