/*
 * Maps the page's KeyboardEvent.code names to X key codes and modifier masks, and on Linux or BSD
 * sends key events to the host's top-level window over an XCB connection of its own. The
 * connection opens on the first call to send or focusIsWithHost, is kept, and is replaced when it
 * has gone into an error state. Both calls first walk up the window tree from the editor's window
 * to the host's top level: send posts the event there, focusIsWithHost checks whether the input
 * focus lies inside it but outside the editor. On other platforms both calls return false.
 */
#include "editor/HostKeys.h"

#include <cstdlib>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
#include <xcb/xcb.h>
#endif

namespace vemo
{
namespace
{

// KeyboardEvent.code to the kernel's key number (linux/input-event-codes.h).
constexpr std::pair<const char*, int> kernelKeys[]{
    {"Escape", 1},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"Digit0", 11},
    {"Minus", 12},
    {"Equal", 13},
    {"Backspace", 14},
    {"Tab", 15},
    {"KeyQ", 16},
    {"KeyW", 17},
    {"KeyE", 18},
    {"KeyR", 19},
    {"KeyT", 20},
    {"KeyY", 21},
    {"KeyU", 22},
    {"KeyI", 23},
    {"KeyO", 24},
    {"KeyP", 25},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Enter", 28},
    {"ControlLeft", 29},
    {"KeyA", 30},
    {"KeyS", 31},
    {"KeyD", 32},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"ShiftLeft", 42},
    {"Backslash", 43},
    {"KeyZ", 44},
    {"KeyX", 45},
    {"KeyC", 46},
    {"KeyV", 47},
    {"KeyB", 48},
    {"KeyN", 49},
    {"KeyM", 50},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"ShiftRight", 54},
    {"NumpadMultiply", 55},
    {"AltLeft", 56},
    {"Space", 57},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"NumLock", 69},
    {"ScrollLock", 70},
    {"Numpad7", 71},
    {"Numpad8", 72},
    {"Numpad9", 73},
    {"NumpadSubtract", 74},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"Numpad6", 77},
    {"NumpadAdd", 78},
    {"Numpad1", 79},
    {"Numpad2", 80},
    {"Numpad3", 81},
    {"Numpad0", 82},
    {"NumpadDecimal", 83},
    {"IntlBackslash", 86},
    {"F11", 87},
    {"F12", 88},
    {"IntlRo", 89},
    {"NumpadEnter", 96},
    {"ControlRight", 97},
    {"NumpadDivide", 98},
    {"PrintScreen", 99},
    {"AltRight", 100},
    {"Home", 102},
    {"ArrowUp", 103},
    {"PageUp", 104},
    {"ArrowLeft", 105},
    {"ArrowRight", 106},
    {"End", 107},
    {"ArrowDown", 108},
    {"PageDown", 109},
    {"Insert", 110},
    {"Delete", 111},
    {"NumpadEqual", 117},
    {"Pause", 119},
    {"NumpadComma", 121},
    {"IntlYen", 124},
    {"MetaLeft", 125},
    {"MetaRight", 126},
    {"ContextMenu", 127},
    {"F13", 183},
    {"F14", 184},
    {"F15", 185},
    {"F16", 186},
    {"F17", 187},
    {"F18", 188},
    {"F19", 189},
    {"F20", 190},
    {"F21", 191},
    {"F22", 192},
    {"F23", 193},
    {"F24", 194},
};

// X numbers each key 8 above the kernel, so "KeyA" (kernel 30) becomes X key code 38.
constexpr int xKeyCodeOffset = 8;

// X's modifier masks: Shift, Control, Mod1 (Alt), Mod4 (Super).
constexpr int shiftMask = 1 << 0;
constexpr int controlMask = 1 << 2;
constexpr int mod1Mask = 1 << 3;
constexpr int mod4Mask = 1 << 6;

} // namespace

int HostKeys::keyCode(const juce::String& code)
{
    // A linear, case-sensitive scan that stops at the first match; kernel numbers start at 1, so 0
    // cannot be mistaken for a listed key.
    for (const auto& [name, number] : kernelKeys)
        if (code == name)
            return number + xKeyCodeOffset;
    return 0;
}

int HostKeys::modifierMask(int modifiers)
{
    // Each page bit maps to its X bit on its own, e.g. shift|ctrl (3) gives 1|4 = 5; bits above
    // meta are dropped.
    return ((modifiers & shift) != 0 ? shiftMask : 0) | ((modifiers & ctrl) != 0 ? controlMask : 0) |
           ((modifiers & alt) != 0 ? mod1Mask : 0) | ((modifiers & meta) != 0 ? mod4Mask : 0);
}

#if JUCE_LINUX || JUCE_BSD

// Defined here, where the XCB types are known, so the header only declares it.
struct HostKeys::Connection
{
    xcb_connection_t* xcb = nullptr;
    xcb_atom_t wmState = XCB_NONE;

