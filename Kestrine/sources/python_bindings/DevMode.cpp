#include "DevMode.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace pyvkm {

namespace {

bool g_devMode = false;

// The load hook: runs once when the library is attached to the process.
__attribute__((constructor)) void onLibraryLoad()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) == 0 || !info.dli_fname)
        return;
    g_devMode = pathExists(devModePathFor(info.dli_fname));
}

} // namespace

std::string devModePathFor(const std::string& modulePath)
{
    const size_t slash = modulePath.find_last_of("/\\");
    std::string path = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
    path += "dev_mode.json";
    return path;
}

bool pathExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool devMode()
{
    return g_devMode;
}

} // namespace pyvkm
