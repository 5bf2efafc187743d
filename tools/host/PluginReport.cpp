/*
 * Builds the "info" report for a hosted plug-in as a tree of juce::var objects and arrays, and
 * renders that tree as aligned terminal text. buildPluginReport works in a fixed order. It reads
 * the description, probes layouts on the unprepared instance and sets stereo to read the buses. It
 * then prepares the plug-in and runs one silent block to read latency and tail, and releases it
 * before adding MIDI, program, bypass and parameter data. formatPluginReport reads back the keys
 * buildPluginReport writes and dereferences its arrays directly, so a key renamed or dropped in
 * one must change in the other.
 */
#include "PluginReport.h"

#include "BusLayouts.h"
#include "Parameters.h"
#include "PluginSetup.h"

namespace vemo::host
{

namespace
{

// The normalised points at which every parameter's text is shown: both ends
// and the middle.
constexpr float textPoints[] = {0.0f, 0.5f, 1.0f};

// The var holds the new DynamicObject by reference count, so the object lives as long as some var
// refers to it.
juce::var object()
{
    return juce::var(new juce::DynamicObject());
}

// target must hold a DynamicObject, as made by object(), because the property is set through that
// object.
void put(juce::var& target, const juce::Identifier& key, const juce::var& value)
{
    target.getDynamicObject()->setProperty(key, value);
}

// resize(0) turns the void var into an empty array. A side with no buses is then reported as []
// rather than void, and busesLine can walk it.
juce::var busesReport(juce::AudioPluginInstance& plugin, bool isInput)
{
    juce::var list;
    list.resize(0);
    for (int i = 0; i < plugin.getBusCount(isInput); ++i)
    {
        const auto* bus = plugin.getBus(isInput, i);
        auto entry = object();
        put(entry, "name", bus->getName());
        put(entry, "layout", channelSetName(bus->getCurrentLayout()));
        put(entry, "channels", bus->getNumberOfChannels());
        put(entry, "enabled", bus->isEnabled());
        list.append(entry);
    }
    return list;
}

// One entry per probed layout, recording whether the plug-in accepts it. The probe does not keep a
// layout set.
juce::var layoutsReport(juce::AudioPluginInstance& plugin)
{
    juce::var list;
    list.resize(0);
    for (const auto& probe : probedLayouts())
    {
        auto entry = object();
        put(entry, "layout", probe.name);
        put(entry, "accepted", acceptsLayout(plugin, probe.layout));
        list.append(entry);
    }
    return list;
}

// Reports the program count, the current program index and the name of each program in index
// order.
juce::var programsReport(juce::AudioPluginInstance& plugin)
{
    juce::var names;
    names.resize(0);
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        names.append(plugin.getProgramName(i));

    auto report = object();
    put(report, "count", plugin.getNumPrograms());
    put(report, "current", plugin.getCurrentProgram());
    put(report, "names", names);
    return report;
}

// Reports both forms of the default and current values, normalised and as text, plus the texts at
// the sample points.
juce::var parameterReport(const juce::AudioProcessorParameter& parameter)
{
    auto entry = object();
    put(entry, "index", parameter.getParameterIndex());
    put(entry, "id", hostId(parameter));
    put(entry, "name", parameter.getName(fullTextLength));
    put(entry, "label", parameter.getLabel());

    auto defaults = object();
    const float defaultValue = parameter.getDefaultValue();
    put(defaults, "normalised", defaultValue);
    put(defaults, "text", parameter.getText(defaultValue, fullTextLength));
    put(entry, "default", defaults);

    auto current = object();
    put(current, "normalised", parameter.getValue());
    put(current, "text", parameter.getCurrentValueAsText());
    put(entry, "value", current);

    auto texts = object();
    // Keys are the sample points turned into strings; formatPluginReport looks them up as "0",
    // "0.5" and "1".
    for (const float point : textPoints)
        put(texts, juce::String(point), parameter.getText(point, fullTextLength));
    put(entry, "texts", texts);

    put(entry, "discrete", parameter.isDiscrete());
    put(entry, "boolean", parameter.isBoolean());
    put(entry, "automatable", parameter.isAutomatable());
    // The "steps" key appears only for a discrete parameter whose steps stepTexts can list; it is
    // absent for every other parameter.
    if (const auto steps = stepTexts(parameter); !steps.isEmpty())
    {
        juce::var list;
        list.resize(0);
        for (const auto& text : steps)
            list.append(text);
        put(entry, "steps", list);
    }
    return entry;
}

juce::var parametersReport(juce::AudioPluginInstance& plugin)
{
    juce::var list;
    list.resize(0);
    for (const auto* parameter : plugin.getParameters())
        list.append(parameterReport(*parameter));
    return list;
}

// Reads the flag through var's bool conversion; the report stores these flags as bools.
juce::String yesNo(const juce::var& flag)
{
    return static_cast<bool>(flag) ? "yes" : "no";
}

// Pads with at least one space, so a text as long as width still stays apart from the next column.
// "id" at width 12 gets 10 spaces, and "identifier" at width 4 gets 1.
juce::String padded(const juce::String& text, int width)
{
    return text + juce::String::repeatedString(" ", juce::jmax(1, width - text.length()));
}

// Each bus prints as "name (layout)", with ", disabled" inside the brackets for a disabled bus. No
// buses prints as "none".
juce::String busesLine(const juce::var& buses)
{
    juce::StringArray parts;
    for (const auto& bus : *buses.getArray())
        parts.add(bus["name"].toString() + " (" + bus["layout"].toString() +
                  (static_cast<bool>(bus["enabled"]) ? "" : ", disabled") + ")");
    return parts.isEmpty() ? "none" : parts.joinIntoString(", ");
}

} // namespace

// Changes the instance as it reads it: it leaves a stereo layout set, its resources released, and
// no further program or parameter changes.
juce::var buildPluginReport(HostedPlugin& hosted, double sampleRate, int blockSize,
                            const juce::StringArray& notes)
{
    auto& plugin = hosted.instance();
    const auto& type = hosted.description();

    auto report = object();
    put(report, "format", type.pluginFormatName);
    put(report, "bundle", hosted.bundle().getFullPathName());
    put(report, "identifier", type.fileOrIdentifier);
    put(report, "name", type.name);
    put(report, "descriptiveName", type.descriptiveName);
    put(report, "instanceName", plugin.getName());
    put(report, "vendor", type.manufacturerName);
    put(report, "version", type.version);
    put(report, "category", type.category);
    put(report, "isInstrument", type.isInstrument);

    // Layouts are a question for an instance that is not yet prepared.
    put(report, "layouts", layoutsReport(plugin));

    // setLayout throws a plugin error when the stereo layout is refused, so a plug-in that cannot
    // take stereo gets no report.
    const auto stereo = layoutForInputChannels(2);
    setLayout(plugin, stereo.name, stereo.layout);
    auto buses = object();
    put(buses, "inputs", busesReport(plugin, true));
    put(buses, "outputs", busesReport(plugin, false));
    put(report, "buses", buses);

    // Latency and tail are read after preparing and one silent block, and before resources are
    // released.
    prepareAndRunSilence(plugin, sampleRate, blockSize);
    put(report, "sampleRate", sampleRate);
    put(report, "blockSize", blockSize);
    put(report, "latencySamples", plugin.getLatencySamples());
    put(report, "tailSeconds", plugin.getTailLengthSeconds());
    plugin.releaseResources();

    put(report, "acceptsMidi", plugin.acceptsMidi());
    put(report, "producesMidi", plugin.producesMidi());
    put(report, "isMidiEffect", plugin.isMidiEffect());
    put(report, "programs", programsReport(plugin));

    const auto* bypass = plugin.getBypassParameter();
    // No bypass parameter gives a void var, which formatPluginReport prints as "none".
    put(report, "bypassParameter", bypass != nullptr ? juce::var(hostId(*bypass)) : juce::var());
    put(report, "parameters", parametersReport(plugin));

    // resize(0) makes an empty note list an empty array, which formatPluginReport can iterate.
    juce::var noteList;
    noteList.resize(0);
    for (const auto& note : notes)
        noteList.append(note);
    put(report, "notes", noteList);
    return report;
}

juce::String formatPluginReport(const juce::var& report)
{
    juce::String out;
    // Every line pads its key to 14 characters, so the values form one column.
    const auto line = [&out](const juce::String& key, const juce::String& value)
    { out << padded(key, 14) << value << "\n"; };

    line("name", report["name"].toString() + " (" + report["format"].toString() + ")");
    line("vendor", report["vendor"].toString());
    line("version", report["version"].toString());
    line("category", report["category"].toString());
    line("bundle", report["bundle"].toString());
    line("identifier", report["identifier"].toString());
    line("inputs", busesLine(report["buses"]["inputs"]));
    line("outputs", busesLine(report["buses"]["outputs"]));

    juce::StringArray layouts;
    for (const auto& layout : *report["layouts"].getArray())
        layouts.add(layout["layout"].toString() + (static_cast<bool>(layout["accepted"]) ? " yes" : " no"));
    line("layouts", layouts.joinIntoString(", "));

    line("latency",
         report["latencySamples"].toString() + " samples at " + report["sampleRate"].toString() + " Hz");
    line("tail", report["tailSeconds"].toString() + " s");
    line("MIDI", "in " + yesNo(report["acceptsMidi"]) + ", out " + yesNo(report["producesMidi"]));

    juce::StringArray programNames;
    for (const auto& name : *report["programs"]["names"].getArray())
        programNames.add(name.toString());
    // Prints the program count, a colon, then the names separated by commas.
    line("programs", report["programs"]["count"].toString() + ": " + programNames.joinIntoString(", "));
    line("bypass",
         report["bypassParameter"].isVoid() ? "none" : "parameter " + report["bypassParameter"].toString());

    for (const auto& note : *report["notes"].getArray())
        line("note", note.toString());

    const auto* parameters = report["parameters"].getArray();
    line("parameters", juce::String(parameters->size()));

    // Column widths fit this product's ids, names and texts; longer ones
    // still print, just unaligned.
    out << "  " << padded("#", 4) << padded("id", 12) << padded("name", 22) << padded("label", 7)
        << padded("value", 10) << padded("default", 20) << padded("at 0", 10) << padded("at 0.5", 10)
        << "at 1\n";
    for (const auto& p : *parameters)
    {
        const auto& texts = p["texts"];
        // The default column shows the text followed by the normalised value with 5 decimals in
        // brackets, for example "0.0 dB (0.50000)".
        out << "  " << padded(p["index"].toString(), 4) << padded(p["id"].toString(), 12)
            << padded(p["name"].toString(), 22) << padded(p["label"].toString(), 7)
            << padded(p["value"]["text"].toString(), 10)
            << padded(p["default"]["text"].toString() + " (" +
                          juce::String(static_cast<double>(p["default"]["normalised"]), 5) + ")",
                      20)
            << padded(texts["0"].toString(), 10) << padded(texts["0.5"].toString(), 10)
            << texts["1"].toString() << "\n";
    }
    return out;
}

} // namespace vemo::host
