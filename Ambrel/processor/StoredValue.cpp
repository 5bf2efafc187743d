// Conversions between a parameter value and its JSON form ("stored value"), as
// presets and the page carry them: the choice name, true/false for switches,
// otherwise the plain value with at most four decimals.

#include "processor/FxProcessor.h"

#include <cmath>

namespace vemo
{
namespace
{

// Leading decimal number of a text, as the framework reads typed values.
float leadingNumber(const juce::String& text)
{
    return text.getFloatValue();
}

} // namespace

float FxProcessor::normalised(juce::RangedAudioParameter& parameter, const juce::var& value)
{
    const auto& range = parameter.getNormalisableRange();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter); choice != nullptr && value.isString())
    {
        const auto text = value.toString();
        int index = 0;
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            if (choice->choices[i].equalsIgnoreCase(text))
            {
                index = i;
                break;
            }
        }
        return range.convertTo0to1(static_cast<float>(index));
    }

    if (value.isBool())
        return static_cast<bool>(value) ? 1.0f : 0.0f;

    float x = 0.0f;
    if (value.isInt() || value.isInt64() || value.isDouble())
        x = static_cast<float>(static_cast<double>(value));
    else if (value.isString())
        x = leadingNumber(value.toString());

    // A JSON number can be NaN or infinite only through a broken file; treat it
    // like text without a number.
    if (!std::isfinite(x))
        x = 0.0f;

    return range.convertTo0to1(range.snapToLegalValue(x));
}

juce::var FxProcessor::storedValue(const juce::RangedAudioParameter& parameter, float normalisedValue)
{
    const auto& range = parameter.getNormalisableRange();
    const float plain = range.convertFrom0to1(normalisedValue);

    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        const int count = choice->choices.size();
        if (count == 0)
            return juce::String();
        // Halves round to even, as nearbyint does in the default rounding mode.
        const int index = juce::jlimit(0, count - 1, static_cast<int>(std::nearbyint(plain)));
        return choice->choices[index];
    }

    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return normalisedValue > 0.5f;

    // Four decimals, rounded half away from zero in single precision.
    const float rounded = std::round(plain * 10000.0f) / 10000.0f;
    return static_cast<double>(rounded);
}

} // namespace vemo
