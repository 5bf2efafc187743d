#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace vemo::host
{

// What a host does to a plug-in while it plays, at a given sample of the
// render: a parameter edit, a program change or a state restore (a project's
// undo, a preset recalled from the host's own browser).
struct RenderEvent
{
    enum class Kind
    {
        set,
        program,
        state
    };

    juce::int64 position = 0;
    Kind kind = Kind::set;
    juce::String argument; // "ID=VALUE", the program index, or the state file's path
};

// Parses each "--at SAMPLE:ACTION" (ACTION is set:ID=VALUE, program:N or
// state:FILE) and sorts them by sample, keeping the given order among events
// at the same sample. Throws a usage error for anything else and a state-file
// error for a state file that does not exist.
std::vector<RenderEvent> parseRenderEvents(const juce::StringArray& texts);

// Applies one event to the plug-in between two blocks, on the message thread
// as a host does.
void applyRenderEvent(juce::AudioPluginInstance& plugin, const RenderEvent& event);

} // namespace vemo::host
