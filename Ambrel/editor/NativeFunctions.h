#pragma once

#include "processor/FxProcessor.h"

#include <juce_core/juce_core.h>

#include <array>

namespace vemo
{

// What the page calls by name. Every function answers exactly once, at once,
// on the message thread, and never rejects its arguments: a missing argument
// counts as empty (the empty string, the number 0), a number where text is
// expected becomes its text, a text where a number is expected is read by
// its leading number.
class NativeFunctions
{
  public:
    // The window side of setStageSize, setWindowWidth, passKey and keepFocus.
    class Window
    {
      public:
        virtual ~Window() = default;
        virtual void setStageSize(double width, double height) = 0;
        virtual void setWindowWidth(double width) = 0;
        // A key the page left alone, for the host: a press or a release of
        // the key a KeyboardEvent.code names, with HostKeys' modifier bits.
        virtual void passKey(bool press, const juce::String& code, int modifiers) = 0;
        // The page lost the keyboard focus just after a click into it: take
        // it back if the host's own window took it.
        virtual void keepFocus() = 0;
    };

    // In the order the editor registers them.
    static constexpr std::array<const char*, 16> names{
        "defaults",       "undo",    "redo",       "getUiState", "setUiState",   "setStageSize",
        "setWindowWidth", "presets", "loadPreset", "savePreset", "deletePreset", "revealPresets",
        "applyValues",    "vemoLog", "passKey",    "keepFocus"};

    NativeFunctions(FxProcessor& processor, Window& window, juce::File logFile);

    // Runs the function of that name; an unknown name answers empty.
    juce::var call(const juce::String& name, const juce::Array<juce::var>& arguments);

    // The answer of "presets": factory and user presets, the current preset,
    // the ids presets never touch and the plug-in version.
    static juce::var presetList(const FxProcessor& processor);

    // The payload of the "levels" event: the peaks since the last call (taken
    // and zeroed), whether undo and redo are possible, the preset serial, and
    // whatever the effect adds.
    static juce::var levels(FxProcessor& processor);

  private:
    juce::var defaults() const;
    void stepHistory(bool forward);

    FxProcessor& processor;
    Window& window;
    juce::File logFile;
};

} // namespace vemo
