// The development-mode flag: set once when the library is loaded, when a file
// or folder "dev_mode.json" lies beside the module file. The file is never
// opened.
#pragma once

#include <string>

namespace pyvkm {

// The path tested for a module file at `modulePath`: its folder part (up to and
// including the last '/' or '\\', empty when there is none) followed by
// "dev_mode.json".
std::string devModePathFor(const std::string& modulePath);

// True when `path` names an existing file or folder.
bool pathExists(const std::string& path);

bool devMode();

} // namespace pyvkm
