#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace vemo::host
{

// Exit codes, one per kind of failure, so that scripts can tell a missing
// bundle from a bad input file without parsing the message.
enum class ExitCode : int
{
    ok = 0,
    failure = 1,   // anything not covered below
    usage = 2,     // the command line itself is wrong
    plugin = 3,    // missing bundle, not a plug-in, cannot instantiate, layout refused
    audioFile = 4, // input unreadable or not audio, output not writable
    parameter = 5, // unknown parameter, bad value, no such program
    stateFile = 6  // state file unreadable or not writable
};

// A failure the tool reports as one line on stderr before exiting with its code.
class HostError : public std::runtime_error
{
  public:
    HostError(ExitCode exitCode, const juce::String& message)
        : std::runtime_error(message.toStdString())
        , code(exitCode)
    {
    }

    ExitCode getCode() const noexcept { return code; }

  private:
    ExitCode code;
};

} // namespace vemo::host
