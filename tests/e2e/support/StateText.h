#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vemo::e2e
{

// The framework's state text (its base64 form of the plug-in's state) in an
// LV2 state as hosts save it in Turtle (a state.ttl); empty when there is none.
juce::String stateTextIn(const juce::String& turtle);

// The parameter values (id -> plain value) in such a state text; empty when
// it holds none.
std::map<juce::String, double> parameterValuesIn(const juce::String& stateText);

} // namespace vemo::e2e
