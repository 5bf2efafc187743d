#pragma once

#include <juce_core/juce_core.h>

namespace vemo::uilog
{

// The page's log file for a plug-in name:
//   Linux:   ${XDG_STATE_HOME:-~/.local/state}/<name>/ui.log
//   macOS:   ~/Library/Logs/<name>/ui.log
//   Windows: %LOCALAPPDATA%\<name>\Logs\ui.log
// A relative XDG_STATE_HOME is ignored, as the XDG rules ask.
juce::File logFile(const juce::String& pluginName);

// One line of the log: the local time in ISO 8601 form with milliseconds and
// UTC offset, a space, the message, CR LF. Line breaks inside the message
// (LF, CR or CR LF) are written as CR LF too.
juce::String line(const juce::Time& time, const juce::String& message);

// Appends one line, creating the folder when missing. A line that cannot be
// written is dropped without notice.
void append(const juce::File& file, const juce::String& message);

} // namespace vemo::uilog
