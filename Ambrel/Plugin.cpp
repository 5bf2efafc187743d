// Ambrel: the Colour EQ. Its parameters and the hooks that connect the
// processor frame to the signal path.

#include "processor/FxProcessor.h"
#include "processor/Parameters.h"

#include <algorithm>
#include <array>
#include <vector>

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
    }

    // The signal path is not wired in yet: the hooks delay the audio by the
    // path's fixed latency so that the frame, bypass and hosts see the final
    // timing.
    void prepareFx(double, int) override
    {
        for (auto& line : delayLines)
            line.assign(latencySamples, 0.0f);
        delayPos = 0;
        setLatencySamples(static_cast<int>(latencySamples));
    }

    void processFx(juce::AudioBuffer<float>& buffer) override
    {
        if (delayLines[0].empty())
            return;
        const int n = buffer.getNumSamples();
        size_t pos = delayPos;
        for (int c = 0; c < 2; ++c)
        {
            float* d = buffer.getWritePointer(c);
            auto& line = delayLines[static_cast<size_t>(c)];
            pos = delayPos;
            for (int i = 0; i < n; ++i)
            {
                std::swap(d[i], line[pos]);
                pos = pos + 1 == line.size() ? 0 : pos + 1;
            }
        }
        delayPos = pos;
    }

    void resetFx() override
    {
        for (auto& line : delayLines)
            std::fill(line.begin(), line.end(), 0.0f);
        delayPos = 0;
    }

  private:
    // Base-rate latency of the oversampled signal path at every sample rate.
    static constexpr size_t latencySamples = 112;

    std::array<std::vector<float>, 2> delayLines;
    size_t delayPos = 0;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ColorEQPlugin();
}
