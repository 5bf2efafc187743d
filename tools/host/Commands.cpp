/*
 * Keeps the tool's subcommands in one static list and builds the help text from their fields.
 * findCommand and overviewHelp read that same list, so its order is the order of the overview's
 * command lines.
 */
#include "Command.h"

#include "EditorCommand.h"
#include "InfoCommand.h"
#include "MemoryCommand.h"
#include "QuitCommand.h"
#include "RenderCommand.h"
#include "StateCommand.h"

namespace vemo::host
{

const std::vector<Command>& allCommands()
{
    // A function-local static is built once, on the first call. Its entries keep their addresses,
    // so pointers returned by findCommand stay valid.
    static const std::vector<Command> commands{infoCommand(), renderCommand(), stateCommand(),
                                               editorCommand(), memoryCommand(), quitCommand()};
    return commands;
}

const Command* findCommand(const juce::String& name)
{
    for (const auto& command : allCommands())
        if (command.name == name)
            return &command;
    return nullptr;
}

juce::String overviewHelp()
{
    juce::String out;
    out << "ambrel-host: a command-line host that loads a VST3 or LV2 bundle as a DAW does.\n\n"
        << "Usage: ambrel-host COMMAND BUNDLE ...\n"
        << "  or:  ambrel-host COMMAND --help\n"
        << "  or:  ambrel-host --version\n\n"
        << "commands:\n";
    for (const auto& command : allCommands())
        out << "  " << command.name.paddedRight(' ', 8) << command.summary << "\n";
    out << "\noutput files (render OUT.wav and --save-state, state --save): '-' is standard output,\n"
        << "and the tool's messages then go to stderr; an existing device or pipe is written into\n"
        << "as it is, never replaced; a regular file is replaced only once all of it is written,\n"
        << "so a run that fails or is stopped leaves the old file as it was and nothing beside it.\n";
    // These codes are text only; the numbers printed here must match the ExitCode values used
    // where errors are thrown.
    out << "\nexit codes: 0 done, 1 other failure, 2 bad command line, 3 plug-in (missing bundle, not a\n"
        << "plug-in, cannot load, layout refused), 4 audio file, 5 parameter or program, 6 state file.\n"
        << "Every failure prints one line on stderr.\n";
    return out;
}

juce::String commandHelp(const Command& command)
{
    juce::String out;
    out << "usage: ambrel-host " << command.name << " " << command.synopsis << "\n\n"
        << command.description << "\n\noptions:\n";
    for (const auto& option : command.options)
    {
        // The head is "--rate R" for an option that takes a value and just "--random" for a
        // switch.
        auto head =
            "--" + option.name + (option.valueName.isEmpty() ? juce::String{} : " " + option.valueName);
        out << "  " << head.paddedRight(' ', 20) << " " << option.help << "\n";
    }
    // --help is not in any command's option list, so it is added to every command's help by hand.
    out << "  " << juce::String("--help").paddedRight(' ', 20) << " "
        << "show this help\n";
    return out;
}

} // namespace vemo::host
