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
    {
        // The framework's LV2 scan first tries the path as a plug-in URI, and
        // the RDF store it asks prints "attempt to map invalid URI `PATH'" on
        // every load. That one line is noise; anything else the scan prints
        // is passed on.
        StderrCapture scanOutput;
        format->findAllTypesForFile(types, bundle.getFullPathName());
        for (const auto& line : scanOutput.take())
            if (!(line.contains("attempt to map invalid URI") && line.contains(bundle.getFullPathName())))
                std::cerr << line << "\n";
    }
    const auto formatName = format->getName();
    formats.addFormat(format.release());

    if (types.isEmpty())
        throw HostError(ExitCode::plugin,
                        "no " + formatName + " plug-in found in " + bundle.getFullPathName());

    // A bundle may hold several types (shells); this product's bundles hold one.
    type = *types[0];

    juce::String error;
    plugin = formats.createPluginInstance(type, sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw HostError(ExitCode::plugin, "cannot instantiate " + type.name + " from " +
                                              bundle.getFullPathName() +
                                              (error.isEmpty() ? juce::String{} : ": " + error));
}

HostedPlugin::~HostedPlugin()
{
    // The instance goes first, while its format (and the LV2 world) still exists.
    plugin.reset();
}

} // namespace vemo::host
