#include "EditorCommand.h"

#include "CommonOptions.h"
#include "HostError.h"
#include "HostedPlugin.h"
#include "Parameters.h"
#include "PluginSetup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <iostream>
#include <optional>

namespace vemo::host
{

namespace
{

// Resident memory of this process in KiB, from /proc (0 where there is none).
juce::int64 residentKiB()
{
    const auto status = juce::File("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines(status))
        if (line.startsWith("VmRSS:"))
            return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    return 0;
}

// Open file descriptors of this process (the listing's own included).
int openDescriptors()
{
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

int occurrences(const juce::File& file, const juce::String& text)
{
    if (text.isEmpty())
        return 0;
    const auto content = file.loadFileAsString();
    int count = 0;
    for (int at = content.indexOf(text); at >= 0; at = content.indexOf(at + text.length(), text))
        ++count;
    return count;
}

// Feeds the plug-in a 440 Hz sine at half scale in real time, on a thread of
// its own as a host's audio thread does, so that its meters move.
class Player : private juce::Thread
{
  public:
    Player(juce::AudioPluginInstance& p, double rate, int block)
        : juce::Thread("ambrel-host audio")
        , plugin(p)
        , sampleRate(rate)
        , buffer(std::max(2, std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels())), block)
    {
        plugin.prepareToPlay(sampleRate, block);
        startThread(juce::Thread::Priority::high);
    }

    ~Player() override
    {
        stopThread(2000);
        plugin.releaseResources();
    }

  private:
    void run() override
    {
        const int n = buffer.getNumSamples();
        const auto blockMs = 1000.0 * n / sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        juce::MidiBuffer midi;
        while (!threadShouldExit())
        {
            buffer.clear();
            for (int i = 0; i < n; ++i)
            {
                const auto s = static_cast<float>(0.5 * std::sin(phase));
                phase += juce::MathConstants<double>::twoPi * 440.0 / sampleRate;
                for (int c = 0; c < std::min(2, buffer.getNumChannels()); ++c)
                    buffer.setSample(c, i, s);
            }
            phase = std::fmod(phase, juce::MathConstants<double>::twoPi);
            plugin.processBlock(buffer, midi);
            next += blockMs;
            const auto pause = next - juce::Time::getMillisecondCounterHiRes();
            if (pause > 0)
                wait(static_cast<int>(pause));
        }
    }

    juce::AudioPluginInstance& plugin;
    double sampleRate;
    juce::AudioBuffer<float> buffer;
    double phase = 0.0;
};

// Xlib's default error handler ends the process. The framework installs a
// quieter one only in its own applications; without a window manager (a bare
// X server in tests) its window code asks for atoms that do not exist, which
// would end this tool at once.
void ignoreXErrors()
{
    auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr)
        x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return;
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);
    auto* symbol = dlsym(x11, "XSetErrorHandler");
    if (symbol == nullptr)
        return;
    SetHandler setHandler = nullptr;
    std::memcpy(&setHandler, &symbol, sizeof(setHandler));
    setHandler([](void*, void*) { return 0; });
}

void printParameters(juce::AudioPluginInstance& plugin)
{
    juce::var list;
    list.resize(0);
    for (const auto* parameter : plugin.getParameters())
    {
        auto* fields = new juce::DynamicObject();
        fields->setProperty("id", hostId(*parameter));
        fields->setProperty("name", parameter->getName(fullTextLength));
        fields->setProperty("normalised", parameter->getValue());
        fields->setProperty("text", parameter->getCurrentValueAsText());
        list.append(juce::var(fields));
    }
    std::cout << juce::JSON::toString(list, true).toStdString() << "\n";
}

// A host-side edit made while the window is open, as soon as the watched file
// first holds a text: "TEXT|ID=VALUE". Lets a page ask for a change from the
// host at the moment it is ready to see it.
struct Reaction
{
    juce::String text;
    juce::String setting;
    int seenBefore = 0;
    bool done = false;
};

std::vector<Reaction> reactionsFrom(const Arguments& args)
{
    std::vector<Reaction> reactions;
    for (const auto& entry : args.all("react"))
    {
        if (!entry.containsChar('|') || !args.has("watch"))
            throw HostError(ExitCode::usage, "--react takes TEXT|ID=VALUE and needs --watch FILE");
        reactions.push_back(
            {entry.upToLastOccurrenceOf("|", false, false), entry.fromLastOccurrenceOf("|", false, false)});
    }
    return reactions;
}

void runEditor(const Arguments& args)
{
    const double seconds = args.number("seconds", 5.0, 0.0, 3600.0);
    const int openings = args.integer("reopen", 1, 1, 10000);
    // Openings of random length close the window at any moment of its start-up.
    std::optional<juce::Random> randomLength;
    if (args.has("random"))
    {
        const auto seed = args.has("seed") ? static_cast<juce::int64>(args.integer("seed", 0, 0, 2147483647))
                                           : juce::Random::getSystemRandom().nextInt(2147483647);
        randomLength.emplace(seed);
        std::cout << "seed " << seed << std::endl;
    }
    const auto watched = juce::File::getCurrentWorkingDirectory().getChildFile(args.text("watch"));
    const auto until = args.text("until");
    if (until.isNotEmpty() != args.has("watch"))
        throw HostError(ExitCode::usage, "--watch FILE and --until TEXT go together");
    auto reactions = reactionsFrom(args);

    const double sampleRate = sampleRateFrom(args);
    const int blockSize = blockSizeFrom(args);
    HostedPlugin hosted(juce::File::getCurrentWorkingDirectory().getChildFile(args.positional()[0]),
                        sampleRate, blockSize);
    auto& plugin = hosted.instance();
    for (const auto& note : applySetup(plugin, args))
        std::cout << "note: " << note << "\n";

    ignoreXErrors();
    std::unique_ptr<Player> player;
    if (args.has("play"))
        player = std::make_unique<Player>(plugin, sampleRate, blockSize);

    for (int opening = 1; opening <= openings; ++opening)
    {
        const int seenBefore = until.isNotEmpty() ? occurrences(watched, until) : 0;
        for (auto& reaction : reactions)
            reaction.seenBefore = occurrences(watched, reaction.text);
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin.createEditorIfNeeded());
        if (editor == nullptr)
            throw HostError(ExitCode::plugin, "the plug-in has no editor");

        // Without a title bar: the window's content starts at the screen's
        // top left, and the X server needs no window manager.
        juce::DocumentWindow window(plugin.getName(), juce::Colours::black, 0, false);
        window.setTitleBarHeight(0);
        window.addToDesktop(juce::ComponentPeer::windowIsResizable);
        window.setContentNonOwned(editor.get(), true);
        window.setTopLeftPosition(0, 0);
        window.setVisible(true);

        const double length = randomLength ? seconds * randomLength->nextDouble() : seconds;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + length * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            for (auto& reaction : reactions)
                if (!reaction.done && occurrences(watched, reaction.text) > reaction.seenBefore)
                {
                    reaction.done = true;
                    applySettings(plugin, {reaction.setting});
                }
            if (until.isNotEmpty() && occurrences(watched, until) > seenBefore)
                break;
        }

