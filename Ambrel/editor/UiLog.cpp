/*
 * Finds the per-platform path of the UI log and appends one timestamped line ending in CR LF to it
 * per call, opening the file anew each time.
 */
#include "editor/UiLog.h"

namespace vemo::uilog
{

juce::File logFile(const juce::String& pluginName)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
#if JUCE_MAC
    return home.getChildFile("Library/Logs").getChildFile(pluginName).getChildFile("ui.log");
#elif JUCE_WINDOWS
    // An unset or relative LOCALAPPDATA falls back to AppData/Local under the home folder.
    const auto local = juce::SystemStats::getEnvironmentVariable("LOCALAPPDATA", {});
    const auto base =
        juce::File::isAbsolutePath(local) ? juce::File(local) : home.getChildFile("AppData/Local");
    return base.getChildFile(pluginName).getChildFile("Logs").getChildFile("ui.log");
#else
    const auto state = juce::SystemStats::getEnvironmentVariable("XDG_STATE_HOME", {});
    const auto base = state.startsWithChar('/') ? juce::File(state) : home.getChildFile(".local/state");
    return base.getChildFile(pluginName).getChildFile("ui.log");
#endif
}

juce::String line(const juce::Time& time, const juce::String& message)
{
    // Breaks are first folded to LF so that an existing CR LF is not doubled: "a\r\nb\rc" becomes
    // "a\r\nb\r\nc".
    const auto text = message.replace("\r\n", "\n").replace("\r", "\n").replace("\n", "\r\n");
    return time.toISO8601(true) + " " + text + "\r\n";
}

void append(const juce::File& file, const juce::String& message)
{
    if (!file.getParentDirectory().createDirectory().wasOk())
        return;
    // FileOutputStream writes at the end of an existing file, so each call appends.
    juce::FileOutputStream out(file, 16384);
    if (out.failedToOpen())
        return;
    out.writeText(line(juce::Time::getCurrentTime(), message), false, false, nullptr);
}

} // namespace vemo::uilog
