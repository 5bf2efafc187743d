#pragma once

#include "HostContext.h"
#include "Module.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

namespace vemo::gtkhost
{

// One plug-in instance: its component and edit controller, initialised with
// the host context and connected to each other directly. Torn down in the
// reverse order when destroyed. Throws std::runtime_error on failure.
class Instance
{
  public:
    Instance(const Module& module, HostContext& host);
    ~Instance();

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Steinberg::Vst::IEditController& controller() const noexcept { return *editController; }

  private:
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* editController = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool separateController = false;
};

} // namespace vemo::gtkhost
