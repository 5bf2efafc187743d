#pragma once

#include "HostError.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vemo::host
{

// A file the user named for a command's output, opened the one way every
// command writes its files:
// - "-" is standard output;
// - an existing device or pipe is written straight into (a device stays a
//   device, a pipe's reader gets the bytes): never deleted, never replaced;
// - anything else is a regular file, replaced whole when commit() is called
//   and not before: until then the old file stays as it was, and a run that
//   fails or is killed leaves neither a half-written file nor a temporary one.
// Writers may seek: where the target cannot (a pipe, a terminal), the bytes go
// to an unnamed temporary file first and reach the target on commit().
class OutputTarget
{
  public:
    // Throws a HostError with failureCode when the target cannot be opened;
    // kind names the output in messages ("audio file").
    OutputTarget(const juce::String& argument, ExitCode failureCode, const juce::String& kind);
    // Without commit(), whatever was written is dropped.
    ~OutputTarget();

    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // A seekable stream over the output (it does not own the target), for one
    // writer at a time; the writer must be gone before commit().
    std::unique_ptr<juce::OutputStream> createStream();
    // Puts the output in place; throws when it cannot.
    void commit();

    bool isStandardOutput() const noexcept { return standardOutput; }
    // For messages: the full path, or "standard output".
    const juce::String& describe() const noexcept { return name; }
    // Throws the failure to write this output, for the reason given.
    [[noreturn]] void fail(const juce::String& reason) const;

  private:
    void openStandardOutput();
    void openRegularFile(const juce::String& path);
    void openExisting(const juce::String& path);
    void spoolIfUnseekable();
    void copySpoolToTarget();
    void replaceRegularFile();

    ExitCode failureCode;
    juce::String kind, name;
    bool standardOutput = false;
    // Where writers write: the target itself, a temporary file beside a
    // regular target, or the spool in front of an unseekable one.
    int writeFd = -1;
    // An unseekable target the spool is copied into; -1 otherwise.
    int targetFd = -1;
    // The regular file to replace, and the temporary file's name where the
    // file system cannot keep an unnamed one.
    juce::String replacedPath, namedTemporary;
    bool committed = false;
};

} // namespace vemo::host
