#include "editor/WebEditor.h"

#include "editor/KeptView.h"
#include "editor/Navigation.h"
#include "editor/OpenTrace.h"
#include "editor/Resources.h"
#include "editor/Sizing.h"
#include "editor/UiLog.h"

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace vemo
{
namespace
{

constexpr int timerHz = 30;
// The page's backdrop (its --bg).
const juce::Colour pageBackdrop{0xff1c1c1c};
// The panel that says the web engine is missing.
const juce::Colour messagePanel{0xff1d1f24};
const juce::Identifier levelsEvent{"levels"};
// Sent to a kept page when a new window shows it.
const juce::Identifier shownEvent{"shown"};

} // namespace

//==============================================================================
WebEditor::Browser::Browser(const Options& options, juce::String url, juce::File log)
    : juce::WebBrowserComponent(options)
    , devUrl(std::move(url))
    , traceLog(std::move(log))
{
}

bool WebEditor::Browser::pageAboutToLoad(const juce::String& url)
{
    if (!navigation::allowed(url, getResourceProviderRoot(), devUrl))
        return false;
    if (!std::exchange(navigated, true))
        opentrace::mark(traceLog, "plugin.navigate");
    loaded = false;
    return true;
}

void WebEditor::Browser::paint(juce::Graphics& g)
{
    g.fillAll(pageBackdrop);
}

void WebEditor::Browser::pageFinishedLoading(const juce::String&)
{
    if (!loaded)
        opentrace::mark(traceLog, "plugin.loaded");
    loaded = true;
}

//==============================================================================
WebEditor::WebEditor(FxProcessor& p)
    : juce::AudioProcessorEditor(p)
    , processor(p)
    , traceLog(uilog::logFile(p.getName()))
{
    opentrace::mark(traceLog, "plugin.editor");
    devUrl = juce::SystemStats::getEnvironmentVariable("VEMO_UI_URL", {});

    view = KeptView::take(processor);
    const bool kept = view != nullptr;
    if (!kept)
        view = std::make_unique<KeptView>(processor, traceLog);
    view->setWindow(this);

    setResizable(true, true);
    if (kept && view->stageWidth > 0.0 && view->width > 0)
    {
        // The page is shown as it was left: its stage and the window's size.
        setStageSize(view->stageWidth, view->stageHeight);
        setSize(view->width, view->height);
    }
    else
    {
        setStageSize(sizing::defaultStageWidth, sizing::defaultStageHeight);
        setSize(sizing::defaultWidth, static_cast<int>(std::lround(sizing::defaultWidth / aspect)));
    }
    startTimerHz(timerHz);
}

WebEditor::~WebEditor()
{
    opentrace::mark(traceLog, "plugin.close");
    stopTimer();
    view->setWindow(nullptr);
    if (auto* shown = shownBrowser())
        removeChildComponent(shown);
    view->width = getWidth();
    view->height = getHeight();
    KeptView::park(processor, std::move(view));
    opentrace::mark(traceLog, "plugin.closed");
}

WebEditor::Browser* WebEditor::shownBrowser() const noexcept
{
    auto* browser = view != nullptr ? view->browser.get() : nullptr;
    return browser != nullptr && browser->getParentComponent() == this ? browser : nullptr;
}

bool WebEditor::hasBrowser() const noexcept
{
    return shownBrowser() != nullptr;
}

void WebEditor::createBrowserOnceShowing()
{
    if (shownBrowser() != nullptr || !isShowing() || !webEngineAvailable())
        return;
    // Starting a web view holds the message thread for a while (the helper
    // and its web view are made before the framework returns): the window
    // paints its backdrop first, or it stays unpainted (white) meanwhile.
    if (!painted && view->browser == nullptr)
    {
        repaint();
        return;
    }

    if (view->browser != nullptr)
    {
        // A kept page: live already, it only needs to know it is seen again.
        addAndMakeVisible(*view->browser);
        view->browser->setBounds(getLocalBounds());
        opentrace::mark(traceLog, "plugin.adopted");
        view->browser->emitEventIfBrowserIsVisible(shownEvent, juce::var());
        return;
    }

    opentrace::mark(traceLog, "plugin.helper");
    view->browser = std::make_unique<Browser>(view->browserOptions(), devUrl, traceLog);
    opentrace::mark(traceLog, "plugin.helperUp");
    addAndMakeVisible(*view->browser);
    view->browser->setBounds(getLocalBounds());
    // The page reports its own stages when asked to in its address.
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    view->browser->goToURL(devUrl.isNotEmpty() ? devUrl : opentrace::enabled() ? root + "?trace=1" : root);
    opentrace::mark(traceLog, "plugin.urlSent");
}

void WebEditor::visibilityChanged()
{
    createBrowserOnceShowing();
}

void WebEditor::parentHierarchyChanged()
{
    createBrowserOnceShowing();
}

void WebEditor::resized()
{
    if (auto* browser = shownBrowser())
        browser->setBounds(getLocalBounds());
}

void WebEditor::paint(juce::Graphics& g)
{
    if (!std::exchange(painted, true))
        opentrace::mark(traceLog, "plugin.firstPaint");
    if (!isShowing() || webEngineAvailable())
    {
        // Until the web view covers the window.
        g.fillAll(pageBackdrop);
        return;
    }
    g.fillAll(messagePanel);
    g.setColour(juce::Colour(0xffe8e4da));
    g.setFont(juce::FontOptions(18.0f));
    g.drawFittedText(missingEngineMessage(), getLocalBounds().reduced(40), juce::Justification::centred, 12);
}

void WebEditor::timerCallback()
{
    createBrowserOnceShowing();

    // The peaks are taken on every tick, also while nothing is shown.
    const auto payload = NativeFunctions::levels(processor);
    auto* browser = shownBrowser();
    if (browser != nullptr && browser->hasLoadedPage())
        browser->emitEventIfBrowserIsVisible(levelsEvent, payload);
}

juce::String WebEditor::mimeFor(const juce::String& extension)
{
    return resources::mimeFor(extension);
}

juce::var WebEditor::presetList() const
{
    return NativeFunctions::presetList(processor);
}

void WebEditor::setStageSize(double width, double height)
{
    const auto layout = sizing::stageLayout(width, height, getWidth());
    aspect = layout.aspect;
    // The old ratio goes before the new limits arrive: the framework fits the
    // current bounds to new limits with the ratio the constrainer still holds,
    // and a ratio that does not belong to those limits yields a size far
    // outside them (a flat stage followed by a normal one made the window
    // 794112 px wide for a moment, which the host passed on to its own window).
    // Without a ratio the current bounds are only limited.
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio(0.0);
    setResizeLimits(layout.minimum.width, layout.minimum.height, layout.maximum.width, layout.maximum.height);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio(aspect > 0.0 ? aspect : 0.0);
    setSize(layout.size.width, layout.size.height);
}

void WebEditor::setWindowWidth(double width)
{
    const auto size = sizing::windowSize(width, aspect);
    setSize(size.width, size.height);
}

void WebEditor::passKey(bool press, const juce::String& code, int modifiers)
{
    if (auto* peer = getPeer())
        hostKeys.send(peer->getNativeHandle(), press, code, modifiers);
}

void WebEditor::keepFocus()
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = getPeer();
    auto* browser = shownBrowser();
    if (browser == nullptr || peer == nullptr || !hostKeys.focusIsWithHost(peer->getNativeHandle()))
        return;
    // The framework embeds the web engine's window in an XEmbedComponent;
    // focusing it moves the X focus into that window.
    for (auto* child : browser->getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
            embedded->grabKeyboardFocus();
#endif
}

bool WebEditor::webEngineAvailable()
{
#if JUCE_LINUX || JUCE_BSD
    // The names the framework tries (with the versioned ones that runtime-only
    // systems have): one that loads is enough. The library stays loaded: the
    // web view loads it anyway, and unloading a library whose start-up began
    // threads of its own would pull the code from under them.
    static const bool available = []
    {
        for (const auto* name : {"libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1.so", "libwebkit2gtk-4.0.so.37",
                                 "libwebkit2gtk-4.0.so"})
            if (dlopen(name, RTLD_LAZY | RTLD_LOCAL) != nullptr)
                return true;
        return false;
    }();
    return available;
#else
    return true;
#endif
}

juce::String WebEditor::missingEngineMessage()
{
    return "The Ambrel window needs the WebKitGTK web engine, which was not found on this system.\n\n"
           "Install it with your package manager, then open the window again:\n"
           "Debian, Ubuntu: libwebkit2gtk-4.1-0\n"
           "Fedora: webkit2gtk4.1\n"
           "Arch: webkit2gtk-4.1\n"
           "openSUSE: libwebkit2gtk-4_1-0";
}

} // namespace vemo
