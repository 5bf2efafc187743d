#pragma once

#include "editor/HostKeys.h"
#include "editor/NativeFunctions.h"
#include "processor/FxProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>
#include <vector>

namespace vemo
{

class KeptView;

// The plug-in window: a web view showing the page compiled into the plug-in
// (or the development page named by VEMO_UI_URL), bound to the processor
// through one parameter relay per parameter, the native functions and the
// 30 Hz "levels" event.
//
// The web view is created when the editor is first showing, not in the
// constructor: hosts and the framework's LV2 build step construct editors
// they never show, and a web view starts a web engine process that needs a
// display.
class WebEditor
    : public juce::AudioProcessorEditor
    , public juce::Timer
    , public NativeFunctions::Window
{
  public:
    class Browser : public juce::WebBrowserComponent
    {
      public:
        Browser(const Options& options, juce::String devUrl, juce::File traceLog);

        // Only the embedded page and, when set, the development page.
        bool pageAboutToLoad(const juce::String& url) override;
        // Events are sent only once the page's bridge exists.
        void pageFinishedLoading(const juce::String& url) override;
        bool hasLoadedPage() const noexcept { return loaded; }
        // The page's backdrop where the web engine's window is not.
        void paint(juce::Graphics& g) override;

      private:
        juce::String devUrl;
        juce::File traceLog;
        bool loaded = false;
        bool navigated = false;
    };

    explicit WebEditor(FxProcessor& processor);
    ~WebEditor() override;

    void resized() override;
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

    static juce::String mimeFor(const juce::String& extension);
    juce::var presetList() const;

    // The sizing rules the page reaches through setStageSize and setWindowWidth.
    void setStageSize(double width, double height) override;
    void setWindowWidth(double width) override;
    // Hands a key the page left alone to the host's window.
    void passKey(bool press, const juce::String& code, int modifiers) override;
    // Gives the web view the keyboard focus back when the host's own window took it.
    void keepFocus() override;
    double getAspect() const noexcept { return aspect; }

    // Whether the web view exists (false until first shown, and always when
    // the system has no web engine).
    bool hasBrowser() const noexcept;

    // The libraries the web view needs can be loaded on this system.
    static bool webEngineAvailable();
    // What the window says instead of the page when they cannot.
    static juce::String missingEngineMessage();

  private:
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void createBrowserOnceShowing();
    // The web view while this editor shows it, else null.
    Browser* shownBrowser() const noexcept;

    FxProcessor& processor;
    juce::File traceLog;
    // The web view with its relays, taken back from the processor when the
    // window was open before, else new; parked there again on closing.
    std::unique_ptr<KeptView> view;
    HostKeys hostKeys;
    juce::String devUrl;
    bool painted = false;
    double aspect = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WebEditor)
};

} // namespace vemo
