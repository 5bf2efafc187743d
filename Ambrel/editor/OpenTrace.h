#pragma once

#include <juce_core/juce_core.h>

namespace vemo::opentrace
{

// A timestamped trace of the window's opening, written to the UI log when the
// environment variable VEMO_UI_TRACE is set (to anything but "" or "0"): one
// line per stage, "trace STAGE EPOCH_MS" (milliseconds since 1970 in UTC, to
// a tenth), so that the plug-in's stages and the page's (which it reports
// with its own clock, the same wall clock) line up on one time axis.
// bench/editor/open-times reads these lines.

// Whether the trace is on (read once per process).
bool enabled();

// Milliseconds since 1970 (UTC), to a tenth.
double nowMs();

// Appends "trace STAGE EPOCH_MS" to the log when the trace is on.
void mark(const juce::File& log, const juce::String& stage);
void mark(const juce::File& log, const juce::String& stage, double epochMs);

} // namespace vemo::opentrace
