/*
 * Implements the "info" command: it loads the bundle named by the only positional argument,
 * applies the setup options to the instance, builds a report and prints it either as JSON or as
 * formatted text. The Command value returned by infoCommand ties the name, synopsis, help texts
 * and options to runInfo, which Main calls only after the arguments are parsed and counted.
 */
#include "InfoCommand.h"

#include "CommonOptions.h"
#include "HostedPlugin.h"
#include "PluginReport.h"
#include "PluginSetup.h"

#include <iostream>

namespace vemo::host
{

namespace
{

void runInfo(const Arguments& args)
{
    const double sampleRate = sampleRateFrom(args);
    const int blockSize = blockSizeFrom(args);
    // The bundle path is taken relative to the working directory, and positional()[0] exists
    // because the command requires exactly one positional argument, which run checks before
    // calling this.
    HostedPlugin hosted(juce::File::getCurrentWorkingDirectory().getChildFile(args.positional()[0]),
                        sampleRate, blockSize);

    // Setup comes before the report so that the reported current values show what --state,
    // --program and --set changed, and its notes go into the report.
    const auto notes = applySetup(hosted.instance(), args);
    const auto report = buildPluginReport(hosted, sampleRate, blockSize, notes);
    if (args.has("json"))
        std::cout << juce::JSON::toString(report).toStdString() << "\n";
    else
        std::cout << formatPluginReport(report).toStdString();
}

} // namespace

Command infoCommand()
{
    // The two 1s are the minimum and maximum number of positional arguments, so exactly one BUNDLE
    // is accepted.
    return {"info",
            "BUNDLE [--json] [--rate R] [--block N] [--state FILE] [--program N] [--set ID=VALUE ...]",
            "what a host sees: identity, buses, layouts, latency, tail, MIDI, programs, parameters",
            "Loads BUNDLE (.vst3 or .lv2) and prints what a host sees: name, vendor, version and\n"
            "category as the format describes them, the buses and which layouts the plug-in accepts\n"
            "(stereo/stereo, mono/stereo, mono/mono, stereo/mono, disabled/stereo, 5.1/5.1), the\n"
            "latency and tail after preparing at --rate and processing one silent block, MIDI in and\n"
            "out, the programs and every parameter in host order: its id as the host sees it (VST3:\n"
            "the numeric parameter id; LV2: the parameter URI), name, label, default (normalised and\n"
            "as text), its current value and its text at normalised 0, 0.5 and 1.\n"
            "--state, --program and --set (in this order) change the instance first, so that the\n"
            "current values show what they set.",
            {{"json", {}, "print one JSON object instead of text"},
             rateOption(),
             blockOption(),
             stateOption(),
             programOption(),
             setOption()},
            1,
            1,
            runInfo};
}

} // namespace vemo::host
