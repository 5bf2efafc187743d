// libFuzzer target: arbitrary bytes handed to the plug-in as a host's state.
// Nothing may crash, hang or exhaust memory.

#include "processor/FxProcessor.h"

#include <algorithm>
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

    plugin->setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, 1 << 24)));
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    return 0;
}
