/*
 * Listens to every parameter from construction to destruction and keeps one atomic counter per
 * parameter index. A report counts only while setCounting has turned counting on. counts() lists
 * the non-zero counters by host id.
 */
#include "ReportCounter.h"

#include "Parameters.h"

namespace vemo::host
{

ReportCounter::ReportCounter(juce::AudioPluginInstance& pluginIn)
    : plugin(pluginIn)
    , reports(std::make_unique<std::atomic<int>[]>(static_cast<size_t>(pluginIn.getParameters().size())))
{
    for (auto* parameter : plugin.getParameters())
        parameter->addListener(this);
}

ReportCounter::~ReportCounter()
{
    for (auto* parameter : plugin.getParameters())
        parameter->removeListener(this);
}

std::vector<std::pair<juce::String, int>> ReportCounter::counts() const
{
    std::vector<std::pair<juce::String, int>> result;
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (const int count = reports[static_cast<size_t>(i)].load(); count > 0)
            result.emplace_back(hostId(*parameters[i]), count);
    return result;
}

void ReportCounter::parameterValueChanged(int parameterIndex, float)
{
    // An index outside the array sized at construction is ignored rather than counted.
    if (counting && juce::isPositiveAndBelow(parameterIndex, plugin.getParameters().size()))
        ++reports[static_cast<size_t>(parameterIndex)];
}

} // namespace vemo::host
