// libFuzzer target: arbitrary bytes as the text of a user preset file, read and
// then turned into the page's preset object. Nothing may crash or hang.

#include "processor/FxProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const juce::ScopedJuceInitialiser_GUI juce;
    static const std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};
    auto& fx = dynamic_cast<vemo::FxProcessor&>(*plugin);

    const auto text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (const auto preset = vemo::FxProcessor::userPresetFromText("fuzz", text))
    {
        const auto object = fx.presetVar(*preset);
        fx.applyValues(preset->values, false);
    }
    return 0;
}
