/*
 * Returns an empty string when the running interpreter matches the Python version the module was
 * built for, and an error text otherwise.
 */
#include "VersionCheck.h"

#include <fmt/format.h>

#include <cstring>

namespace pyvkm {

std::string checkInterpreterVersion(const char* compiledVersion, const char* runtimeVersion)
{
    const size_t len = std::strlen(compiledVersion);
    // The runtime string must begin with the compiled one and must not continue with a digit.
    // Compiled "3.11" accepts "3.11" and "3.11.4", but rejects "3.110" and "3.12".
    const bool prefix = std::strncmp(runtimeVersion, compiledVersion, len) == 0;
    if (prefix && !(runtimeVersion[len] >= '0' && runtimeVersion[len] <= '9'))
        return {};
    return fmt::format("Python version mismatch: module was compiled for Python {}, but the interpreter "
                       "version is incompatible: {}.",
                       compiledVersion, runtimeVersion);
}

} // namespace pyvkm
