/*
 * Implements the "state" command. runState checks that exactly one of --save or --load is given,
 * each with only its own options, then loads the plug-in bundle. With --save it applies the
 * program and settings, then writes the state blob to a file or standard output. With --load it
 * restores a blob and can list the resulting parameters. settle runs after setup or restore,
 * before the state is saved or the parameters listed; stateCommand packages runState with its
 * usage and help text.
 */
#include "StateCommand.h"

#include "CommonOptions.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "OutputTarget.h"
#include "Parameters.h"
#include "PluginSetup.h"

#include <iostream>

namespace vemo::host
{

namespace
{

// Relative paths are taken from the current working directory, so "in.state" means a file in the
// directory the tool was started from.
juce::File argumentFile(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

void printParameters(juce::AudioPluginInstance& plugin, bool asJson)
{
    if (asJson)
    {
        juce::var list;
        // resize(0) turns the void var into an empty array, so a plug-in without parameters still
        // prints as an array.
        list.resize(0);
        for (const auto* parameter : plugin.getParameters())
        {
            // Each entry is a fresh DynamicObject held by the reference-counted var that is
            // appended to the list.
            auto entry = juce::var(new juce::DynamicObject());
            auto* fields = entry.getDynamicObject();
            fields->setProperty("id", hostId(*parameter));
            fields->setProperty("name", parameter->getName(fullTextLength));
            fields->setProperty("normalised", parameter->getValue());
            fields->setProperty("text", parameter->getCurrentValueAsText());
            fields->setProperty("label", parameter->getLabel());
            list.append(entry);
        }
        std::cout << juce::JSON::toString(list).toStdString() << "\n";
        return;
    }

    for (const auto* parameter : plugin.getParameters())
    {
        auto text = parameter->getCurrentValueAsText();
        // The unit follows after a space only when the plug-in gives one: text "-6.0" with label
        // "dB" prints "-6.0 dB".
        if (parameter->getLabel().isNotEmpty())
            text << " " << parameter->getLabel();
        // Tab-separated columns: host id, name, text with unit, then the normalised value in
        // parentheses.
        std::cout << hostId(*parameter) << "\t" << parameter->getName(fullTextLength) << "\t" << text << "\t("
                  << parameter->getValue() << ")\n";
    }
}

void runState(const Arguments& args)
{
    const bool save = args.has("save");
    const bool load = args.has("load");
    // Equality covers both wrong cases: neither option given, or both.
    if (save == load)
        throw HostError(ExitCode::usage, "state wants exactly one of --save FILE or --load FILE");
    if (load && (args.has("set") || args.has("program")))
        throw HostError(ExitCode::usage,
                        "--set and --program go with --save; --load restores the file as it is");
    if (save && (args.has("print") || args.has("json")))
        throw HostError(ExitCode::usage, "--print and --json go with --load");

    const double sampleRate = sampleRateFrom(args);
    const int blockSize = blockSizeFrom(args);
    HostedPlugin hosted(argumentFile(args.positional()[0]), sampleRate, blockSize);
    auto& plugin = hosted.instance();

    if (save)
    {
        // Notes from setup are kept and printed only after the state has been written, just before
        // the summary line.
        const auto notes = applySetup(plugin, args);
        // Settling comes between the setup and saveState, so the saved blob is taken after it.
        settle(plugin, sampleRate, blockSize);
        OutputTarget file(args.text("save"), ExitCode::stateFile, "state file");
        const auto size = saveState(plugin, file);

        for (const auto& note : notes)
            std::cout << "note: " << note << "\n";
        std::cout << "saved " << size << " bytes of " << hosted.formatName() << " state to "
                  << file.describe() << "\n";
        return;
    }

    // The restore note goes to stderr, keeping stdout to the parameter listing, which may be JSON
    // that a script parses.
    const auto note = restoreState(plugin, argumentFile(args.text("load")));
    settle(plugin, sampleRate, blockSize);
    if (note.isNotEmpty())
        std::cerr << "note: " << note << "\n";
    // When both --print and --json are given, JSON wins.
    if (args.has("print") || args.has("json"))
        printParameters(plugin, args.has("json"));
}

} // namespace

Command stateCommand()
{
    return {"state",
            "BUNDLE --save FILE [--set ID=VALUE ...] [--program N]  |  BUNDLE --load FILE [--print] [--json]",
            "save or restore the plug-in state through the host interface",
            "--save: loads the plug-in, selects --program and applies each --set, then asks it for its\n"
            "state as a host does when it saves a project, and writes that blob to FILE.\n"
            "FILE '-' is standard output; how output files are written is in 'ambrel-host --help'.\n"
            "--load: loads the plug-in, restores FILE through the host interface as a host does when\n"
            "it opens a project; --print then lists every parameter (host id, name, text, normalised\n"
            "value), --json prints the same as JSON.\n"
            "The blob is the format host's own: for VST3 the framework wraps the plug-in's component\n"
            "and controller state; for LV2 the host's state holds the control port values as well.",
            {{"save", "FILE", "write the state to FILE ('-': standard output)"},
             {"load", "FILE", "restore the state from FILE"},
             {"print", {}, "with --load: list the parameter values afterwards"},
             {"json", {}, "with --load: list them as JSON"},
             setOption(),
             programOption(),
             rateOption(),
             blockOption()},
            1,
            1,
            runState};
}

} // namespace vemo::host
