// libFuzzer target: arbitrary bytes as the text of a user preset file, read and
// then turned into the page's preset object. Nothing may crash or hang.

#include "processor/FxProcessor.h"
#include "processor/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and never torn down: libFuzzer leaves through exit(),
    // and the framework's shutdown must not race the static destructors.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* plugin = createPluginFilter();
    juce::ignoreUnused(juce);
    auto& fx = dynamic_cast<vemo::FxProcessor&>(*plugin);

    // Decoded as the store decodes a preset file.
    const auto text = vemo::decodeUtf8Text(data, size);
    if (!text)
        return 0;
    if (const auto preset = vemo::FxProcessor::userPresetFromText("fuzz", *text))
    {
        const auto object = fx.presetVar(*preset);
        fx.applyValues(preset->values, false);
    }
    return 0;
}
