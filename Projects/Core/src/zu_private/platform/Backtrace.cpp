#include "zu_private/platform/Backtrace.h"

#include "zu/Format.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>
#include <cstdlib>

namespace zu::platform {

namespace {

constexpr int kMaxFrames = 128;

void append_frame(std::string& out, size_t number, void* address)
{
    char line[64];
    zu::snprintf(line, sizeof line, "%2zu: 0x%016llx", number,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)));
    out += line;
    Dl_info info{};
    if (dladdr(address, &info) == 0) {
        out += '\n';
        return;
    }
    if (info.dli_sname) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        out += ' ';
        out += status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
        zu::snprintf(line, sizeof line, "+0x%llx",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                     reinterpret_cast<uintptr_t>(info.dli_saddr)));
        out += line;
    }
    if (info.dli_fname && *info.dli_fname) {
        out += " in ";
        out += info.dli_fname;
    }
    out += '\n';
}

} // namespace

__attribute__((noinline)) std::string callstack_text(size_t skip)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::string out;
    for (size_t i = skip + 1; i < static_cast<size_t>(count); ++i)
        append_frame(out, i - skip - 1, frames[i]);
    return out;
}

} // namespace zu::platform
