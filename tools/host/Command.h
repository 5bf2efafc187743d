#pragma once

#include "Arguments.h"

#include <functional>
#include <vector>

namespace vemo::host
{

// One subcommand of the tool: its help and its entry point. A new subcommand
// is one more file that returns a Command and one more entry in allCommands().
struct Command
{
    juce::String name;
    juce::String synopsis;    // the arguments after the command name
    juce::String summary;     // one line for the overview
    juce::String description; // paragraphs for "COMMAND --help"
    std::vector<OptionInfo> options;
    int minPositional = 0;
    int maxPositional = 0;
    std::function<void(const Arguments&)> run;
};

const std::vector<Command>& allCommands();
const Command* findCommand(const juce::String& name);

// The overview for "ambrel-host --help" and the help of one command.
juce::String overviewHelp();
juce::String commandHelp(const Command& command);

} // namespace vemo::host
