#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vemo::host
{

// A main-bus layout a host may ask for, with the name the tool prints for it
// ("mono/stereo" is mono in, stereo out).
struct NamedLayout
{
    juce::String name;
    juce::AudioProcessor::BusesLayout layout;
};

// The layouts every report probes: the two a stereo effect should take and the
// usual ones it should refuse.
std::vector<NamedLayout> probedLayouts();

// The main input and output as a host would set them for a file of the given
// channel count (1 or 2): that many inputs, stereo out.
NamedLayout layoutForInputChannels(int inputChannels);

// A channel set's short name: "mono", "stereo", "5.1", "disabled", or the
// framework's description for anything else.
juce::String channelSetName(const juce::AudioChannelSet& set);

// Asks the (not yet prepared) plug-in whether it takes the layout, leaving its
// current layout as it was.
bool acceptsLayout(juce::AudioPluginInstance& plugin, const juce::AudioProcessor::BusesLayout& layout);

} // namespace vemo::host
