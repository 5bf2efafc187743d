#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

namespace vemo::gtkhost
{

// A VST3 bundle's library loaded as a host loads it: dlopen, ModuleEntry,
// GetPluginFactory, the factory's host context; ModuleExit and dlclose when
// destroyed. Throws std::runtime_error when the bundle cannot be loaded.
class Module
{
  public:
    Module(const std::string& bundle, Steinberg::FUnknown* hostContext);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Steinberg::IPluginFactory& factory() const noexcept { return *pluginFactory; }
    // The class id of the bundle's audio effect.
    const Steinberg::TUID& effectClass() const noexcept { return effect; }

  private:
    void* library = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
    Steinberg::TUID effect{};
};

} // namespace vemo::gtkhost
