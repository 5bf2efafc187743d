/*
 * Draws a one-line bar on stderr and redraws it in place with a carriage return each time the
 * whole percentage changes. finish clears the line once and stops further drawing. The destructor
 * calls finish, so the line is cleared however the render ends.
 */
#include "ProgressBar.h"

#include <cstdio>
#include <unistd.h>

namespace vemo::host
{

namespace
{

// Characters of the bar itself, leaving room for the percentage on an
// 80-column terminal.
constexpr int barWidth = 50;

} // namespace

ProgressBar::ProgressBar(juce::int64 totalSamples)
    : total(totalSamples)
    , enabled(isatty(STDERR_FILENO) != 0 && totalSamples > 0)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::finish()
{
    if (enabled && shownPercent >= 0)
    {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    enabled = false;
}

void ProgressBar::update(juce::int64 done)
{
    if (!enabled)
        return;

    // For example 2400 of 4800 samples gives 50, drawn as 25 '#' of 50. A count past the total
    // clamps to 100.
    const int percent = static_cast<int>(juce::jlimit<juce::int64>(0, 100, done * 100 / total));
    if (percent == shownPercent)
        return;
    shownPercent = percent;

    const int filled = percent * barWidth / 100;
    const auto bar =
        juce::String::repeatedString("#", filled) + juce::String::repeatedString(" ", barWidth - filled);
    std::fprintf(stderr, "\r[%s] %3d%%", bar.toRawUTF8(), percent);
    std::fflush(stderr);
}

} // namespace vemo::host
