/*
 * Tests whether X error handlers in the process pass errors on to GDK's error traps. A request
 * that must fail with BadWindow is sent either on GDK's own display or on a second display whose
 * handler is chained in. The code that the trap pops, together with the count kept by the chained
 * handler, shows whether the error reached the trap. The static handler and the ChainedHandler
 * object share the three variables below, so they serve one ChainedHandler at a time.
 */
#include "ErrorChain.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vemo::gtkhost
{

namespace
{

XErrorHandler replacedByChain = nullptr;
Display* chainProbe = nullptr;
int chainSawErrors = 0;

} // namespace

XErrorHandler currentErrorHandler()
{
    // Xlib has no getter for the handler, but setting one returns the old one, so the handler is
    // swapped out and put straight back.
    const auto current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    return current;
}

void provokeBadWindow(Display* display)
{
    const auto window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, window);
    XMapWindow(display, window);
    XSync(display, False);
}

bool hostErrorReachesGdkTrap()
{
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Flushes and handles earlier requests first, so that an error already pending is not counted
    // by the trap.
    XSync(display, False);
    const auto inForce = currentErrorHandler();
    gdk_error_trap_push();
    // The handler from before the trap is put back in force, so the trap's handler is reached only
    // when that handler chains to it.
    const auto trapHandler = XSetErrorHandler(inForce);
    provokeBadWindow(display);
    // Restored before the pop, so the pop finds its own handler in force.
    XSetErrorHandler(trapHandler);
    return gdk_error_trap_pop() == BadWindow;
}

ChainedHandler::ChainedHandler()
{
    probe = XOpenDisplay(nullptr);
    if (probe == nullptr)
        return;
    chainProbe = probe;
    chainSawErrors = 0;
    replacedByChain = XSetErrorHandler(handle);
}

ChainedHandler::~ChainedHandler()
{
    if (probe == nullptr)
        return;
    XSetErrorHandler(replacedByChain);
    replacedByChain = nullptr;
    chainProbe = nullptr;
    XCloseDisplay(probe);
}

int ChainedHandler::handle(Display* display, XErrorEvent* event)
{
    if (display == chainProbe)
        ++chainSawErrors;
    return replacedByChain != nullptr ? replacedByChain(display, event) : 0;
}

bool ChainedHandler::errorPassesThroughChain()
{
    if (probe == nullptr)
        return false;
    gdk_error_trap_push();
    const auto trapHandler = XSetErrorHandler(handle);
    chainSawErrors = 0;
    provokeBadWindow(probe);
    XSetErrorHandler(trapHandler);
    const auto code = gdk_error_trap_pop();
    // Both checks must hold: exactly one error seen by this handler, and that same error handed on
    // to the trap.
    return chainSawErrors == 1 && code == BadWindow;
}

} // namespace vemo::gtkhost
