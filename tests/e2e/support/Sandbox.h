#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace vemo::e2e
{

// A fresh temporary folder per test, holding the home, temporary and XDG
// folders a child host gets, so that no test reads or writes the real ones
// (the framework's folders follow HOME and TMPDIR). Deleted with the sandbox.
class Sandbox
{
  public:
    Sandbox();
    ~Sandbox();

    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const juce::File& root() const noexcept { return folder; }
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    // The environment for a child: the parent's, with HOME, TMPDIR and the
    // XDG_* folders pointing inside the sandbox.
    std::map<std::string, std::string> environment() const;

  private:
    juce::File folder;
};

} // namespace vemo::e2e