    Connection()
    {
        // A null display name connects to the display in DISPLAY; XCB returns a connection object
        // even on failure, with its error flag set, which usable() tests.
        xcb = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(xcb) != 0)
            return;
        static constexpr char name[] = "WM_STATE";
        // With only_if_exists set, the atom is not created: when no client has interned WM_STATE
        // the reply carries XCB_NONE and isTopLevel marks nothing.
        if (auto* reply =
                xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 1, sizeof(name) - 1, name), nullptr))
        {
            wmState = reply->atom;
            // XCB replies are allocated with malloc and belong to the caller.
            std::free(reply);
        }
    }

    ~Connection()
    {
        // Also disconnects a connection in its error state, which still has to be freed.
        if (xcb != nullptr)
            xcb_disconnect(xcb);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool usable() const { return xcb != nullptr && xcb_connection_has_error(xcb) == 0; }

    // A window manager marks the application's top-level windows with
    // WM_STATE (its own frames around them have none).
    bool isTopLevel(xcb_window_t window) const
    {
        if (wmState == XCB_NONE)
            return false;
        // A length of 0 fetches no data; the reply's type is XCB_NONE exactly when the window has
        // no such property.
        auto* reply = xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 0, window, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
        const bool marked = reply != nullptr && reply->type != XCB_NONE;
        std::free(reply);
        return marked;
    }

    // Whether a window lies inside another (or is it).
    bool isInside(xcb_window_t window, xcb_window_t ancestor) const
    {
        // The 64-level cap bounds the walk on any tree; the walk stops before the root, so the
        // root is never compared.
        for (int depth = 0; depth < 64 && window != XCB_NONE; ++depth)
        {
            if (window == ancestor)
                return true;
            auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
            // A window that no longer exists gives no reply and counts as outside.
            if (tree == nullptr)
                return false;
            window = tree->parent == tree->root ? XCB_NONE : tree->parent;
            std::free(tree);
        }
        return false;
    }

    // The application's top-level window above the given one: the first
    // marked one, or, with no window manager, the last before the root.
    // XCB_NONE when a window on the way is gone.
    std::pair<xcb_window_t, xcb_window_t> topLevelAndRoot(xcb_window_t window) const
    {
        for (int depth = 0; depth < 64; ++depth)
        {
            auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr);
            if (tree == nullptr)
                return {XCB_NONE, XCB_NONE};
            const auto parent = tree->parent;
            const auto root = tree->root;
            std::free(tree);
            // Stops at the first WM_STATE window, else at a direct child of the root, so a window
            // with no manager still yields its outermost ancestor.
            if (isTopLevel(window) || parent == root || parent == XCB_NONE)
                return {window, root};
            window = parent;
        }
        return {XCB_NONE, XCB_NONE};
    }
};

// Out of line because the unique_ptr needs the complete Connection to delete it.
HostKeys::HostKeys() = default;
HostKeys::~HostKeys() = default;

bool HostKeys::send(void* editorWindow, bool press, const juce::String& code, int modifiers)
{
    const auto keycode = keyCode(code);
    // The native handle of an X window is its window ID held in the pointer value.
    const auto own = static_cast<xcb_window_t>(reinterpret_cast<juce::pointer_sized_uint>(editorWindow));
    if (keycode == 0 || own == XCB_NONE)
        return false;
    // A dropped X connection stays in error, so a fresh one is made on the next call instead of
    // failing forever.
    if (connection == nullptr || !connection->usable())
        connection = std::make_unique<Connection>();
    if (!connection->usable())
        return false;

    const auto [window, root] = connection->topLevelAndRoot(own);
    // The editor's window is the top level itself (the standalone app): the
    // key is already where it would go.
    if (window == XCB_NONE || window == own)
        return false;

    xcb_key_press_event_t event{};
    event.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = static_cast<xcb_keycode_t>(keycode);
    event.time = XCB_CURRENT_TIME;
    event.root = root;
    // The event is addressed to the top level itself with no child, as if the key were typed into
    // the host's window.
    event.event = window;
    event.child = XCB_NONE;
    event.same_screen = 1;
    event.state = static_cast<uint16_t>(modifierMask(modifiers));
    static_assert(sizeof(event) == 32, "X events are 32 bytes");
    const auto cookie = xcb_send_event_checked(connection->xcb, 0, window,
                                               press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                                               reinterpret_cast<const char*>(&event));
    // Waits for the server's answer, so true means the server accepted the event, not that the
    // host used it.
    auto* error = xcb_request_check(connection->xcb, cookie);
    const bool sent = error == nullptr;
    std::free(error);
    return sent;
}

bool HostKeys::focusIsWithHost(void* editorWindow)
{
    const auto own = static_cast<xcb_window_t>(reinterpret_cast<juce::pointer_sized_uint>(editorWindow));
    if (own == XCB_NONE)
        return false;
    if (connection == nullptr || !connection->usable())
        connection = std::make_unique<Connection>();
    if (!connection->usable())
        return false;

    auto* focus = xcb_get_input_focus_reply(connection->xcb, xcb_get_input_focus(connection->xcb), nullptr);
    if (focus == nullptr)
        return false;
    const auto focused = focus->focus;
    std::free(focus);
    const auto window = connection->topLevelAndRoot(own).first;
    // Example: focus on a host toolbar inside the host's top level but outside the editor gives
    // true; focus on the web engine's window embedded in the editor gives false.
    return window != XCB_NONE && window != own && connection->isInside(focused, window) &&
           !connection->isInside(focused, own);
}

#else

// Empty so the unique_ptr member still compiles where there is no X.
struct HostKeys::Connection
{
};

HostKeys::HostKeys() = default;
HostKeys::~HostKeys() = default;

// Elsewhere the host asks the plug-in's view for keys first and keeps the
// ones it declines.
bool HostKeys::send(void*, bool, const juce::String&, int)
{
    return false;
}

bool HostKeys::focusIsWithHost(void*)
{
    return false;
}

#endif

} // namespace vemo
