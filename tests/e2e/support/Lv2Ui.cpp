/*
 * Opens the plug-in's own UI from the library an Lv2Instance already loaded. It takes the first UI
 * descriptor, creates a 1000×800 X window as the parent and instantiates the UI with instance
 * access, that parent and the instance's URID map. Each single-float write the UI makes comes back
 * through a callback into `written`. idle() and portEvent() then drive the UI. A failure is kept
 * in `failure`, and the destructor undoes only what was made.
 */
#include "Lv2Ui.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cstring>

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>

namespace vemo::e2e
{

struct Lv2Ui::Native
{
    Display* display = nullptr;
    ::Window window = 0;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

Lv2Ui::Lv2Ui(Lv2Instance& plugin, const juce::File& bundle, const std::string& displayName)
    : native(std::make_unique<Native>())
{
    if (!plugin.problem().empty())
    {
        failure = "no plug-in instance: " + plugin.problem();
        return;
    }
    const auto entry =
        reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(plugin.libraryHandle(), "lv2ui_descriptor"));
    // Only descriptor 0 is used; later UIs in the library are never looked at.
    native->descriptor = entry != nullptr ? entry(0) : nullptr;
    native->display = XOpenDisplay(displayName.c_str());
    if (native->descriptor == nullptr || native->display == nullptr)
    {
        failure = native->descriptor == nullptr ? "the library has no LV2 UI"
                                                : "cannot open display " + displayName;
        return;
    }
    native->window =
        XCreateSimpleWindow(native->display, DefaultRootWindow(native->display), 0, 0, 1000, 800, 0, 0, 0);
    XMapWindow(native->display, native->window);
    // XSync makes sure the server has created and mapped the window before the UI embeds itself in
    // it.
    XSync(native->display, False);

    // These features live on the stack, only until the constructor returns.
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, plugin.instanceHandle()};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(native->window)};
    const LV2_Feature map{LV2_URID__map, plugin.uridMap()};
    const LV2_Feature* features[] = {&instanceAccess, &parent, &map, nullptr};
    const LV2UI_Write_Function write =
        [](LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        // Only format-0 writes of exactly one float are recorded; anything else is dropped.
        if (format != 0 || size != sizeof(float))
            return;
        Write w;
        w.port = port;
        std::memcpy(&w.value, buffer, sizeof(float));
        // The controller is the `this` passed to instantiate. Copying is deleted, so the pointer
        // stays valid.
        static_cast<Lv2Ui*>(const_cast<void*>(controller))->written.push_back(w);
    };
    LV2UI_Widget widget = nullptr;
    native->handle = native->descriptor->instantiate(
        native->descriptor, "", bundle.getFullPathName().toRawUTF8(), write, this, &widget, features);
    if (native->handle == nullptr)
    {
        failure = "the plug-in's UI refused to instantiate";
        return;
    }
    if (native->descriptor->extension_data != nullptr)
        native->idle = static_cast<const LV2UI_Idle_Interface*>(
            native->descriptor->extension_data(LV2_UI__idleInterface));
    // The UI stays instantiated even without an idle interface, and the destructor cleans it up.
    if (native->idle == nullptr)
        failure = "the plug-in's UI has no idle interface";
}

Lv2Ui::~Lv2Ui()
{
    // The UI is cleaned up before its parent window is destroyed and the display closed.
    if (native->handle != nullptr)
        native->descriptor->cleanup(native->handle);
    if (native->display != nullptr)
    {
        if (native->window != 0)
            XDestroyWindow(native->display, native->window);
        XCloseDisplay(native->display);
    }
}

void Lv2Ui::idle()
{
    if (native->idle != nullptr)
        native->idle->idle(native->handle);
}

void Lv2Ui::portEvent(uint32_t port, float value)
{
    if (native->handle != nullptr && native->descriptor->port_event != nullptr)
        native->descriptor->port_event(native->handle, port, sizeof(float), 0, &value);
}

} // namespace vemo::e2e
