#pragma once

#include <pluginterfaces/gui/iplugview.h>

#include <chrono>
#include <functional>
#include <vector>

namespace vemo::e2e
{

// The host's run loop as a VST3 plug-in on Linux sees it: the plug-in
// registers file descriptors and timers, and the host calls it back from its
// own loop when a descriptor is readable or a timer is due. A plug-in built
// on the framework then takes the thread that runs this loop as its message
// thread, as it takes a DAW's GUI thread, and delivers everything it defers
// through it. Serving the loop is the host at rest: not inside any call it
// makes into the plug-in.
class Vst3RunLoop final : public Steinberg::Linux::IRunLoop
{
  public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Serves descriptors and timers until done() holds (checked between
    // rounds) or the time is up; returns done().
    bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Serves for the given time.
    void serveFor(std::chrono::milliseconds time);

  private:
    using Clock = std::chrono::steady_clock;

    struct Watch
    {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    void serveOnce(std::chrono::milliseconds longest);

    std::vector<Watch> watches;
    std::vector<Timer> timers;
};

} // namespace vemo::e2e
