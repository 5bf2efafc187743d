#include "HostedPlugin.h"

#include "HostError.h"
#include "StderrCapture.h"

#include <iostream>

namespace vemo::host
{

namespace
{

std::unique_ptr<juce::AudioPluginFormat> formatForBundle(const juce::File& bundle)
{
    if (bundle.hasFileExtension("vst3"))
        return std::make_unique<juce::VST3PluginFormat>();
    if (bundle.hasFileExtension("lv2"))
        return std::make_unique<juce::LV2PluginFormat>();
    return nullptr;
}

} // namespace

HostedPlugin::HostedPlugin(const juce::File& bundle, double sampleRate, int blockSize)
    : bundleFile(bundle)
{
    if (!bundle.exists())
        throw HostError(ExitCode::plugin, "no such bundle: " + bundle.getFullPathName());

    auto format = formatForBundle(bundle);
    if (format == nullptr)
        throw HostError(ExitCode::plugin,
                        "not a plug-in bundle (want a .vst3 or .lv2 bundle): " + bundle.getFullPathName());

    juce::OwnedArray<juce::PluginDescription> types;
    juce::StringArray scanMessages;
    {
        // The framework's LV2 scan first tries the path as a plug-in URI, and
        // the RDF store it asks prints "attempt to map invalid URI `PATH'" on
        // every load. That line is noise; anything else the scan prints is
        // kept.
        StderrCapture scanOutput;
        format->findAllTypesForFile(types, bundle.getFullPathName());
        for (const auto& line : scanOutput.take())
            if (!(line.contains("attempt to map invalid URI") && line.contains(bundle.getFullPathName())))
                scanMessages.add(line);
    }
    const auto formatName = format->getName();
    formats.addFormat(format.release());

    if (types.isEmpty())
    {
        // The LV2 host loads the user's and the system's LV2 folders first;
        // a bundle there with the same plug-in URI wins and this one is
        // ignored. The scan's "Duplicate plugin" warning names the winner in
        // its "... found in URI" line.
        for (const auto& line : scanMessages)
            if (const auto other = line.fromFirstOccurrenceOf("found in", false, false).trim();
                other.isNotEmpty())
                throw HostError(ExitCode::plugin, "no " + formatName + " plug-in loaded from " +
                                                      bundle.getFullPathName() +
                                                      ": the same plug-in is already installed at " + other +
                                                      ", which the host takes instead");
        throw HostError(ExitCode::plugin,
                        "no " + formatName + " plug-in found in " + bundle.getFullPathName());
    }

    for (const auto& line : scanMessages)
        std::cerr << line << "\n";

    // A bundle may hold several types (shells); this product's bundles hold one.
    type = *types[0];

    juce::String error;
    plugin = formats.createPluginInstance(type, sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw HostError(ExitCode::plugin, "cannot instantiate " + type.name + " from " +
                                              bundle.getFullPathName() +
                                              (error.isEmpty() ? juce::String{} : ": " + error));
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::createAnother(double sampleRate, int blockSize)
{
    juce::String error;
    auto another = formats.createPluginInstance(type, sampleRate, blockSize, error);
    if (another == nullptr)
        throw HostError(ExitCode::plugin, "cannot instantiate another " + type.name +
                                              (error.isEmpty() ? juce::String{} : ": " + error));
    return another;
}

HostedPlugin::~HostedPlugin()
{
    // The instance goes first, while its format (and the LV2 world) still exists.
    plugin.reset();
}

} // namespace vemo::host
