/*
 * Turns each --at text into a RenderEvent and sorts the events stably by sample. The sample, verb
 * and argument are checked up front, so a bad event fails before any audio is rendered.
 * applyRenderEvent later hands each event to the same setup helpers the command line uses.
 */
#include "RenderEvents.h"

#include "Arguments.h"
#include "HostError.h"
#include "Parameters.h"
#include "PluginSetup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vemo::host
{

namespace
{

HostError eventError(const juce::String& text)
{
    return HostError(ExitCode::usage,
                     "--at wants SAMPLE:set:ID=VALUE, SAMPLE:program:N or SAMPLE:state:FILE, not '" + text +
                         "'");
}

juce::File stateFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

RenderEvent parseEvent(const juce::String& text)
{
    double position = 0.0;
    // The sample must be a whole, non-negative number. '4800:program:2' gives 4800, while '-1:...'
    // or '2.5:...' are refused.
    if (!parseNumber(text.upToFirstOccurrenceOf(":", false, false), position) || position < 0.0 ||
        position != std::floor(position))
        throw eventError(text);

    const auto action = text.fromFirstOccurrenceOf(":", false, false);
    const auto verb = action.upToFirstOccurrenceOf(":", false, false);
    const auto argument = action.fromFirstOccurrenceOf(":", false, false);
    // A second colon and a non-empty argument are required, so '100:set' and '100:state:' are
    // refused. The argument is everything after the second colon, so a state path may itself
    // contain colons.
    if (!action.containsChar(':') || argument.isEmpty())
        throw eventError(text);

    RenderEvent event;
    event.position = static_cast<juce::int64>(position);
    event.argument = argument;

    if (verb == "set" && argument.containsChar('='))
    {
        event.kind = RenderEvent::Kind::set;
    }
    else if (verb == "program")
    {
        double index = 0.0;
        // The index must be a whole number within int range, so getIntValue in applyRenderEvent
        // reads it back exactly.
        if (!parseNumber(argument, index) || index < 0.0 || index != std::floor(index) ||
            index > std::numeric_limits<int>::max())
            throw eventError(text);
        event.kind = RenderEvent::Kind::program;
    }
    else if (verb == "state")
    {
        // Checked now, so that a mistyped name fails before the render starts.
        if (!stateFile(argument).existsAsFile())
            throw HostError(ExitCode::stateFile,
                            "cannot read state file: " + stateFile(argument).getFullPathName());
        event.kind = RenderEvent::Kind::state;
    }
    else
    {
        throw eventError(text);
    }
    return event;
}

} // namespace

std::vector<RenderEvent> parseRenderEvents(const juce::StringArray& texts)
{
    std::vector<RenderEvent> events;
    for (const auto& text : texts)
        events.push_back(parseEvent(text));
    // The stable sort keeps events at the same sample in command-line order. So '0:set:a=1'
    // followed by '0:set:a=2' leaves a at 2.
    std::stable_sort(events.begin(), events.end(),
                     [](const RenderEvent& a, const RenderEvent& b) { return a.position < b.position; });
    return events;
}

void applyRenderEvent(juce::AudioPluginInstance& plugin, const RenderEvent& event)
{
    switch (event.kind)
    {
    case RenderEvent::Kind::set:
        applySettings(plugin, {event.argument});
        break;
    case RenderEvent::Kind::program:
        selectProgram(plugin, event.argument.getIntValue());
        break;
    case RenderEvent::Kind::state:
        // The note restoreState returns, for an empty file, is dropped here.
        restoreState(plugin, stateFile(event.argument));
        break;
    }
}

} // namespace vemo::host
