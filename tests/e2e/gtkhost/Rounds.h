#pragma once

#include "GlibRunLoop.h"
#include "HostContext.h"
#include "Instance.h"
#include "Module.h"

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace vemo::gtkhost
{

class EditorWindow;

struct Options
{
    std::string bundle;
    // The page's log: each "ready" line in it is one opening whose page loaded.
    std::string readyLog;
    int rounds = 20;
    unsigned seed = 1;
    // Only close as Ardour does (hide the window, destroy it when idle, then
    // removed() and release).
    bool ardourOrderOnly = false;
    // After the first opening, an error on the host's display without a trap:
    // GTK's default handler must still end the process.
    bool provokeHostError = false;
};

struct Summary
{
    int rounds = 0;
    int pagesReady = 0;
    int resizes = 0;
    int instances = 0;
    int moduleLoads = 0;
    int trapChecks = 0;
    bool chainChecked = false;
};

// Opens the editor and closes it at random moments (at once, while the page
// loads, after it has loaded) in random orders of destroying the window or
// its socket, removed() and releasing the view, with the pointer moving over
// the window and the focus going into the plug-in's window meanwhile. Reopens
// on the same instance or on a new one, sometimes after unloading the
// module. Every few rounds the host's GTK traps are checked through whatever
// X error handler is in force, and once per run another handler is chained
// over the plug-in's while the module is unloaded and loaded again. Throws
// std::runtime_error when a check fails; an X error that reaches GTK's
// default handler ends the process there.
class Rounds
{
  public:
    Rounds(const Options& options, GlibRunLoop& loop, HostContext& host);
    ~Rounds();

    Summary run();

  private:
    enum class Moment
    {
        atOnce,
        whileLoading,
        afterReady
    };
    enum class Order
    {
        hiddenThenWindow,
        windowFirst,
        windowThenEvents,
        viewFirst,
        socketFirst,
        viewReleasedFirst
    };

    void openAndClose(int round);
    void close(EditorWindow& editor, Order order);
    void checkResize(EditorWindow& editor);
    void checkTraps();
    void chainOverAndReload();
    void provokeHostError();
    void loadModule();
    void unloadModule();

    // Runs the GLib main loop for the given time or until the predicate
    // holds; while an editor is given, moves the pointer over its window and
    // the focus into the plug-in's window.
    bool pump(std::chrono::milliseconds time, EditorWindow* editor = nullptr,
              const std::function<bool()>& until = {});
    void stir(EditorWindow& editor);
    int readyCount() const;
    int pick(int count);
    int between(int low, int high);

    const Options options;
    GlibRunLoop& runLoop;
    HostContext& host;
    std::mt19937 random;
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;
    Summary summary;
    int ticks = 0;
};

} // namespace vemo::gtkhost
