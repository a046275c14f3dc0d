// The core library's POSIX layer for fork: handlers that the system runs in
// the thread that forks, around the copy of the process. Nothing above this
// layer includes a system header for this service.
#pragma once

namespace zu::platform {

// Registers handlers for every later fork of the process: prepare runs in
// the forking thread just before the copy, parent and child just after it in
// the parent and in the child (the child has the forking thread alone).
// Handlers registered later prepare first and finish last. False when the
// system has no room for them.
bool on_fork(void (*prepare)(), void (*parent)(), void (*child)()) noexcept;

} // namespace zu::platform
