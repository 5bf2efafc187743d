#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <utility>

namespace vemo::e2e
{

// One answer of the page: the first JSON value logged under a key in the
// given opening (1-based) of the window.
class PageReport
{
  public:
    explicit PageReport(const juce::File& log)
    {
        const auto text = log.loadFileAsString();
        allText = text;
        int opening = 1;
        for (const auto& line : juce::StringArray::fromTokens(text, "\n", ""))
        {
            const auto body = line.trimCharactersAtEnd("\r").fromFirstOccurrenceOf(" ", false, false);
            if (!body.startsWith("E2E "))
                continue;
            const auto key = body.substring(4).upToFirstOccurrenceOf(" ", false, false);
            const auto json = body.substring(4).fromFirstOccurrenceOf(" ", false, false);
            auto& slot = answers[{opening, key.toStdString()}];
            // Wrapped, so that plain strings and numbers parse too.
            if (slot.isVoid())
                slot = juce::JSON::parse("[" + json + "]")[0];
            if (key == "done")
                ++opening;
        }
        openings = opening - 1;
    }

    juce::var get(int opening, const std::string& key) const
    {
        const auto found = answers.find({opening, key});
        return found != answers.end() ? found->second : juce::var();
    }
    bool has(int opening, const std::string& key) const { return answers.count({opening, key}) != 0; }

    int openings = 0;
    juce::String allText;

  private:
    std::map<std::pair<int, std::string>, juce::var> answers;
};

} // namespace vemo::e2e
