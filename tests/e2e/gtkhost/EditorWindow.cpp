/*
 * Embeds a VST3 plug-in's editor view in a GTK top-level window through a GtkSocket, with this
 * object serving as the view's IPlugFrame. open() creates the view, makes this its frame, builds
 * the window and socket, and attaches the view by the socket's X window id. The destructor undoes
 * those steps in reverse order. GTK's destroy signals clear the window, socket and socketId
 * fields, so each method checks them before use. X queries on the plug-in's child window run
 * inside GDK error traps, so an X error shows up as a failed result.
 */
#include "EditorWindow.h"

#include <gdk/gdkx.h>

#include <stdexcept>

namespace vemo::gtkhost
{

using namespace Steinberg;

EditorWindow::EditorWindow(Vst::IEditController& editController, GlibRunLoop& loop)
    : controller(editController)
    , runLoop(loop)
{
}

EditorWindow::~EditorWindow()
{
    // The order matters: the view is told it was removed while its X parent still exists, then
    // released, and only then is the window destroyed.
    removeView();
    releaseView();
    destroyWindow();
}

void EditorWindow::open()
{
    view = controller.createView(Vst::ViewType::kEditor);
    if (view == nullptr)
        throw std::runtime_error("the controller made no editor view");
    if (view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
        throw std::runtime_error("the view cannot be embedded in an X window");
    // The frame is set before attaching, so resize requests the view makes while attaching reach
    // resizeView.
    view->setFrame(this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Ambrel");
    g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroyed), this);
    socket = gtk_socket_new();
    g_signal_connect(socket, "destroy", G_CALLBACK(onSocketDestroyed), this);
    gtk_container_add(GTK_CONTAINER(window), socket);

    int width = 0, height = 0;
    // The size is requested before showing and again after attaching, because the view may report
    // a different size once it is attached.
    if (viewSize(width, height))
        gtk_widget_set_size_request(socket, width, height);
    gtk_widget_show_all(window);
    socketId = static_cast<::Window>(gtk_socket_get_id(GTK_SOCKET(socket)));

    // For the X11 embed platform type, the parent is the socket's X window id passed as the
    // pointer value.
    if (view->attached(reinterpret_cast<void*>(socketId), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        throw std::runtime_error("the view refused to attach");
    attached = true;
    if (viewSize(width, height))
        gtk_widget_set_size_request(socket, width, height);
}

void EditorWindow::hide()
{
    if (window != nullptr)
        gtk_widget_hide(window);
}

void EditorWindow::destroyWindow()
{
    if (window != nullptr)
        gtk_widget_destroy(window); // clears window and socket through the signals
}

void EditorWindow::destroySocket()
{
    if (socket != nullptr)
        gtk_widget_destroy(socket);
}

void EditorWindow::removeView()
{
    // removed() is called only after a successful attach, and the flag keeps it from being called
    // twice.
    if (view == nullptr || !attached)
        return;
    view->removed();
    attached = false;
}

void EditorWindow::releaseView()
{
    if (view == nullptr)
        return;
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    attached = false;
}

void EditorWindow::present()
{
    if (window != nullptr)
        gtk_window_present(GTK_WINDOW(window));
}

void EditorWindow::onWindowDestroyed(GtkWidget*, gpointer self)
{
    static_cast<EditorWindow*>(self)->window = nullptr;
}

void EditorWindow::onSocketDestroyed(GtkWidget*, gpointer self)
{
    auto& editor = *static_cast<EditorWindow*>(self);
    editor.socket = nullptr;
    editor.socketId = 0;
}

bool EditorWindow::screenArea(int& x, int& y, int& width, int& height) const
{
    // A window that has not been realized has no GdkWindow, so it has no screen area yet.
    if (window == nullptr || gtk_widget_get_window(window) == nullptr)
        return false;
    gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(window, &allocation);
    width = allocation.width;
    height = allocation.height;
    return true;
}

::Window EditorWindow::pluginWindow() const
{
    // socketId is 0 before open() and after the socket's destroy signal.
    if (socketId == 0)
        return 0;
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    gdk_error_trap_push();
    if (XQueryTree(display, socketId, &root, &parent, &children, &count) != 0 && count > 0)
        found = children[count - 1];
    if (children != nullptr)
        XFree(children);
    // Flushing makes any X error from the query arrive before the trap is popped.
    gdk_flush();
    gdk_error_trap_pop();
    return found;
}

bool EditorWindow::pluginWindowSize(int& width, int& height) const
{
    const auto child = pluginWindow();
    if (child == 0)
        return false;
    auto* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    gdk_error_trap_push();
    const auto ok = XGetGeometry(display, child, &root, &x, &y, &w, &h, &border, &depth) != 0;
    gdk_flush();
    // The call fails if XGetGeometry returns zero or if the trap caught an X error.
    const auto failed = gdk_error_trap_pop() != 0;
    if (!ok || failed)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool EditorWindow::viewSize(int& width, int& height) const
{
    ViewRect rect;
    if (view == nullptr || view->getSize(&rect) != kResultTrue)
        return false;
    width = rect.getWidth();
    height = rect.getHeight();
    // A zero or negative size counts as no size, so callers leave the size request unchanged.
    return width > 0 && height > 0;
}

bool EditorWindow::resize(int& width, int& height)
{
    if (view == nullptr || socket == nullptr || view->canResize() != kResultTrue)
        return false;
    ViewRect rect(0, 0, width, height);
    // The view may adjust the requested rectangle; the adjusted width and height are written back
    // so the caller learns the size actually used.
    view->checkSizeConstraint(&rect);
    width = rect.getWidth();
    height = rect.getHeight();
    gtk_widget_set_size_request(socket, width, height);
    gtk_window_resize(GTK_WINDOW(window), width, height);
    return view->onSize(&rect) == kResultTrue;
}

tresult PLUGIN_API EditorWindow::resizeView(IPlugView* resized, ViewRect* newSize)
{
    // Only the view this frame holds may resize through it.
    if (resized == nullptr || newSize == nullptr || resized != view)
        return kInvalidArgument;
    if (socket != nullptr)
        gtk_widget_set_size_request(socket, newSize->getWidth(), newSize->getHeight());
    if (window != nullptr)
        gtk_window_resize(GTK_WINDOW(window), newSize->getWidth(), newSize->getHeight());
    return resized->onSize(newSize);
}

tresult PLUGIN_API EditorWindow::queryInterface(const TUID wanted, void** object)
{
    if (FUnknownPrivate::iidEqual(wanted, IPlugFrame::iid) ||
        FUnknownPrivate::iidEqual(wanted, FUnknown::iid))
    {
        *object = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // As Ardour does: the frame also hands out the host's run loop.
    if (FUnknownPrivate::iidEqual(wanted, Linux::IRunLoop::iid))
        return runLoop.queryInterface(wanted, object);
    *object = nullptr;
    // The out pointer is cleared for every interface this frame does not provide.
    return kNoInterface;
}

} // namespace vemo::gtkhost
