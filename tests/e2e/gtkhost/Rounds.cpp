/*
 * Runs the stress loop that opens and closes the plug-in's editor again and again. run() loads the
 * module and, each round, creates an instance if none is held and calls openAndClose(). After the
 * round it keeps the instance, drops it, or drops it and reloads the module; one round midway goes
 * to chainOverAndReload() instead. Every wait goes through pump(), which spins the GLib main
 * context and, when given an editor, calls stir() to move the pointer and the focus. Counts build
 * up in summary, and any failed check throws std::runtime_error.
 */
#include "Rounds.h"

#include "EditorWindow.h"
#include "ErrorChain.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vemo::gtkhost
{

namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Indexed by a Moment value, so this must list the names in the same order as the enum.
constexpr std::array momentNames{"at once", "while loading", "after ready"};
// Indexed by an Order value, so this must follow the enum's order; its size also bounds the random
// pick of an Order.
constexpr std::array orderNames{"hidden, window, view", "window first", "window, events, view",
                                "view first",           "socket first", "view released first"};

// Generous: the page loads in about 2 s on an idle machine, and a resize
// takes a few frames.
constexpr auto pageDeadline = 120s;
// Bounds checkResize()'s wait for both the plug-in's window and the view to reach the new size.
constexpr auto resizeDeadline = 30s;

} // namespace

Rounds::Rounds(const Options& opts, GlibRunLoop& loop, HostContext& context)
    : options(opts)
    , runLoop(loop)
    , host(context)
    , random(opts.seed)
{
}

// Releases the instance before the module it was created from, the same order run() and
// chainOverAndReload() keep.
Rounds::~Rounds()
{
    instance.reset();
    module.reset();
}

// Uniform over 0 to count - 1, so count must be at least 1.
int Rounds::pick(int count)
{
    return std::uniform_int_distribution<int>(0, count - 1)(random);
}

