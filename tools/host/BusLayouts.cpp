/*
 * Builds the main-bus layouts the tool asks a plug-in about, and names them for printing. Each
 * layout has exactly one input bus and one output bus. acceptsLayout compares bus counts before
 * the plug-in is consulted.
 */
#include "BusLayouts.h"

namespace vemo::host
{

namespace
{

NamedLayout makeLayout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    // Mono in and stereo out gives the name "mono/stereo".
    return {channelSetName(in) + "/" + channelSetName(out), layout};
}

} // namespace

std::vector<NamedLayout> probedLayouts()
{
    using Set = juce::AudioChannelSet;
    // Stereo/stereo comes first, then the other layouts in the order listed.
    return {
        makeLayout(Set::stereo(), Set::stereo()),   makeLayout(Set::mono(), Set::stereo()),
        makeLayout(Set::mono(), Set::mono()),       makeLayout(Set::stereo(), Set::mono()),
        makeLayout(Set::disabled(), Set::stereo()), makeLayout(Set::create5point1(), Set::create5point1()),
    };
}

NamedLayout layoutForInputChannels(int inputChannels)
{
    // A count of 1 gives mono and 2 gives stereo on the input; the output is stereo whatever the
    // count.
    return makeLayout(juce::AudioChannelSet::canonicalChannelSet(inputChannels),
                      juce::AudioChannelSet::stereo());
}

juce::String channelSetName(const juce::AudioChannelSet& set)
{
    if (set.isDisabled())
        return "disabled";
    if (set == juce::AudioChannelSet::mono())
        return "mono";
    if (set == juce::AudioChannelSet::stereo())
        return "stereo";
    if (set == juce::AudioChannelSet::create5point1())
        return "5.1";
    // Any set not matched above is named by the framework's description.
    return set.getDescription();
}

bool acceptsLayout(juce::AudioPluginInstance& plugin, const juce::AudioProcessor::BusesLayout& layout)
{
    // The bus counts must match before the plug-in is asked at all.
    if (layout.inputBuses.size() != plugin.getBusCount(true) ||
        layout.outputBuses.size() != plugin.getBusCount(false))
        return false;
    return plugin.checkBusesLayoutSupported(layout);
}

} // namespace vemo::host
