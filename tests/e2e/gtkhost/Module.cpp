/*
 * Loads a bundle's Linux shared library and keeps it loaded for the Module's lifetime. The library
 * path is built from the bundle path, and ModuleEntry is called with the dlopen handle. The
 * factory is then fetched and given the host context when it offers IPluginFactory3, and the first
 * class in the audio effect category is recorded. The destructor releases the factory before
 * calling ModuleExit and dlclose.
 */
#include "Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace vemo::gtkhost
{

using namespace Steinberg;

namespace
{

using EntryFunction = bool (*)(void*);
using ExitFunction = bool (*)();
using FactoryFunction = IPluginFactory* (*)();

std::string libraryOf(const std::string& bundle)
{
    const std::filesystem::path path(bundle);
    // For "/x/Foo.vst3" the name is "Foo", which gives "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
    const auto name = path.filename().replace_extension("").string();
    return (path / "Contents" / "x86_64-linux" / (name + ".so")).string();
}

} // namespace

Module::Module(const std::string& bundle, FUnknown* hostContext)
{
    const auto file = libraryOf(bundle);
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // plug-in's symbols out of the global namespace.
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error("cannot load " + file + ": " + dlerror());

    auto entry = reinterpret_cast<EntryFunction>(dlsym(library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction>(dlsym(library, "GetPluginFactory"));
    // ModuleEntry is called only once both symbols are found, and its returning false also counts
    // as not a module.
    if (entry == nullptr || getFactory == nullptr || !entry(library))
    {
        dlclose(library);
        throw std::runtime_error(file + " is not a VST3 module");
    }
    pluginFactory = getFactory();
    if (pluginFactory == nullptr)
        throw std::runtime_error(file + " gives no factory");

    // As Ardour does: the run loop reaches the plug-in through the factory's
    // host context before any instance exists.
    IPluginFactory3* factory3 = nullptr;
    if (pluginFactory->queryInterface(IPluginFactory3::iid, reinterpret_cast<void**>(&factory3)) ==
            kResultOk &&
        factory3 != nullptr)
    {
        factory3->setHostContext(hostContext);
        // The reference that queryInterface added is dropped as soon as the context is set.
        factory3->release();
    }

    bool found = false;
    // The loop stops at the first audio effect class, so later ones are ignored.
    for (int32 i = 0; i < pluginFactory->countClasses() && !found; ++i)
    {
        PClassInfo info{};
        if (pluginFactory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy(effect, info.cid, sizeof(TUID));
            found = true;
        }
    }
    if (!found)
        throw std::runtime_error(file + " has no audio effect class");
}

Module::~Module()
{
    if (pluginFactory != nullptr)
        pluginFactory->release();
    // ModuleExit is called only when the library exports it.
    if (auto exit = reinterpret_cast<ExitFunction>(dlsym(library, "ModuleExit")))
        exit();
    dlclose(library);
}

} // namespace vemo::gtkhost
