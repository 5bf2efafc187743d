#pragma once

#include "HostedPlugin.h"

namespace vemo::host
{

// Everything "info" reports, as a JSON-shaped object, with the notes the
// setup produced (see InfoCommand.cpp for the fields). Probes the layouts, then prepares the plug-in at the
// given rate and block size, runs one silent block (an LV2 plug-in reports its latency only from processing)
// and releases it again.
juce::var buildPluginReport(HostedPlugin& hosted, double sampleRate, int blockSize,
                            const juce::StringArray& notes);

// The same report as aligned text for a terminal.
juce::String formatPluginReport(const juce::var& report);

} // namespace vemo::host
