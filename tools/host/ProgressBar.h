#pragma once

#include <juce_core/juce_core.h>

namespace vemo::host
{

// A one-line progress bar on stderr, drawn only when stderr is a terminal so
// that logs and pipes stay clean. Redraws only when the shown percentage
// changes.
class ProgressBar
{
  public:
    explicit ProgressBar(juce::int64 total);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(juce::int64 done);
    // Clears the bar's line, so that what follows starts on a clean line.
    void finish();
    // The total may grow while rendering (a tail added at the end).
    void setTotal(juce::int64 newTotal) noexcept { total = newTotal; }

  private:
    juce::int64 total;
    bool enabled;
    int shownPercent = -1;
};

} // namespace vemo::host
