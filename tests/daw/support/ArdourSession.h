#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vemo::e2e
{

// What Ardour saved of the plug-in in a session: its own view (the preset its
// box shows, whether it marks it modified, the values of its controls and
// their automation) and the plug-in's own state inside it (the preset the
// plug-in names and its parameter values), for the VST3 and the LV2 alike.
struct SavedPlugin
{
    // Ardour's preset box: the last preset's label, empty for "(none)".
    std::string presetLabel;
    bool presetModified = false;
    // The values Ardour's controls show, by name: normalised for the VST3,
    // plain for the LV2.
    std::map<std::string, double> controls;
    // The values Ardour's controls keep for themselves (saved with them and
    // set again first when the session opens), by name.
    std::map<std::string, double> keptControls;
    // Automation events (time, value) of each control that has any, by name.
    std::map<std::string, std::vector<std::pair<double, double>>> automation;
    // The plug-in's state: its current preset and plain parameter values by id.
    std::string pluginPreset;
    std::map<std::string, double> pluginValues;
};

// The plug-in named "Ambrel" in the session file ambrel.ardour of the folder,
// or nothing (with the reason in why) when the file or the plug-in's state
// cannot be read.
std::optional<SavedPlugin> readSavedPlugin(const juce::File& sessionFolder, std::string& why);

} // namespace vemo::e2e
