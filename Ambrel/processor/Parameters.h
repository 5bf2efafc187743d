#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace vemo::param
{

// A switch that always reads back as exactly 0 or 1. The framework keeps the
// float a host wrote (0.6 stays 0.6); the signal path and presets want the
// switch position.
class BooleanParameter : public juce::AudioParameterBool
{
  public:
    BooleanParameter(const juce::String& parameterId, const juce::String& parameterName, bool defaultValue);

    float getValue() const override;
};

// Linear parameter shown with a fixed number of decimals ("dB" gains, output trim).
std::unique_ptr<juce::AudioParameterFloat> lin(const juce::String& id, const juce::String& name, float min,
                                               float max, float defaultValue, const juce::String& label,
                                               int decimals);

// Logarithmic parameter (frequencies): plain = min * (max / min)^normalised.
std::unique_ptr<juce::AudioParameterFloat> log(const juce::String& id, const juce::String& name, float min,
                                               float max, float defaultValue, const juce::String& label,
                                               int decimals);

// 0-to-1 parameter shown and typed in percent.
std::unique_ptr<juce::AudioParameterFloat> pct(const juce::String& id, const juce::String& name,
                                               float defaultValue);

} // namespace vemo::param
