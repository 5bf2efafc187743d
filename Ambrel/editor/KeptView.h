#pragma once

#include "editor/NativeFunctions.h"
#include "editor/WebEditor.h"

#include <memory>
#include <vector>

namespace vemo
{

// The web view and everything bound to it (one relay and attachment per
// parameter, the native functions), kept alive between openings of the
// window.
//
// On Linux a web view is a helper process running GTK and WebKit, which start
// their own web and network processes; building one and loading the page into
// it took 1.3-1.9 s per opening. When the window closes with the page loaded,
// the editor parks its view with the processor; the next editor of that
// processor takes it back and shows the page as it was, live, at once.
// Only one view is parked per process (the last one closed): each is a set
// of processes of some hundred megabytes, and a session opens the windows of
// many instances.
class KeptView final : public NativeFunctions::Window
{
  public:
    KeptView(FxProcessor& processor, juce::File traceLog);
    ~KeptView() override;

    // The options the web view is built with: the relays, the native functions
    // (which reach the window that holds the view at the time) and the
    // resource provider.
    juce::WebBrowserComponent::Options browserOptions();

    // The window the page's sizing and key functions act on; none while parked.
    void setWindow(NativeFunctions::Window* window) noexcept { target = window; }

    // Parks a view whose page is loaded with its processor, ending any other
    // view parked in this process. A view that cannot be shown again (no
    // page, or its helper's window gone with a host window destroyed under it)
    // is ended instead.
    static void park(FxProcessor& processor, std::unique_ptr<KeptView> view);
    // The view parked with this processor, if any.
    static std::unique_ptr<KeptView> take(FxProcessor& processor);

    std::unique_ptr<WebEditor::Browser> browser;
    // The page's stage and the editor's size when the view was parked.
    double stageWidth = 0.0, stageHeight = 0.0;
    int width = 0, height = 0;

  private:
    void setStageSize(double width, double height) override;
    void setWindowWidth(double width) override;
    void passKey(bool press, const juce::String& code, int modifiers) override;
    void keepFocus() override;

    FxProcessor& processor;
    juce::File traceLog;
    NativeFunctions::Window* target = nullptr;
    std::vector<std::unique_ptr<juce::WebSliderRelay>> sliderRelays;
    std::vector<std::unique_ptr<juce::WebToggleButtonRelay>> toggleRelays;
    std::vector<std::unique_ptr<juce::WebComboBoxRelay>> comboRelays;
    std::vector<std::unique_ptr<juce::WebSliderParameterAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> toggleAttachments;
    std::vector<std::unique_ptr<juce::WebComboBoxParameterAttachment>> comboAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeptView)
};

} // namespace vemo