// Inclusive at both ends: between(0, 30) can return 30.
int Rounds::between(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

Summary Rounds::run()
{
    loadModule();
    // With 20 rounds, round 10 goes to chainOverAndReload(); with 1 round this is 0, and the
    // rounds > 1 test below keeps the chain from running.
    const int chainRound = options.rounds / 2;
    for (int round = 0; round < options.rounds; ++round)
    {
        // Null on the first round, or when the previous round dropped the instance.
        if (instance == nullptr)
        {
            instance = std::make_unique<Instance>(*module, host);
            ++summary.instances;
        }
        openAndClose(round);
        // Traps are checked on rounds 0, 4, 8 and so on, and once more after the loop.
        if (round % 4 == 0)
            checkTraps();

        // The chain round draws nothing. Otherwise pick(10) gives 0 to 9: 0 to 2 (three in ten)
        // drops the instance, 3 (one in ten) also reloads the module, and 4 to 9 keep the instance
        // for the next round.
        if (round == chainRound && options.rounds > 1)
            chainOverAndReload();
        else if (const auto next = pick(10); next < 3)
            instance.reset();
        else if (next == 3)
        {
            instance.reset();
            unloadModule();
            loadModule();
        }
        ++summary.rounds;
    }
    // Dropping the instance before the last pump lets the plug-in's remaining events run before
    // the final trap check.
    instance.reset();
    pump(100ms);
    checkTraps();
    return summary;
}

void Rounds::openAndClose(int round)
{
    EditorWindow editor(instance->controller(), runLoop);
    // Taken before open(), so the afterReady wait counts only a ready line written after this
    // opening.
    const auto readyBefore = readyCount();
    editor.open();

    // Early closes make the most races with the web engine's start-up and
    // cost the least time.
    static constexpr std::array momentWeights{4, 4, 2};
    // The weights 4, 4, 2 give atOnce and whileLoading 40 % each and afterReady 20 %.
    auto moment = static_cast<Moment>(
        std::discrete_distribution<int>(momentWeights.begin(), momentWeights.end())(random));
    // The first opening always loads its page and is resized.
    if (round == 0)
        moment = Moment::afterReady;
    // With ardourOrderOnly set the order is always hiddenThenWindow; otherwise each of the six
    // orders is equally likely.
    const auto order = options.ardourOrderOnly
                           ? Order::hiddenThenWindow
                           : static_cast<Order>(pick(static_cast<int>(orderNames.size())));
    std::printf("round %d: %s, %s\n", round + 1, momentNames[static_cast<size_t>(moment)],
                orderNames[static_cast<size_t>(order)]);
    std::fflush(stdout);

    switch (moment)
    {
    case Moment::atOnce:
        pump(std::chrono::milliseconds(between(0, 30)), &editor);
        break;
    case Moment::whileLoading:
        pump(std::chrono::milliseconds(between(30, 1500)), &editor);
        break;
    case Moment::afterReady:
        // Waits until the ready log has grown past the count taken before open(); pump() calls the
        // predicate at most every 50 ms.
        if (!pump(pageDeadline, &editor, [&] { return readyCount() > readyBefore; }))
            throw std::runtime_error("the page did not load within two minutes");
        ++summary.pagesReady;
        // provokeHostError() never returns normally: either the X error ends the process, or it
        // throws.
        if (options.provokeHostError)
            provokeHostError();
        // Round 0 always checks a resize; later afterReady rounds check one with a chance of one
        // in three.
        if (round == 0 || pick(3) == 0)
            checkResize(editor);
        pump(std::chrono::milliseconds(between(0, 800)), &editor);
        break;
    }

    close(editor, order);
    // The plug-in's own events about its closed window.
    pump(std::chrono::milliseconds(between(0, 300)));
}

void Rounds::close(EditorWindow& editor, Order order)
{
    switch (order)
    {
    case Order::hiddenThenWindow:
        // As Ardour closes a plug-in window: hidden by the close button, the
        // window destroyed when idle, the plug-in's events served, then
        // removed() from the view's owner.
        editor.hide();
        pump(std::chrono::milliseconds(between(0, 100)));
        editor.destroyWindow();
        pump(std::chrono::milliseconds(between(0, 100)));
        editor.removeView();
        editor.releaseView();
        break;
    // Destroys the window, removes the view and releases it without pumping in between, so no
    // events run between the steps.
    case Order::windowFirst:
        editor.destroyWindow();
        editor.removeView();
        editor.releaseView();
        break;
    case Order::windowThenEvents:
        editor.destroyWindow();
        pump(std::chrono::milliseconds(between(0, 300)));
        editor.removeView();
        pump(std::chrono::milliseconds(between(0, 50)));
        editor.releaseView();
        break;
    case Order::viewFirst:
        editor.removeView();
        pump(std::chrono::milliseconds(between(0, 100)));
        editor.destroyWindow();
        editor.releaseView();
        break;
    // The socket goes first and the window last, after the view has been released.
    case Order::socketFirst:
        editor.destroySocket();
        pump(std::chrono::milliseconds(between(0, 100)));
        editor.removeView();
        editor.releaseView();
        editor.destroyWindow();
        break;
    // Releases the view while its window still exists.
    case Order::viewReleasedFirst:
        editor.removeView();
        editor.releaseView();
        pump(std::chrono::milliseconds(between(0, 50)));
        editor.destroyWindow();
        break;
    }
}

void Rounds::checkResize(EditorWindow& editor)
{
    int oldWidth = 0, oldHeight = 0;
    if (!editor.viewSize(oldWidth, oldHeight))
        throw std::runtime_error("the view reports no size");
    // An 800x600 view is asked for 1000x750 at 125 % and for 680x510 at 85 %.
    const int percent = pick(2) == 0 ? 125 : 85;
    int width = oldWidth * percent / 100, height = oldHeight * percent / 100;
    if (!editor.resize(width, height))
        throw std::runtime_error("the view refused a resize");
    // Integer rounding can make the request equal the old size; for example, 1x1 at 125 % gives
    // 1x1 again and fails here.
    if (width == oldWidth && height == oldHeight)
        throw std::runtime_error("the view kept its size when asked for " + std::to_string(percent) + " %");

    int shownWidth = 0, shownHeight = 0, viewWidth = 0, viewHeight = 0;
    // Both the plug-in's window and the view must report exactly the requested size in the same
    // check; shownWidth and shownHeight keep the last values read, for the error message.
    const auto followed = pump(resizeDeadline, &editor,
                               [&]
                               {
                                   return editor.pluginWindowSize(shownWidth, shownHeight) &&
                                          shownWidth == width && shownHeight == height &&
                                          editor.viewSize(viewWidth, viewHeight) && viewWidth == width &&
                                          viewHeight == height;
                               });
    if (!followed)
        throw std::runtime_error("the editor did not follow a resize from " + std::to_string(oldWidth) + "x" +
                                 std::to_string(oldHeight) + " to " + std::to_string(width) + "x" +
                                 std::to_string(height) + " (its window is " + std::to_string(shownWidth) +
                                 "x" + std::to_string(shownHeight) + ")");
    ++summary.resizes;
}

void Rounds::checkTraps()
{
    if (!hostErrorReachesGdkTrap())
        throw std::runtime_error("an X error of the host's display did not reach GTK's error trap");
    ++summary.trapChecks;
}

void Rounds::chainOverAndReload()
{
    {
        // The inner block makes chain's destructor run before the final checkTraps().
        ChainedHandler chain;
        if (!chain.valid())
            throw std::runtime_error("cannot open a second display connection");
        // The instance is dropped before the module it came from is unloaded.
        instance.reset();
        unloadModule();
        if (!chain.errorPassesThroughChain())
            throw std::runtime_error(
                "with the module unloaded, an X error did not pass down the chain of handlers");
        loadModule();
        instance = std::make_unique<Instance>(*module, host);
        ++summary.instances;
        // rounds is above 1 here, so rounds / 2 is at least 1 and this opening takes a random
        // moment rather than round 0's forced afterReady.
        openAndClose(options.rounds / 2);
        if (!chain.errorPassesThroughChain())
            throw std::runtime_error("with the module loaded again, an X error did not pass down the chain");
    }
    checkTraps();
    summary.chainChecked = true;
}

void Rounds::provokeHostError()
{
    std::printf("provoking an X error on the host's display\n");
    std::fflush(stdout);
    provokeBadWindow(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()));
    // Reached only if the process survives the untrapped X error.
    throw std::runtime_error("an X error of the host's display was ignored instead of ending the process");
}

