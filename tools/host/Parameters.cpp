/*
 * Turns command-line "key=value" settings into changes on a hosted plug-in's parameters.
 * applySettings splits each setting, findParameter resolves the key, and normalisedFromPlain
 * converts the typed value into the 0 to 1 value the parameter stores. A discrete parameter with a
 * short list of steps is matched through stepTexts, which reads the parameter's own text at evenly
 * spaced normalised points. Any other parameter goes through the parameter's text-to-value
 * conversion, and a value past either end of the range is refused.
 */
#include "Parameters.h"

#include "Arguments.h"
#include "HostError.h"

#include <algorithm>
#include <cmath>

namespace vemo::host
{

namespace
{

// Discrete parameters with more steps than this are treated as continuous.
constexpr int maxListedSteps = 1000;

// Asks for the full-length name so that name matching in findParameter compares against the
// untruncated text.
juce::String parameterName(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getName(fullTextLength);
}

// True when key, read as a plug-in's textual id, is the form that VST3 or LV2 gives id. An empty
// key never matches.
bool keyMatchesMappedId(const juce::String& id, const juce::String& key)
{
    if (key.isEmpty())
        return false;

    // VST3: the framework turns a textual id into a 32-bit hash; by default
    // it clears the top bit for Studio One, so accept both forms.
    const auto hash = juce::VST3ClientExtensions::convertJuceParameterId(key, false);
    // The hash is unsigned, so both forms are plain decimal strings: a hash of 0x80000005 is
    // accepted as "2147483653" and as "5".
    if (id == juce::String(hash) || id == juce::String(hash & 0x7fffffffu))
        return true;

    // LV2: the id is a URI whose last segment is the textual id.
    const auto lastSegment = id.fromLastOccurrenceOf(":", false, false)
                                 .fromLastOccurrenceOf("/", false, false)
                                 .fromLastOccurrenceOf("#", false, false);
    // Without any separator the last segment is the whole id, which the exact pass in
    // findParameter has already tried, so such ids are left out here.
    return id.containsAnyOf(":/#") && lastSegment == key;
}

// The texts the parameter shows at normalised 0 and 1, joined with " to ", for out-of-range
// messages.
juce::String describeRange(const juce::AudioProcessorParameter& parameter)
{
    return parameter.getText(0.0f, fullTextLength) + " to " + parameter.getText(1.0f, fullTextLength);
}

} // namespace

juce::String hostId(const juce::AudioProcessorParameter& parameter)
{
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return juce::String(parameter.getParameterIndex());
}

// Each pass scans every parameter before the next, looser pass starts. A parameter whose host id
// equals the key therefore wins even when another parameter earlier in the list has that key as
// its name.
juce::AudioProcessorParameter& findParameter(juce::AudioPluginInstance& plugin, const juce::String& key)
{
    const auto& parameters = plugin.getParameters();

    for (auto* parameter : parameters)
        if (hostId(*parameter) == key)
            return *parameter;

    for (auto* parameter : parameters)
        if (keyMatchesMappedId(hostId(*parameter), key))
            return *parameter;

    for (auto* parameter : parameters)
        if (parameterName(*parameter).equalsIgnoreCase(key))
            return *parameter;

    throw HostError(ExitCode::parameter, "unknown parameter '" + key + "'");
}

// Step i is read at i/(steps-1): with 3 steps the points are 0, 0.5 and 1. Because steps must be
// at least 2, the divisor is never zero.
juce::StringArray stepTexts(const juce::AudioProcessorParameter& parameter)
{
    const int steps = parameter.getNumSteps();
    if (!parameter.isDiscrete() || steps < 2 || steps > maxListedSteps)
        return {};

    juce::StringArray texts;
    for (int i = 0; i < steps; ++i)
        texts.add(parameter.getText(static_cast<float>(i) / static_cast<float>(steps - 1), fullTextLength));
    return texts;
}

float normalisedFromPlain(const juce::AudioProcessorParameter& parameter, const juce::String& value)
{
    const auto name = parameterName(parameter);
    const auto trimmed = value.trim();

    if (const auto texts = stepTexts(parameter); !texts.isEmpty())
    {
        const int last = texts.size() - 1;
        // The second argument makes the lookup ignore case, so "tape" finds a step shown as
        // "Tape".
        int index = texts.indexOf(trimmed, true);

        // A switch whose texts do not match also takes off/false for its first step and on/true
        // for its last.
        if (index < 0 && parameter.isBoolean())
        {
            if (trimmed.equalsIgnoreCase("off") || trimmed.equalsIgnoreCase("false"))
                index = 0;
            else if (trimmed.equalsIgnoreCase("on") || trimmed.equalsIgnoreCase("true"))
                index = last;
        }

        // Only whole numbers from 0 to last count as indices. With 3 steps (last 2), "2" gives
        // index 2, while "1.5" and "-1" fall through to the error.
        if (double number = 0.0; index < 0 && parseNumber(trimmed, number) && number == std::floor(number) &&
                                 number >= 0.0 && number <= last)
            index = static_cast<int>(number);

        if (index < 0)
            throw HostError(ExitCode::parameter, "bad value '" + value + "' for " + name + ": want 0 to " +
                                                     juce::String(last) + " or one of " +
                                                     texts.joinIntoString(", "));
        // Maps the index back to the point stepTexts read it at: index 1 of last 2 gives 0.5.
        return static_cast<float>(index) / static_cast<float>(last);
    }

    auto numberText = trimmed;
    // Drops a trailing unit label, compared without regard to case, so "1000 hz" with label "Hz"
    // becomes "1000".
    if (const auto label = parameter.getLabel().trim();
        label.isNotEmpty() && numberText.endsWithIgnoreCase(label))
        numberText = numberText.dropLastCharacters(label.length()).trimEnd();

    double number = 0.0;
    if (!parseNumber(numberText, number))
        throw HostError(ExitCode::parameter, "bad value '" + value + "' for " + name + ": want a number");

    // The conversion gets the text without its label, the same text that parsed as number.
    const float normalised = parameter.getValueForText(numberText);

    // The conversion clamps to the range; a clamped result means the number
    // lay beyond an end. The ends' texts are compared with a relative margin
    // because they carry the display's rounding.
    const auto beyond = [&](float end, bool below)
    {
        // Only the number before the first space of the end's text is used, which drops a unit. If
        // that does not parse, the end is not judged and the value is let through.
        double endValue = 0.0;
        if (!parseNumber(parameter.getText(end, fullTextLength).upToFirstOccurrenceOf(" ", false, false),
                         endValue))
            return false;
        // The margin is relative above 1: an end shown as 20000 gets 0.02, so 20000.01 passes and
        // 20000.03 is refused. Near zero the floor is 1e-6.
        const double margin = 1.0e-6 * std::max(1.0, std::abs(endValue));
        return below ? number < endValue - margin : number > endValue + margin;
    };

    // Only a result pinned at 0 or 1 pays for parsing an end's text. Values inside the range
    // return at once.
    if ((normalised <= 0.0f && beyond(0.0f, true)) || (normalised >= 1.0f && beyond(1.0f, false)))
        throw HostError(ExitCode::parameter, "value " + value + " for " + name + " is out of range (" +
                                                 describeRange(parameter) + ")");
    return normalised;
}

// Settings are applied one by one. When a later setting throws, the earlier ones stay applied to
// the plug-in.
void applySettings(juce::AudioPluginInstance& plugin, const juce::StringArray& settings)
{
    for (const auto& setting : settings)
    {
        if (!setting.containsChar('='))
            throw HostError(ExitCode::usage, "--set wants id=value, not '" + setting + "'");

        const auto key = setting.upToFirstOccurrenceOf("=", false, false).trim();
        // The value keeps its spaces here: normalisedFromPlain trims it, and error messages quote
        // it as typed.
        const auto value = setting.fromFirstOccurrenceOf("=", false, false);
        auto& parameter = findParameter(plugin, key);
        const float normalised = normalisedFromPlain(parameter, value);

        // Brackets the single change in a gesture, so listeners see it as one complete user edit.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(normalised);
        parameter.endChangeGesture();
    }
}

} // namespace vemo::host
