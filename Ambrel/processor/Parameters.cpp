#include "processor/Parameters.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace vemo::param
{
namespace
{

// Every parameter carries the version hint 1 so hosts can tell later layouts apart.
constexpr int parameterVersion = 1;

juce::ParameterID idOf(const juce::String& id)
{
    return {id, parameterVersion};
}

// Host texts use the classic "C" formatting whatever the user's locale is, so
// a project shows 2.5 and never 2,5.
juce::String fixed(double value, int decimals)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

juce::String general(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(6) << value;
    return out.str();
}

} // namespace

BooleanParameter::BooleanParameter(const juce::String& parameterId, const juce::String& parameterName,
                                   bool defaultValue)
    : juce::AudioParameterBool(idOf(parameterId), parameterName, defaultValue)
{
}

float BooleanParameter::getValue() const
{
    return get() ? 1.0f : 0.0f; // get() is stored value >= 0.5
}

std::unique_ptr<juce::AudioParameterFloat> lin(const juce::String& id, const juce::String& name, float min,
                                               float max, float defaultValue, const juce::String& label,
                                               int decimals)
{
    return std::make_unique<juce::AudioParameterFloat>(
        idOf(id), name, juce::NormalisableRange<float>(min, max), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(label).withStringFromValueFunction(
            [decimals](float v, int) { return fixed(static_cast<double>(v), decimals); }));
}

// Frequencies show up to six significant digits whatever decimals are asked for.
std::unique_ptr<juce::AudioParameterFloat> log(const juce::String& id, const juce::String& name, float min,
                                               float max, float defaultValue, const juce::String& label, int)
{
    const float ratio = max / min;
    const float logRatio = std::log(ratio);

    // No snapping function: the legal values are the clamped values.
    juce::NormalisableRange<float> range(
        min, max, [min, ratio](float, float, float normalised) { return min * std::pow(ratio, normalised); },
        [min, logRatio](float, float, float plain)
        {
            // Written so that a typed zero or negative number (log gives -inf or
            // NaN) lands on the minimum instead of poisoning the parameter.
            const float p = std::log(plain / min) / logRatio;
            return p > 0.0f ? std::min(p, 1.0f) : 0.0f;
        });

    return std::make_unique<juce::AudioParameterFloat>(
        idOf(id), name, range, defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(label).withStringFromValueFunction(
            [](float v, int) { return general(static_cast<double>(v)); }));
}

std::unique_ptr<juce::AudioParameterFloat> pct(const juce::String& id, const juce::String& name,
                                               float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(
        idOf(id), name, juce::NormalisableRange<float>(0.0f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel("%")
            .withStringFromValueFunction([](float v, int)
                                         { return fixed(static_cast<double>(v * 100.0f), 1); })
            .withValueFromStringFunction([](const juce::String& text)
                                         { return static_cast<float>(text.getDoubleValue() / 100.0); }));
}

} // namespace vemo::param
