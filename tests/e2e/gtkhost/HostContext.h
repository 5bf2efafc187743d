#pragma once

#include "GlibRunLoop.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>

namespace vemo::gtkhost
{

// What the plug-in sees of the host outside its window: the application
// (name, and the run loop, which the framework takes from the factory's host
// context) and the component handler its controller reports edits to. Lives
// as long as the process; handed out without reference counting.
class HostContext final
    : public Steinberg::Vst::IHostApplication
    , public Steinberg::Vst::IComponentHandler
{
  public:
    explicit HostContext(GlibRunLoop& loop)
        : runLoop(loop)
    {
    }

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid,
                                                 void** object) override;

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override
    {
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID wanted, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::FUnknown* unknown() { return static_cast<Steinberg::Vst::IHostApplication*>(this); }

  private:
    GlibRunLoop& runLoop;
};

} // namespace vemo::gtkhost