        // A host that quits without closing its plug-ins' windows first.
        if (args.has("exit-open"))
        {
            std::cout << "opening " << opening << ": exiting with the window open" << std::endl;
            std::exit(0);
        }

        std::cout << "opening " << opening << ": " << editor->getWidth() << " x " << editor->getHeight();
        window.clearContentComponent();
        window.setVisible(false);
        // The framework's XEmbed host posts callbacks that hold a plain pointer
        // to itself when the plug-in's window is resized; let those run before
        // the editor goes, or they run on a deleted object.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        editor.reset();
        // Lets the closed window's last messages run before measuring.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        if (args.has("rss"))
            std::cout << ", resident " << residentKiB() << " KiB";
        if (args.has("fds"))
            std::cout << ", descriptors " << openDescriptors();
        std::cout << std::endl;
    }

    player.reset();
    if (args.has("print"))
        printParameters(plugin);
}

} // namespace

Command editorCommand()
{
    return {"editor",
            "BUNDLE [--seconds S] [--reopen N] [--random [--seed N]] [--watch FILE --until TEXT] "
            "[--react TEXT|ID=VALUE]... [--rss] [--fds] [--exit-open]",
            "open the plug-in's window for a while, optionally several times",
            "Loads the plug-in, creates its editor as a DAW does and shows it in a window at the\n"
            "top left of the screen, then runs the message loop for --seconds (default 5). With\n"
            "--watch and --until the window closes as soon as FILE holds TEXT once more than when\n"
            "it opened; --react sets a parameter as the host does once FILE holds TEXT once more.\n"
            "--reopen N closes the window and opens a new editor on the same instance N times in\n"
            "all; with --random each opening lasts a random time up to --seconds (--seed N repeats a\n"
            "run; the seed is printed). --rss prints the tool's resident memory after each close, --fds its "
            "open file\n"
            "descriptors. --play feeds a half-scale 440 Hz sine in real time on an audio thread\n"
            "while the window is open. --print lists every parameter (host id, name, normalised\n"
            "value, text) as JSON at the end. --exit-open ends the process (exit status 0) where the\n"
            "first opening would close, leaving the window open, as a host that quits without\n"
            "closing it. Needs a display (X11).",
            {{"seconds", "S", "how long each opening lasts at most (default 5)"},
             {"reopen", "N", "open the window N times (default 1)"},
             {"random", {}, "each opening lasts a random time up to --seconds"},
             {"seed", "N", "with --random: the random lengths' seed"},
             {"watch", "FILE", "with --until: a file to watch while the window is open"},
             {"until", "TEXT", "close the window once FILE holds TEXT one more time"},
             {"react", "TEXT|ID=VALUE", "set a parameter once FILE holds TEXT (repeatable)", true},
             {"play", {}, "run audio through the plug-in while the window is open"},
             {"rss", {}, "print resident memory after each close"},
             {"fds", {}, "print the number of open file descriptors after each close"},
             {"print", {}, "list the parameter values at the end as JSON"},
             {"exit-open", {}, "exit at the end of the first opening without closing the window"},
             setOption(),
             programOption(),
             stateOption(),
             rateOption(),
             blockOption()},
            1,
            1,
            runEditor};
}

} // namespace vemo::host