void Rounds::loadModule()
{
    // Counted on every load, the first one in run() included.
    module = std::make_unique<Module>(options.bundle, host.unknown());
    ++summary.moduleLoads;
}

void Rounds::unloadModule()
{
    module.reset();
}

// Returns true when until held in time, or when no until was given; in that case it always runs
// for the full time.
bool Rounds::pump(std::chrono::milliseconds time, EditorWindow* editor, const std::function<bool()>& until)
{
    const auto start = Clock::now();
    auto nextStir = start;
    auto nextCheck = start;
    // Checked once before any iteration, so a predicate that already holds returns without
    // pumping.
    bool held = until && until();
    // A zero or negative time returns after that single check, without spinning the loop.
    if (time.count() <= 0)
        return held || !until;
    // Wakes the loop often enough to stir and to end on time.
    const auto waker = g_timeout_add(
        10, [](gpointer) -> gboolean { return TRUE; }, nullptr);
    while (!held && Clock::now() - start < time)
    {
        // Blocks until a source is ready; the 10 ms waker bounds that wait, so the deadline and
        // the stir and check intervals are overshot by at most about one tick.
        g_main_context_iteration(nullptr, TRUE);
        const auto now = Clock::now();
        if (editor != nullptr && now >= nextStir)
        {
            stir(*editor);
            // Stirs at most every 30 ms, however often the loop wakes.
            nextStir = now + 30ms;
        }
        if (until && now >= nextCheck)
        {
            held = until();
            // Re-checks the predicate at most every 50 ms.
            nextCheck = now + 50ms;
        }
    }
    // Removed so the 10 ms timer stops waking the main loop once pump() returns.
    g_source_remove(waker);
    return held || !until;
}

void Rounds::stir(EditorWindow& editor)
{
    int x = 0, y = 0, width = 0, height = 0;
    // Does nothing while the editor has no area on screen.
    if (!editor.screenArea(x, y, width, height) || width <= 0 || height <= 0)
        return;
    // Warps to a random pixel inside the area: with x 100 and width 400, anywhere from 100 to 499.
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), x + between(0, width - 1),
                             y + between(0, height - 1));
    // The focus goes back and forth between the host's window and the
    // plug-in's, as clicks into the plug-in and the window manager move it.
    if (++ticks % 2 == 0)
    {
        // Even ticks hand the focus back to the host's window; odd ticks give X focus to the
        // plug-in's window.
        editor.present();
        return;
    }
    if (const auto child = editor.pluginWindow())
    {
        // The trap catches an error if the plug-in's window is gone by the time of the focus call;
        // gdk_flush() makes the server report it before the trap is popped.
        gdk_error_trap_push();
        XSetInputFocus(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), child, RevertToParent, CurrentTime);
        gdk_flush();
        gdk_error_trap_pop();
    }
}

int Rounds::readyCount() const
{
    // Re-reads the whole log on every call; a log that cannot be opened counts as 0.
    std::ifstream log(options.readyLog);
    int count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find(" ready ") != std::string::npos)
            ++count;
    return count;
}

} // namespace vemo::gtkhost
