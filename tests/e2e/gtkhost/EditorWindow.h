#pragma once

#include "GlibRunLoop.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <gtk/gtk.h>

#include <X11/Xlib.h>

namespace vemo::gtkhost
{

// The plug-in's editor in a GTK 2 window, embedded the way Ardour embeds a
// VST3 view: the view's "editor" is attached to a GtkSocket's X window, the
// host is its IPlugFrame (which also hands out the run loop), and the host
// sizes the socket to what the view asks for. Each step of closing is its own
// call so that callers can take them in any order; the destructor takes
// whatever is left (removed, release, destroy).
class EditorWindow final : public Steinberg::IPlugFrame
{
  public:
    EditorWindow(Steinberg::Vst::IEditController& controller, GlibRunLoop& loop);
    ~EditorWindow();

    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // Creates the view and the window and attaches the view; throws
    // std::runtime_error when the plug-in refuses.
    void open();

    // Unmaps the window, as a window manager's close button makes a host do.
    void hide();
    void destroyWindow();
    void destroySocket();
    void removeView();
    void releaseView();

    // Asks the window manager to raise and focus the window.
    void present();

    bool hasWindow() const noexcept { return window != nullptr; }
    bool hasView() const noexcept { return view != nullptr; }
    bool isAttached() const noexcept { return attached; }

    // The window's top-left corner and size on the screen; false when there
    // is no window.
    bool screenArea(int& x, int& y, int& width, int& height) const;
    // The plug-in's own X window inside the socket, or 0.
    ::Window pluginWindow() const;
    // Its size as the X server has it; false when it is gone.
    bool pluginWindowSize(int& width, int& height) const;
    // What the view reports; false when it reports nothing.
    bool viewSize(int& width, int& height) const;
    // A host-side resize towards the given size, as the view constrains it;
    // the size asked for goes into width and height.
    bool resize(int& width, int& height);

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* resized,
                                             Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

  private:
    static void onWindowDestroyed(GtkWidget* widget, gpointer self);
    static void onSocketDestroyed(GtkWidget* widget, gpointer self);

    Steinberg::Vst::IEditController& controller;
    GlibRunLoop& runLoop;
    Steinberg::IPlugView* view = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* socket = nullptr;
    ::Window socketId = 0;
    bool attached = false;
};

} // namespace vemo::gtkhost
