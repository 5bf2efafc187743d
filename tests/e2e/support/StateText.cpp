/*
 * Gets the plug-in's parameter values out of a host's saved Turtle state. stateTextIn cuts out the
 * quoted text after the state predicate. parameterValuesIn decodes that text as base64 into the
 * framework's binary XML and reads each PARAM element's id and value.
 */
#include "StateText.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vemo::e2e
{

juce::String stateTextIn(const juce::String& turtle)
{
    // When the predicate or a quote is missing, the JUCE calls yield an empty string.
    return turtle.fromFirstOccurrenceOf("<urn:vemo-audio:ambrel:StateString>", false, false)
        .fromFirstOccurrenceOf("\"", false, false)
        .upToFirstOccurrenceOf("\"", false, false);
}

std::map<juce::String, double> parameterValuesIn(const juce::String& stateText)
{
    std::map<juce::String, double> values;
    juce::MemoryBlock blob;
    if (stateText.isEmpty() || !blob.fromBase64Encoding(stateText))
        return values;

    const auto state =
        juce::AudioProcessor::getXmlFromBinary(blob.getData(), static_cast<int>(blob.getSize()));
    if (state == nullptr)
        return values;
    // If an id repeats, its later value wins.
    for (const auto* param : state->getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id")] = param->getDoubleAttribute("value");
    return values;
}

} // namespace vemo::e2e
