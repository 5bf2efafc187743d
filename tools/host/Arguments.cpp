/*
 * Turns the words after a command name into positional arguments and option values, checked
 * against that command's option list, and converts those values when asked. parse walks the words
 * once, filling the positional list and a map from each option name to every value it was given.
 * The accessors then only read that map. number and integer go through parseNumber, so a bad value
 * becomes a usage HostError that names the option. A switch is stored with the value "1", so has
 * is how a switch is tested.
 */
#include "Arguments.h"

#include "HostError.h"

#include <cmath>
#include <cstdlib>

namespace vemo::host
{

namespace
{

// Linear search by exact name, without dashes. The pointer points into the caller's vector, or is
// null when no option matches.
const OptionInfo* findOption(const std::vector<OptionInfo>& options, const juce::String& name)
{
    for (const auto& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

} // namespace

Arguments Arguments::parse(const juce::StringArray& words, const std::vector<OptionInfo>& options)
{
    Arguments result;
    bool optionsEnded = false;

    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];

        // "--" ends the options, so that a file name may start with dashes.
        if (!optionsEnded && word == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (optionsEnded || !word.startsWith("--"))
        {
            result.positionals.add(word);
            continue;
        }

        auto name = word.substring(2);
        juce::String value;
        // Only the first '=' splits, so "--set=gain=3" gives the name "set" and the value
        // "gain=3".
        const bool hasInlineValue = name.containsChar('=');
        if (hasInlineValue)
        {
            value = name.fromFirstOccurrenceOf("=", false, false);
            name = name.upToFirstOccurrenceOf("=", false, false);
        }

        const auto* option = findOption(options, name);
        if (option == nullptr)
            throw HostError(ExitCode::usage, "unknown option --" + name);

        if (option->valueName.isEmpty())
        {
            if (hasInlineValue)
                throw HostError(ExitCode::usage, "option --" + name + " takes no value");
            // Recording a value makes the switch's map entry exist, which is all has() checks.
            value = "1";
        }
        else if (!hasInlineValue)
        {
            if (i + 1 >= words.size())
                throw HostError(ExitCode::usage,
                                "option --" + name + " needs a value (" + option->valueName + ")");
            // The next word is taken as it is, even one starting with dashes, so "--rate --block"
            // gives rate the value "--block".
            value = words[++i];
        }

        // operator[] creates an empty entry on first use, so an entry that is not empty means the
        // option came earlier.
        auto& slot = result.values[name];
        if (!slot.isEmpty() && !option->repeatable)
            throw HostError(ExitCode::usage, "option --" + name + " given more than once");
        slot.add(value);
    }

    return result;
}

bool Arguments::has(const juce::String& name) const
{
    return values.find(name) != values.end();
}

juce::String Arguments::text(const juce::String& name, const juce::String& fallback) const
{
    const auto it = values.find(name);
    // Only the first value is returned, even for a repeatable option; all() returns every value in
    // order.
    return it == values.end() ? fallback : it->second[0];
}

juce::StringArray Arguments::all(const juce::String& name) const
{
    const auto it = values.find(name);
    return it == values.end() ? juce::StringArray{} : it->second;
}

double Arguments::number(const juce::String& name, double fallback, double minimum, double maximum) const
{
    if (!has(name))
        return fallback;

    double result = 0.0;
    if (!parseNumber(text(name), result) || result < minimum || result > maximum)
        throw HostError(ExitCode::usage, "option --" + name + " wants a number from " +
                                             juce::String(minimum) + " to " + juce::String(maximum) +
                                             ", not '" + text(name) + "'");
    return result;
}

int Arguments::integer(const juce::String& name, int fallback, int minimum, int maximum) const
{
    // The limits pass through as doubles, so "--block 2.5" passes the range check in number and is
    // refused here. "1e3" parses to 1000 and is accepted.
    const double result = number(name, fallback, minimum, maximum);
    if (result != std::floor(result))
        throw HostError(ExitCode::usage,
                        "option --" + name + " wants a whole number, not '" + text(name) + "'");
    return static_cast<int>(result);
}

// Succeeds only when strtod consumes every trimmed character and the result is finite. "12abc",
// "inf" and "nan" fail. result is written even when the function returns false.
bool parseNumber(const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    result = std::strtod(utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size() && std::isfinite(result);
}

} // namespace vemo::host
