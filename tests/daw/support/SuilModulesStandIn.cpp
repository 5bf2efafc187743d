// A correction preloaded into Audacity 3.2.4 (LD_PRELOAD) for the tests: its
// build sets SUIL_MODULE_DIR to an empty string before it loads LV2 plug-ins
// (LoadLV2.cpp sets it from PKGLIBDIR, which its CMake files leave empty), so
// suil looks for its wrapper modules at the root of the file system
// ("/libsuil_x11_in_gtk3.so") and every plug-in window that needs one falls
// back to Audacity's plain dialog. Opening such a module is sent to the folder
// beside suil's own library, where the packages put them; nothing else changes.

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace
{

const char* const modulePrefix = "/libsuil_";

// "/usr/lib/x86_64-linux-gnu/suil-0": the folder named after the library that
// holds suil_instance_new, beside it.
std::string moduleFolder()
{
    Dl_info info{};
    void* symbol = dlsym(RTLD_DEFAULT, "suil_instance_new");
    if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string library = info.dli_fname;
    return library.substr(0, library.rfind('/')) + "/suil-0";
}

} // namespace

extern "C" void* dlopen(const char* file, int mode)
{
    using Open = void* (*)(const char*, int);
    static const auto realOpen = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && std::strncmp(file, modulePrefix, std::strlen(modulePrefix)) == 0)
    {
        const auto moved = moduleFolder() + file;
        return realOpen(moved.c_str(), mode);
    }
    return realOpen(file, mode);
}
