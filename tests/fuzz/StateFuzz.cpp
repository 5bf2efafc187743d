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
    static const juce::ScopedJuceInitialiser_GUI juce;
    static const std::unique_ptr<juce::AudioProcessor> plugin{createPluginFilter()};

    plugin->setStateInformation(data, static_cast<int>(std::min<std::size_t>(size, 1 << 24)));
    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    return 0;
}
