/*
 * Runs one editor session and logs to a file what the host sees. After the editor opens, key-press
 * and delete handlers are connected to every GTK top-level window. A loop then iterates the GLib
 * main context and polls each parameter's normalized value after every iteration. It ends when the
 * window manager closes the window or the time limit passes. The editor is then taken down in the
 * order hide, remove, release, destroy, before the instance goes out of scope.
 */
#include "KeyWitness.h"

#include "EditorWindow.h"
#include "Instance.h"
#include "Module.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vemo::gtkhost
{
namespace
{

using Clock = std::chrono::steady_clock;

struct Witness
{
    // Opened for appending, and flushed after each line, so a reader watching the file sees every
    // entry as soon as it is written.
    std::ofstream log;
    bool closed = false;

    void line(const std::string& text)
    {
        log << text << '\n';
        log.flush();
    }
};

std::string modifiers(guint state)
{
    std::string text;
    if ((state & GDK_CONTROL_MASK) != 0)
        text += "ctrl+";
    if ((state & GDK_SHIFT_MASK) != 0)
        text += "shift+";
    if ((state & GDK_MOD1_MASK) != 0)
        text += "alt+";
    // Drops the trailing '+'. With Control and Shift held the text is "ctrl+shift", and with no
    // modifier it is "-".
    return text.empty() ? "-" : text.substr(0, text.size() - 1);
}

// Where Ardour's plug-in window hands the key to its shortcuts.
gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    // Lowered so that Shift+A is logged as "a shift".
    const auto* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    static_cast<Witness*>(data)->line(std::string("key ") + (name != nullptr ? name : "?") + " " +
                                      modifiers(event->state));
    // Returning TRUE stops the event here, as a shortcut handler that consumes the key would.
    return TRUE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<Witness*>(data)->closed = true;
    // Returning TRUE keeps GTK from destroying the window, so the loop sees closed and takes the
    // editor down itself.
    return TRUE;
}

} // namespace

int runKeyWitness(const KeyWitnessOptions& options, GlibRunLoop& loop, HostContext& host)
{
    Witness witness;
    witness.log.open(options.keyLog, std::ios::app);
    if (!witness.log)
        throw std::runtime_error("cannot write " + options.keyLog);

    Module module(options.bundle, host.unknown());
    {
        Instance instance(module, host);
        auto& controller = instance.controller();
        EditorWindow editor(controller, loop);
        editor.open();

        // The editor's window is the host's only top-level window.
        auto* toplevels = gtk_window_list_toplevels();
        for (auto* item = toplevels; item != nullptr; item = item->next)
        {
            // The witness is declared before the editor and lives past its block, so this pointer
            // stays valid for as long as the window exists.
            g_signal_connect(item->data, "key-press-event", G_CALLBACK(onKeyPress), &witness);
            g_signal_connect(item->data, "delete-event", G_CALLBACK(onDelete), &witness);
        }
        g_list_free(toplevels);
        editor.present();
        witness.line("open");

        // -1 marks a value not yet read, since normalized values lie in 0..1. Each parameter's
        // first reading therefore sets a baseline without writing a line.
        std::vector<double> values(static_cast<size_t>(controller.getParameterCount()), -1.0);
        // The blocking iteration wakes at least every 20 ms, so the deadline and parameter changes
        // are checked even when no events arrive.
        const auto waker = g_timeout_add(
            20, [](gpointer) -> gboolean { return TRUE; }, nullptr);
        const auto end = Clock::now() + std::chrono::seconds(options.seconds);
        while (!witness.closed && Clock::now() < end)
        {
            g_main_context_iteration(nullptr, TRUE);
            for (size_t i = 0; i < values.size(); ++i)
            {
                Steinberg::Vst::ParameterInfo info{};
                // An index whose info cannot be read keeps its stored value.
                if (controller.getParameterInfo(static_cast<Steinberg::int32>(i), info) !=
                    Steinberg::kResultOk)
                    continue;
                const auto value = controller.getParamNormalized(info.id);
                if (values[i] >= 0.0 && value != values[i])
                    witness.line("param " + std::to_string(i) + " " + std::to_string(value));
                values[i] = value;
            }
        }
        g_source_remove(waker);
        if (!witness.closed)
            throw std::runtime_error("the window was not closed within " + std::to_string(options.seconds) +
                                     " s");
        editor.hide();
        editor.removeView();
        editor.releaseView();
        editor.destroyWindow();
    }
    // Written after the block, so it follows the destruction of the editor and the instance.
    witness.line("closed");
    return 0;
}

} // namespace vemo::gtkhost
