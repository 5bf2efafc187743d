#include "editor/KeptView.h"

#include "editor/OpenTrace.h"
#include "editor/Resources.h"
#include "editor/UiLog.h"

#if JUCE_LINUX || JUCE_BSD
#include <xcb/xcb.h>
#endif

namespace vemo
{
namespace
{

// The one view parked in this process and where it is kept (message thread).
KeptView* parkedView = nullptr;
FxProcessor* parkedWith = nullptr;

// Whether the web engine's window is still embedded in the view: a host that
// destroys its own window before closing the plug-in's destroys the embedding
// window and the helper's window inside it with it, and the view can never
// show a page again. Asked on a connection of its own, whose errors come back
// with the request and never reach the process's X error handler.
bool embeddingAlive(juce::Component& browser)
{
#if JUCE_LINUX || JUCE_BSD
    unsigned long window = 0;
    for (auto* child : browser.getChildren())
        if (auto* embedded = dynamic_cast<juce::XEmbedComponent*>(child))
            window = embedded->getHostWindowID();
    if (window == 0)
        return false;

    auto* connection = xcb_connect(nullptr, nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
    {
        xcb_disconnect(connection);
        return false;
    }
    auto* tree = xcb_query_tree_reply(connection,
                                      xcb_query_tree(connection, static_cast<xcb_window_t>(window)), nullptr);
    const bool alive = tree != nullptr && xcb_query_tree_children_length(tree) > 0;
    free(tree);
    xcb_disconnect(connection);
    return alive;
#else
    juce::ignoreUnused(browser);
    return true;
#endif
}

} // namespace

KeptView::KeptView(FxProcessor& p, juce::File log)
    : processor(p)
    , traceLog(std::move(log))
{
    // One relay and attachment per parameter, by type: choice, then on/off,
    // else continuous. Each attachment opens an undo step per gesture.
    auto* undo = &processor.getUndoManager();
    for (auto* base : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(base);
        if (parameter == nullptr)
            continue;
        if (dynamic_cast<juce::AudioParameterChoice*>(parameter) != nullptr)
        {
            auto& relay =
                *comboRelays.emplace_back(std::make_unique<juce::WebComboBoxRelay>(parameter->paramID));
            comboAttachments.push_back(
                std::make_unique<juce::WebComboBoxParameterAttachment>(*parameter, relay, undo));
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
        {
            auto& relay =
                *toggleRelays.emplace_back(std::make_unique<juce::WebToggleButtonRelay>(parameter->paramID));
            toggleAttachments.push_back(
                std::make_unique<juce::WebToggleButtonParameterAttachment>(*parameter, relay, undo));
        }
        else
        {
            auto& relay =
                *sliderRelays.emplace_back(std::make_unique<juce::WebSliderRelay>(parameter->paramID));
            sliderAttachments.push_back(
                std::make_unique<juce::WebSliderParameterAttachment>(*parameter, relay, undo));
        }
    }
}

KeptView::~KeptView()
{
    if (parkedView == this)
        parkedView = nullptr, parkedWith = nullptr;
    // The web view goes before the relays it was built with.
    opentrace::mark(traceLog, "plugin.viewEnd");
    browser.reset();
    opentrace::mark(traceLog, "plugin.viewEnded");
}

juce::WebBrowserComponent::Options KeptView::browserOptions()
{
    using Options = juce::WebBrowserComponent::Options;
    auto options =
        Options{}
            .withBackend(Options::Backend::webview2)
            .withWinWebView2Options(Options::WinWebView2{}.withUserDataFolder(
                juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("VemoAudioWebView2")))
            .withNativeIntegrationEnabled()
            // The page's backdrop until it draws (a web view starts white).
            .withBackgroundColour(juce::Colour(0xff1c1c1c))
            .withKeepPageLoadedWhenBrowserIsHidden()
            .withResourceProvider(
                [log = traceLog](const juce::String& path)
                {
                    opentrace::mark(log, "plugin.serve:" + path.upToFirstOccurrenceOf("?", false, false));
                    return resources::serve(path);
                });

    // The functions live as long as the web view that holds them, which goes
    // before this object.
    auto functions = std::make_shared<NativeFunctions>(processor, *this, uilog::logFile(processor.getName()));
    for (const auto* name : NativeFunctions::names)
        options =
            options.withNativeFunction(name, [functions, function = juce::String(name)](
                                                 const juce::Array<juce::var>& arguments,
                                                 juce::WebBrowserComponent::NativeFunctionCompletion complete)
                                       { complete(functions->call(function, arguments)); });

    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom(*relay);
    for (auto& relay : toggleRelays)
        options = options.withOptionsFrom(*relay);
    for (auto& relay : comboRelays)
        options = options.withOptionsFrom(*relay);
    return options;
}

void KeptView::park(FxProcessor& owner, std::unique_ptr<KeptView> view)
{
    if (view == nullptr || view->browser == nullptr || !view->browser->hasLoadedPage() ||
        !embeddingAlive(*view->browser))
        return;

    // The view parked before this one ends (with its processor's slot).
    if (parkedWith != nullptr)
        parkedWith->keptView().reset();
    parkedView = view.get();
    parkedWith = &owner;
    owner.keptView() = std::move(view);
}

std::unique_ptr<KeptView> KeptView::take(FxProcessor& owner)
{
    auto view = std::move(owner.keptView());
    if (view != nullptr && view.get() == parkedView)
        parkedView = nullptr, parkedWith = nullptr;
    if (view != nullptr && view->browser != nullptr && !embeddingAlive(*view->browser))
        view.reset();
    return view;
}

void KeptView::setStageSize(double w, double h)
{
    stageWidth = w;
    stageHeight = h;
    if (target != nullptr)
        target->setStageSize(w, h);
}

void KeptView::setWindowWidth(double w)
{
    if (target != nullptr)
        target->setWindowWidth(w);
}

void KeptView::passKey(bool press, const juce::String& code, int modifiers)
{
    if (target != nullptr)
        target->passKey(press, code, modifiers);
}

void KeptView::keepFocus()
{
    if (target != nullptr)
        target->keepFocus();
}

} // namespace vemo
