#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vemo
{

// Keys the page does not use, handed on to the host's window.
//
// On Linux the page's web engine runs in a helper process whose window is
// embedded in the plug-in's, and it holds the X input focus while the page is
// being used: every key goes to the web engine, none to the host, so the
// host's shortcuts (the space bar, Ctrl+Q) are dead while the plug-in's window
// is focused. The page tells the editor which keys it left alone, and they are
// sent on as key events to the host's top-level window, where a host looks
// for its shortcuts. The events travel on a connection of their own through
// XCB, whose errors come back with the request instead of reaching the
// process-wide X error handler (a GTK host ends the process on errors it does
// not expect).
class HostKeys
{
  public:
    // The modifier bits the page sends with a key.
    static constexpr int shift = 1;
    static constexpr int ctrl = 2;
    static constexpr int alt = 4;
    static constexpr int meta = 8;

    HostKeys();
    ~HostKeys();

    HostKeys(const HostKeys&) = delete;
    HostKeys& operator=(const HostKeys&) = delete;

    // Sends one press or release of the key a page's KeyboardEvent.code names
    // to the top-level window that holds the given window (the editor's own,
    // a native window handle). False when nothing was sent: an unknown code,
    // no display, no host window (a window of its own, as the standalone app's
    // is, gets nothing back).
    bool send(void* editorWindow, bool press, const juce::String& code, int modifiers);

    // Whether the keyboard focus is on the host's own window that holds the
    // editor's, outside the editor. Some window managers (openbox) focus the
    // host's window on every click, also on clicks into the page, and when
    // the host answers after the page took the focus, the page loses it just
    // after the click. Elsewhere (another application, another window of
    // the host's) false: the focus went where the user sent it.
    bool focusIsWithHost(void* editorWindow);

    // The X key code of a KeyboardEvent.code: the key's place on the keyboard
    // as the kernel numbers it (which the web engine's codes come from) plus
    // 8, as every X server on Linux numbers them; 0 for codes not listed.
    static int keyCode(const juce::String& code);
    // The X modifier mask of the page's modifier bits.
    static int modifierMask(int modifiers);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace vemo
