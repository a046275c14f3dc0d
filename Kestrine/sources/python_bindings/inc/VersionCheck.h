// The interpreter version test of the module entry. Free of the interpreter's
// headers so that it can be driven with any version string.
#pragma once

#include <string>

namespace pyvkm {

// Answers "" when `runtimeVersion` begins with `compiledVersion` and no decimal
// digit follows it; otherwise the ImportError text.
std::string checkInterpreterVersion(const char* compiledVersion, const char* runtimeVersion);

} // namespace pyvkm
