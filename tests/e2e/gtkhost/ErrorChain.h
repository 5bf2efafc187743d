#pragma once

#include <X11/Xlib.h>

namespace vemo::gtkhost
{

// Checks that a plug-in leaves the process's X error handling as a GTK 2
// host needs it. Xlib has one error handler for the whole process, which
// GDK installed and pushes and pops around its traps.

// The handler in force now.
XErrorHandler currentErrorHandler();

// Makes a request on the display that fails with BadWindow (MapWindow on a
// window just destroyed) and waits for its answer.
void provokeBadWindow(Display* display);

// An error on GDK's display raised while the handler in force is whatever
// was in force before a GDK trap was pushed, with the trap's handler behind
// it: true when the trap got the error, that is when the handler in force
// passes errors of the host's display on to the handler it replaced.
bool hostErrorReachesGdkTrap();

// Another component of the process chaining its own handler over whatever
// is in force (as a second plug-in or a toolkit would), with a display of its
// own. Destroying it puts back the handler it replaced.
class ChainedHandler
{
  public:
    ChainedHandler();
    ~ChainedHandler();

    ChainedHandler(const ChainedHandler&) = delete;
    ChainedHandler& operator=(const ChainedHandler&) = delete;

    bool valid() const noexcept { return probe != nullptr; }

    // An error on its own display, with a GDK trap behind the chain: true when
    // this handler saw it and passed it down the chain to the trap.
    bool errorPassesThroughChain();

  private:
    static int handle(Display* display, XErrorEvent* event);

    Display* probe = nullptr;
};

} // namespace vemo::gtkhost
