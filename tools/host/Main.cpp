// ambrel-host: a small command-line host for the plug-in's VST3 and LV2
// bundles, built on the framework's hosting only.

#include "Command.h"
#include "HostError.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <exception>
#include <iostream>

namespace
{

using vemo::host::ExitCode;

// Prints one prefixed error line on stderr and returns the code as the process exit status.
int fail(ExitCode code, const juce::String& message)
{
    std::cerr << "ambrel-host: error: " << message.toStdString() << "\n";
    return static_cast<int>(code);
}

bool isHelp(const juce::String& word)
{
    return word == "--help" || word == "-h" || word == "help";
}

int run(const juce::StringArray& words)
{
    using namespace vemo::host;

    // With no words at all, the overview goes to stderr with the usage exit code, whereas an
    // explicit help request prints to stdout and exits with 0.
    if (words.isEmpty())
    {
        std::cerr << overviewHelp().toStdString();
        return static_cast<int>(ExitCode::usage);
    }

    if (words[0] == "--version")
    {
        std::cout << "ambrel-host " AMBREL_VERSION "\n";
        return 0;
    }

    if (isHelp(words[0]))
    {
        // "help COMMAND" prints that command's help. An unknown name after help falls back to the
        // overview, still with exit code 0.
        if (words.size() > 1)
            if (const auto* command = findCommand(words[1]))
            {
                std::cout << commandHelp(*command).toStdString();
                return 0;
            }
        std::cout << overviewHelp().toStdString();
        return 0;
    }

    const auto* command = findCommand(words[0]);
    if (command == nullptr)
        throw HostError(ExitCode::usage, "unknown command '" + words[0] + "' (try ambrel-host --help)");

    const auto rest = juce::StringArray(words.begin() + 1, words.size() - 1);
    // A help flag anywhere after the command wins before option parsing, so "info --help" works
    // without a bundle or valid options.
    if (rest.contains("--help") || rest.contains("-h"))
    {
        std::cout << commandHelp(*command).toStdString();
        return 0;
    }

    // Positional arguments are counted only after the options are parsed out. A count outside the
    // command's range is a usage error that shows the synopsis.
    const auto args = Arguments::parse(rest, command->options);
    const int count = args.positional().size();
    if (count < command->minPositional || count > command->maxPositional)
        throw HostError(ExitCode::usage, "usage: ambrel-host " + command->name + " " + command->synopsis);

    // A command reports failure by throwing. Returning normally means success.
    command->run(args);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // argv[0], the program's own name, is skipped.
    juce::StringArray words;
    for (int i = 1; i < argc; ++i)
        words.add(juce::String::fromUTF8(argv[i]));

    // Hosts create and run VST3 plug-ins on the message thread: this thread
    // becomes it for the whole run.
    juce::ScopedJuceInitialiser_GUI messageThread;

    try
    {
        return run(words);
    }
    catch (const vemo::host::HostError& error)
    {
        // A HostError carries its own exit code. Any other standard exception falls back to the
        // generic failure code.
        return fail(error.getCode(), error.what());
    }
    catch (const std::exception& error)
    {
        return fail(ExitCode::failure, error.what());
    }
}
