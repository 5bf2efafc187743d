#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vemo::host
{

// The length limit passed when asking for names and texts: long enough that
// the host's own text is never cut.
constexpr int fullTextLength = 1024;

// The parameter's id as the host sees it: the format's own identifier (for
// VST3 the numeric parameter id, for LV2 the parameter's URI), or its index
// for a parameter that has none.
juce::String hostId(const juce::AudioProcessorParameter& parameter);

// The parameter a command-line key names. A key matches, in this order:
// - the host id itself;
// - the plug-in's textual id as the framework maps it into the format: for
//   VST3 the framework's hash of the id (juce::VST3ClientExtensions::
//   convertJuceParameterId, with and without the Studio One mask), for LV2 the
//   last segment of the parameter's URI;
// - the parameter's name, ignoring case.
// Throws a parameter error when nothing matches.
juce::AudioProcessorParameter& findParameter(juce::AudioPluginInstance& plugin, const juce::String& key);

// The normalised value for a plain value as typed on the command line.
// - A switch or a choice (a discrete parameter with a short list of texts):
//   the index (0, 1, ...) or the text the host shows for it, ignoring case
//   ("off"/"on", "Tape", "sat").
// - Any other parameter: a decimal number in the units the host shows, with
//   an optional trailing unit label ("1000", "1000 Hz"), converted by the
//   parameter's own text-to-value conversion; values beyond the ends of the
//   range are refused rather than clamped.
// Throws a parameter error for a value that does not fit.
float normalisedFromPlain(const juce::AudioProcessorParameter& parameter, const juce::String& value);

// Applies "key=value" settings in order, as one gesture each, the way a host
// applies a user's edits.
void applySettings(juce::AudioPluginInstance& plugin, const juce::StringArray& settings);

// The texts of a discrete parameter's steps, in order, or an empty list when
// the parameter is continuous or has too many steps to list.
juce::StringArray stepTexts(const juce::AudioProcessorParameter& parameter);

} // namespace vemo::host
