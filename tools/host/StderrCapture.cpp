/*
 * Sends file descriptor 2 into a temporary file from construction until take(). take() puts the
 * saved descriptor back and returns the captured text as non-empty lines. The destructor calls
 * take(), so the capture also ends when the object goes out of scope.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <unistd.h>

namespace vemo::host
{

StderrCapture::StderrCapture()
{
    // Flushing first sends output already buffered to the terminal rather than into the capture.
    std::fflush(stderr);
    capture = std::tmpfile();
    if (capture == nullptr)
        return;
    savedStderr = dup(STDERR_FILENO);
    // On failure capture stays null, so take() returns nothing and stderr is left pointing where
    // it was.
    if (savedStderr < 0 || dup2(fileno(capture), STDERR_FILENO) < 0)
    {
        std::fclose(capture);
        capture = nullptr;
    }
}

StderrCapture::~StderrCapture()
{
    take();
}

juce::StringArray StderrCapture::take()
{
    if (capture == nullptr)
        return {};

    // Flushing before restoring moves text still buffered in stdio into the file.
    std::fflush(stderr);
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);

    juce::MemoryOutputStream text;
    std::rewind(capture);
    char chunk[4096];
    for (size_t n = 0; (n = std::fread(chunk, 1, sizeof(chunk), capture)) > 0;)
        text.write(chunk, n);
    std::fclose(capture);
    // Nulling capture makes any later take(), including the destructor's, return empty.
    capture = nullptr;

    juce::StringArray lines;
    lines.addLines(text.toString());
    lines.removeEmptyStrings();
    return lines;
}

} // namespace vemo::host
