#pragma once

#include "Arguments.h"
#include "OutputTarget.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vemo::host
{

// Brings a fresh instance to what the command line asks for, in this order:
// the state file (--state), the program (--program), then each --set.
// Returns notes worth printing (for example an empty state file).
juce::StringArray applySetup(juce::AudioPluginInstance& plugin, const Arguments& args);

// Restores a state file through the host interface. Throws a state-file
// error when it cannot be read. Returns a note when the file is empty (then
// nothing is restored).
juce::String restoreState(juce::AudioPluginInstance& plugin, const juce::File& file);

// Asks the plug-in for its state, as a host does when it saves a project,
// and writes it to the target, committed. Returns its size in bytes.
size_t saveState(juce::AudioPluginInstance& plugin, OutputTarget& target);

// Selects a program by index. Throws a parameter error when there is no such
// program.
void selectProgram(juce::AudioPluginInstance& plugin, int index);

// Prepares the plug-in and runs one block of silence through it, leaving it
// prepared. An LV2 plug-in reports its latency only once it has run.
void prepareAndRunSilence(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// Prepares the plug-in, runs one block of silence and releases it again. An
// LV2 plug-in and its host exchange parameter values only while it runs: this
// delivers settings made on the host side to the plug-in, and the plug-in's
// values after a state restore back to the host. Harmless for VST3, whose
// controller shares the values at once.
void settle(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// Sets the main buses to a layout, with the plug-in not prepared. Throws a
// plug-in error naming the layout when the plug-in refuses it.
void setLayout(juce::AudioPluginInstance& plugin, const juce::String& name,
               const juce::AudioProcessor::BusesLayout& layout);

} // namespace vemo::host
