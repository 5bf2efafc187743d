#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <glib.h>

#include <map>

namespace vemo::gtkhost
{

// The run loop a Linux VST3 plug-in gets from its host, on GLib's main loop
// as GTK hosts such as Ardour build it: a watch per registered descriptor and
// a timeout per timer, all served on the GUI thread. One per process, handed
// out without reference counting.
class GlibRunLoop final : public Steinberg::Linux::IRunLoop
{
  public:
    GlibRunLoop() = default;
    ~GlibRunLoop();

    GlibRunLoop(const GlibRunLoop&) = delete;
    GlibRunLoop& operator=(const GlibRunLoop&) = delete;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    // How many descriptors and timers the plug-in has registered now.
    size_t watchCount() const noexcept { return watches.size(); }
    size_t timerCount() const noexcept { return timers.size(); }

  private:
    struct Watch
    {
        Steinberg::Linux::IEventHandler* handler = nullptr;
        GIOChannel* channel = nullptr;
        guint source = 0;
    };

    static gboolean onReadable(GIOChannel* channel, GIOCondition condition, gpointer data);
    static gboolean onTimeout(gpointer data);

    std::map<int, Watch> watches;
    std::map<guint, Steinberg::Linux::ITimerHandler*> timers;
};

} // namespace vemo::gtkhost
