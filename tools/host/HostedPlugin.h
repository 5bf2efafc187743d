#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vemo::host
{

// One plug-in instance loaded from a VST3 or LV2 bundle through the
// framework's hosting, the way a DAW loads it: the format scans the bundle
// for its plug-in types, then instantiates the first one synchronously on the
// message thread. The plug-in's own code is never linked into this tool.
class HostedPlugin
{
  public:
    // Throws a plug-in error when the bundle is missing, is not a VST3 or LV2
    // bundle, holds no plug-in or cannot be instantiated.
    HostedPlugin(const juce::File& bundle, double sampleRate, int blockSize);
    ~HostedPlugin();

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    juce::AudioPluginInstance& instance() noexcept { return *plugin; }

    // One more instance of the same plug-in, as a DAW adds it to another
    // track: no new scan. Throws a plug-in error when it cannot be made.
    std::unique_ptr<juce::AudioPluginInstance> createAnother(double sampleRate, int blockSize);
    const juce::PluginDescription& description() const noexcept { return type; }
    const juce::File& bundle() const noexcept { return bundleFile; }
    juce::String formatName() const { return type.pluginFormatName; }

  private:
    juce::File bundleFile;
    // The formats outlive the instance: an LV2 instance needs its format's world.
    juce::AudioPluginFormatManager formats;
    juce::PluginDescription type;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

} // namespace vemo::host
