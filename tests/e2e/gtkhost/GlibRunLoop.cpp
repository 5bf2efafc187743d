/*
 * Serves a plug-in's descriptor and timer registrations on GLib's default main context. Each
 * descriptor becomes an IO watch kept under its fd, and each timer becomes a timeout source kept
 * under its source id. The callbacks receive the handler pointer as user data and forward to it.
 * Unregistering removes every source that belongs to the given handler, and the destructor removes
 * whatever is still registered and drops the channel references.
 */
#include "GlibRunLoop.h"

#include <cstring>

namespace vemo::gtkhost
{

using namespace Steinberg;

GlibRunLoop::~GlibRunLoop()
{
    for (auto& [fd, watch] : watches)
    {
        g_source_remove(watch.source);
        g_io_channel_unref(watch.channel);
    }
    for (auto& [source, handler] : timers)
        g_source_remove(source);
}

gboolean GlibRunLoop::onReadable(GIOChannel* channel, GIOCondition condition, gpointer data)
{
    static_cast<Linux::IEventHandler*>(data)->onFDIsSet(g_io_channel_unix_get_fd(channel));
    // A descriptor in error would be reported again at once, for ever.
    return (condition & (G_IO_ERR | G_IO_HUP | G_IO_NVAL)) == 0;
}

gboolean GlibRunLoop::onTimeout(gpointer data)
{
    static_cast<Linux::ITimerHandler*>(data)->onTimer();
    // Returning TRUE keeps the timeout repeating until unregisterTimer removes its source.
    return TRUE;
}

tresult PLUGIN_API GlibRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // A descriptor can be watched only once, so a second registration of the same fd is refused,
    // even from another handler.
    if (handler == nullptr || watches.count(fd) != 0)
        return kInvalidArgument;
    auto* channel = g_io_channel_unix_new(fd);
    const auto source = g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP),
                                       onReadable, handler);
    // The channel reference from g_io_channel_unix_new is kept in the Watch and dropped only when
    // the watch is removed.
    watches[fd] = Watch{handler, channel, source};
    return kResultTrue;
}

tresult PLUGIN_API GlibRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    auto result = kResultFalse;
    // One handler may own several descriptors, so the whole map is scanned and every match
    // removed; the result is kResultFalse when nothing matched.
    for (auto it = watches.begin(); it != watches.end();)
    {
        if (it->second.handler != handler)
        {
            ++it;
            continue;
        }
        // Removing the source that is being dispatched is allowed: GLib drops
        // it once its callback returns.
        g_source_remove(it->second.source);
        g_io_channel_unref(it->second.channel);
        it = watches.erase(it);
        result = kResultTrue;
    }
    return result;
}

tresult PLUGIN_API GlibRunLoop::registerTimer(Linux::ITimerHandler* handler,
                                              Linux::TimerInterval milliseconds)
{
    // A zero interval is refused rather than turned into a timeout that fires without pause.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    // G_PRIORITY_HIGH_IDLE is lower than the default priority, so pending default-priority events
    // such as input are dispatched before the timers.
    const auto source = g_timeout_add_full(G_PRIORITY_HIGH_IDLE, static_cast<guint>(milliseconds), onTimeout,
                                           handler, nullptr);
    // Kept under the source id, so a handler registered twice gets two entries, and
    // unregisterTimer removes both.
    timers[source] = handler;
    return kResultTrue;
}

tresult PLUGIN_API GlibRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    auto result = kResultFalse;
    for (auto it = timers.begin(); it != timers.end();)
    {
        if (it->second != handler)
        {
            ++it;
            continue;
        }
        g_source_remove(it->first);
        it = timers.erase(it);
        result = kResultTrue;
    }
    return result;
}

tresult PLUGIN_API GlibRunLoop::queryInterface(const TUID wanted, void** object)
{
    // Only IRunLoop and FUnknown are answered, and no reference is added, since addRef does
    // nothing.
    if (FUnknownPrivate::iidEqual(wanted, Linux::IRunLoop::iid) ||
        FUnknownPrivate::iidEqual(wanted, FUnknown::iid))
    {
        *object = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

} // namespace vemo::gtkhost
