// zu::deinit: what a host's "deinit" tears down before the library is
// unloaded: first the objects of the owned-object list, the last added
// first, then the task system. Repeating it does nothing more, and the task
// system may be created again afterwards; the static objects stay.
#pragma once

namespace zu {

void deinit();

} // namespace zu
