#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace vemo::host
{

// One option a command accepts: "--name VALUE" (or "--name=VALUE") when it
// takes a value, "--name" alone when it is a switch.
struct OptionInfo
{
    juce::String name;      // without the leading dashes
    juce::String valueName; // empty for a switch
    juce::String help;
    bool repeatable = false;
};

// A parsed command line of one command: its positional arguments in order and
// the options it was given. Every accessor that converts a value throws a
// usage error naming the option when the value does not fit.
class Arguments
{
  public:
    // Parses the words after the command name. Throws a usage error for an
    // option the command does not know, a missing value or a repeated option
    // that is not repeatable.
    static Arguments parse(const juce::StringArray& words, const std::vector<OptionInfo>& options);

    const juce::StringArray& positional() const noexcept { return positionals; }

    bool has(const juce::String& name) const;
    juce::String text(const juce::String& name, const juce::String& fallback = {}) const;
    juce::StringArray all(const juce::String& name) const;

    // A number within [minimum, maximum]; the fallback when the option is absent.
    double number(const juce::String& name, double fallback, double minimum, double maximum) const;
    int integer(const juce::String& name, int fallback, int minimum, int maximum) const;

  private:
    juce::StringArray positionals;
    std::map<juce::String, juce::StringArray> values;
};

// Parses the whole of text as a decimal number (no trailing characters).
bool parseNumber(const juce::String& text, double& result);

} // namespace vemo::host
