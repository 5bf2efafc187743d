#pragma once

#include <juce_core/juce_core.h>

namespace vemo::host
{

// Collects what is written to the process's stderr (file descriptor 2, so
// also what C libraries print) while it exists, instead of letting it reach
// the terminal. take() ends the capture and returns the lines.
class StderrCapture
{
  public:
    StderrCapture();
    ~StderrCapture();

    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    juce::StringArray take();

  private:
    int savedStderr = -1;
    std::FILE* capture = nullptr;
};

} // namespace vemo::host
