// libFuzzer target: the page's calls of the native functions, made as the
// framework's bridge makes them. The first byte picks the function; the rest is
// what the page sends as its arguments, JSON text (an array is the argument
// list, so arguments can be missing or extra; any other value is the only
// argument), or, when it is not JSON, one string. The answer is written back
// as JSON, as the bridge does for the page. Nothing may crash, hang or exhaust
// memory.
//
// The page's text reaches the bridge as well-formed UTF-8 (the web engine
// hands it over), so bytes that are not are left out; text that is still
// invalid arrives through JSON escapes (lone surrogates, NUL), which the
// fuzzer reaches.

#include "ScopedHome.h"
#include "editor/NativeFunctions.h"
#include "editor/UiLog.h"
#include "editor/WebEditor.h"
#include "processor/Utf8Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

// The plug-in with its (never shown) editor as the window, its user folders in
// a scratch home, and no desktop to show the preset folder on.
struct Bridge
{
    static bool forgetDesktop(testing_support::ScopedHome& home)
    {
        home.unset("DISPLAY");
        home.unset("WAYLAND_DISPLAY");
        return true;
    }

    testing_support::ScopedHome home;
    bool noDesktop = forgetDesktop(home);
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<vemo::FxProcessor> fx{dynamic_cast<vemo::FxProcessor*>(createPluginFilter())};
    vemo::WebEditor editor{*fx};
    juce::File log = vemo::uilog::logFile(fx->getName());
    vemo::NativeFunctions functions{*fx, editor, log};
};

// The framework's JSON reader, which the bridge runs on the page's message
// before any of our code, recurses once per nesting level and overflows a
// 64-bit integer on a run of more than 18 digits and a 32-bit one on an
// exponent of more than 9. The page's arguments (a few numbers, texts, one
// flat object) stay inside these limits, unless it sends a whole number of
// 1e19 or more, which JavaScript writes out digit by digit. Texts beyond them
// would only find faults of that reader, so they are left out.
bool withinReaderLimits(const juce::String& text)
{
    constexpr int mostBrackets = 256;
    constexpr int longestDigitRun = 18;
    constexpr int longestExponent = 9;
    const auto isMarker = [](juce::juce_wchar c) { return c == 'e' || c == 'E'; };
    int brackets = 0;
    int digits = 0;
    bool exponent = false;
    juce::juce_wchar previous = 0, beforePrevious = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c == '[' || c == '{') && ++brackets > mostBrackets)
            return false;
        if (juce::CharacterFunctions::isDigit(c))
        {
            if (digits == 0)
                exponent =
                    isMarker(previous) || ((previous == '+' || previous == '-') && isMarker(beforePrevious));
            if (++digits > (exponent ? longestExponent : longestDigitRun))
                return false;
        }
        else
            digits = 0;
        beforePrevious = previous;
        previous = c;
    }
    return true;
}

// Keeps the scratch folders small, so that late runs are as fast as early ones:
// every "presets" answer reads every saved file, and the log only grows.
void tidy(Bridge& bridge)
{
    constexpr int mostPresets = 16;
    constexpr juce::int64 mostLogBytes = 1 << 20;
    const auto folder = bridge.fx->userPresetDir();
    if (folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) > mostPresets)
        folder.deleteRecursively();
    if (bridge.log.getSize() > mostLogBytes)
        bridge.log.deleteFile();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Kept for the whole run and never torn down: libFuzzer leaves through
    // exit(), and the framework's shutdown must not race the static
    // destructors. The scratch home goes at exit.
    static Bridge* bridge = []
    {
        auto* made = new Bridge();
        std::atexit([] { std::filesystem::remove_all(bridge->home.path()); });
        return made;
    }();

    if (size == 0)
        return 0;
    const auto& names = vemo::NativeFunctions::names;
    const juce::String name = names[data[0] % names.size()];
    const auto text = vemo::decodeUtf8Text(data + 1, size - 1);
    if (!text || !withinReaderLimits(*text))
        return 0;

    // Blank text is a call without arguments.
    juce::Array<juce::var> arguments;
    juce::var parsed;
    if (text->trim().isNotEmpty())
    {
        if (!juce::JSON::parse(*text, parsed).wasOk())
            arguments.add(*text);
        else if (const auto* list = parsed.getArray())
            arguments = *list;
        else
            arguments.add(parsed);
    }

    const auto answer = bridge->functions.call(name, arguments);
    juce::ignoreUnused(juce::JSON::toString(answer, true));
    tidy(*bridge);
    return 0;
}
