/*
 * Decides once per process, from VEMO_UI_TRACE, whether tracing is on and, when it is, appends
 * timestamped stage lines to the UI log through uilog::append.
 */
#include "editor/OpenTrace.h"

#include "editor/UiLog.h"

#include <chrono>

namespace vemo::opentrace
{

bool enabled()
{
    // The lambda runs on the first call only, so later changes to the environment variable are not
    // seen.
    static const bool on = []
    {
        const auto value = juce::SystemStats::getEnvironmentVariable("VEMO_UI_TRACE", {});
        return value.isNotEmpty() && value != "0";
    }();
    return on;
}

double nowMs()
{
    using namespace std::chrono;
    return static_cast<double>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

void mark(const juce::File& log, const juce::String& stage)
{
    if (enabled())
        mark(log, stage, nowMs());
}

void mark(const juce::File& log, const juce::String& stage, double epochMs)
{
    if (enabled())
        uilog::append(log, "trace " + stage + " " + juce::String(epochMs, 1));
}

} // namespace vemo::opentrace
