// The call stack of the calling thread as text, for assertion reports.
#pragma once

#include <cstddef>
#include <string>

namespace zu::platform {

// One line per frame, innermost first, leaving out this function's own
// frame and the `skip` frames above it. Each line holds the frame's number,
// its return address, the function (demangled) and offset where a symbol
// covers the address, and the module's path. Empty when no frame is left.
std::string callstack_text(size_t skip);

} // namespace zu::platform
