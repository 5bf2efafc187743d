/*
 * Answers what the plug-in asks of its host: the application name, object creation (which is
 * refused), and interface lookups. Lookups return this object for the application and for the
 * component handler, and pass run-loop requests on to the shared GlibRunLoop.
 */
#include "HostContext.h"

namespace vemo::gtkhost
{

using namespace Steinberg;

tresult PLUGIN_API HostContext::getName(Vst::String128 name)
{
    const char text[] = "Ambrel GTK 2 test host";
    static_assert(sizeof(text) < 128);
    // The terminating null is copied too, with each char widened to a TChar; the static_assert
    // keeps the text within String128.
    for (size_t i = 0; i < sizeof(text); ++i)
        name[i] = static_cast<Vst::TChar>(text[i]);
    return kResultOk;
}

tresult PLUGIN_API HostContext::createInstance(TUID, TUID, void** object)
{
    // The components are connected directly, so no host messages are needed.
    *object = nullptr;
    return kNotImplemented;
}

tresult PLUGIN_API HostContext::queryInterface(const TUID wanted, void** object)
{
    if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) ||
        FUnknownPrivate::iidEqual(wanted, Vst::IHostApplication::iid))
    {
        *object = static_cast<Vst::IHostApplication*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(wanted, Vst::IComponentHandler::iid))
    {
        *object = static_cast<Vst::IComponentHandler*>(this);
        return kResultOk;
    }
    // Passing this on means a plug-in that asks the host application for IRunLoop gets the same
    // loop as it gets through the factory's host context.
    if (FUnknownPrivate::iidEqual(wanted, Linux::IRunLoop::iid))
        return runLoop.queryInterface(wanted, object);
    *object = nullptr;
    return kNoInterface;
}

} // namespace vemo::gtkhost
