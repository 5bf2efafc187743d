/*
 * Implements the Linux run loop that a plug-in registers file descriptors and timers with, and
 * serves them on whatever thread calls it. Registration fills two lists, watches and timers, that
 * serving reads and that handlers may change while being called. serveOnce polls the descriptors
 * for no longer than the time until the nearest timer, calls the handlers of ready descriptors,
 * then fires the timers that are due. serveUntil repeats rounds of at most 20 ms until its
 * predicate holds or the deadline passes, and serveFor is serveUntil with a predicate that never
 * holds.
 */
#include "support/Vst3RunLoop.h"

#include "support/Vst3Streams.h"

#include <poll.h>

#include <algorithm>

namespace vemo::e2e
{

using namespace Steinberg;

tresult PLUGIN_API Vst3RunLoop::queryInterface(const TUID wanted, void** object)
{
    // Only FUnknown and IRunLoop are answered, and since addRef and release do nothing, the
    // pointer handed out needs no matching release.
    if (sameIid(wanted, FUnknown_iid) || sameIid(wanted, Linux::IRunLoop_iid))
    {
        *object = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3RunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // A null handler is refused; a handler or descriptor registered twice is appended again, not
    // merged.
    if (handler == nullptr)
        return kInvalidArgument;
    watches.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API Vst3RunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    // Drops every watch of this handler, whatever its descriptor; an unknown handler still gets
    // kResultOk.
    std::erase_if(watches, [handler](const Watch& w) { return w.handler == handler; });
    return kResultOk;
}

tresult PLUGIN_API Vst3RunLoop::registerTimer(Linux::ITimerHandler* handler,
                                              Linux::TimerInterval milliseconds)
{
    // A zero interval would leave the timer due in every round, so the poll would never wait.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    const std::chrono::milliseconds interval(milliseconds);
    // The first call comes one interval after registration, e.g. 100 ms registered at t is first
    // due at t + 100 ms.
    timers.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API Vst3RunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    std::erase_if(timers, [handler](const Timer& t) { return t.handler == handler; });
    return kResultOk;
}

void Vst3RunLoop::serveOnce(std::chrono::milliseconds longest)
{
    // The wait is the smallest of longest and each timer's time left, clamped at zero: longest 20
    // ms with a timer due in 7 ms polls for 7 ms, and an overdue timer makes the poll return at
    // once.
    auto wait = longest;
    const auto now = Clock::now();
    for (const auto& timer : timers)
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::max(Clock::duration::zero(), timer.due - now)));

    // With no watches the poll gets no descriptors and simply sleeps for the wait.
    std::vector<pollfd> fds;
    for (const auto& watch : watches)
        fds.push_back({watch.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));

    // Handlers may register or unregister others while called: each is
    // looked up again before it is called.
    for (const auto& ready : fds)
    {
        // POLLHUP and POLLERR count as ready too, so a handler also hears of a closed or failed
        // descriptor.
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        // Looked up by descriptor, so when two handlers share one descriptor only the first
        // registered is called.
        const auto it =
            std::find_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.fd == ready.fd; });
        if (it != watches.end())
            it->handler->onFDIsSet(ready.fd);
    }

    // Due timers are judged against the time after the descriptor handlers ran, so time spent in
    // them counts.
    const auto later = Clock::now();
    std::vector<Linux::ITimerHandler*> due;
    for (auto& timer : timers)
        if (timer.due <= later)
        {
            due.push_back(timer.handler);
            // The next due time counts from now, not from the missed one, so a late round gives no
            // catch-up calls: interval 50 ms, due at 100, served at 130, next due at 180.
            timer.due = later + timer.interval;
        }
    // Due handlers are collected first and each is checked to be still registered before its call,
    // since an earlier onTimer may have unregistered it.
    for (auto* handler : due)
        if (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }))
            handler->onTimer();
}

bool Vst3RunLoop::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The predicate is checked before each round, so one that already holds returns true without
    // serving.
    while (!done())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Once the deadline has passed, the predicate is asked one last time and its answer
        // returned.
        if (left <= std::chrono::milliseconds::zero())
            return done();
        // Rounds last at most 20 ms so the predicate is checked that often even when nothing
        // happens.
        serveOnce(std::min(left, std::chrono::milliseconds(20)));
    }
    return true;
}

void Vst3RunLoop::serveFor(std::chrono::milliseconds time)
{
    // The predicate never holds, so this always serves the whole time; the result is dropped.
    serveUntil([] { return false; }, time);
}

} // namespace vemo::e2e
