// A correction preloaded into Audacity 3.2.4 (LD_PRELOAD) for the tests: its
// build sets SUIL_MODULE_DIR to an empty string before it loads LV2 plug-ins
// (LoadLV2.cpp sets it from PKGLIBDIR, which its CMake files leave empty), so
// suil looks for its wrapper modules at the root of the file system
// ("/libsuil_x11_in_gtk3.so") and every plug-in window that needs one falls
// back to Audacity's plain dialog. Opening such a module is sent to the folder
// beside suil's own library, where the packages put them.
//
// It also shows the test what Audacity holds: a value typed into the
// plug-in's page reaches Audacity only when the plug-in's UI writes it to the
// port (on the UI's timer, a moment later), so an Apply clicked at once may
// run with the earlier value. With AMBREL_PORT_WRITES naming a file, each value
// the UI writes to a port is added to it ("index value") once Audacity's own
// write function has taken it, for the test to wait for.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

namespace
{

using PortWrite = void (*)(void* controller, uint32_t port, uint32_t size, uint32_t protocol,
                           const void* buffer);

PortWrite hostWrite = nullptr;

void writeAndRecord(void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    hostWrite(controller, port, size, protocol, buffer);
    const char* const record = std::getenv("AMBREL_PORT_WRITES");
    if (record == nullptr || protocol != 0 || size != sizeof(float))
        return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof(value));
    char line[64];
    const int length = std::snprintf(line, sizeof(line), "%u %g\n", port, static_cast<double>(value));
    const int fd = open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, line, static_cast<size_t>(length));
    close(fd);
}

} // namespace

// Audacity gives its port write function to suil once for all its plug-in
// windows (LV2Validator::GetSuilHost); the UIs' writes then pass through here.
extern "C" void* suil_host_new(PortWrite write, void* index, void* subscribe, void* unsubscribe)
{
    using New = void* (*)(PortWrite, void*, void*, void*);
    static const auto realNew = reinterpret_cast<New>(dlsym(RTLD_NEXT, "suil_host_new"));
    hostWrite = write;
    return realNew(write != nullptr ? writeAndRecord : nullptr, index, subscribe, unsubscribe);
}
