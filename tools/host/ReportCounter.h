#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace vemo::host
{

// Counts the value reports a plug-in makes of its own parameters while it
// processes (an LV2 plug-in's patch:Set messages, which the framework's LV2
// host hands on while running the plug-in), apart from the host's own edits,
// which the host makes between blocks. A plug-in that reports a value it did
// not change floods the host: every report is a message a DAW must handle.
class ReportCounter final : private juce::AudioProcessorParameter::Listener
{
  public:
    explicit ReportCounter(juce::AudioPluginInstance& plugin);
    ~ReportCounter() override;

    ReportCounter(const ReportCounter&) = delete;
    ReportCounter& operator=(const ReportCounter&) = delete;

    // Reports count only while counting is on: around the plug-in's processing.
    void setCounting(bool on) noexcept { counting = on; }

    // Host id and count of every parameter reported at least once, in the
    // plug-in's parameter order.
    std::vector<std::pair<juce::String, int>> counts() const;

  private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<std::atomic<int>[]> reports;
    std::atomic<bool> counting{false};
};

} // namespace vemo::host
