// What a conversion checks while it reads a script value that may never end
// (a sequence whose __getitem__ never raises IndexError, an endless
// iterator): the signals, so that Ctrl-C stops it as it stops list(x).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace pyvkm {

// Items read between two checks for a signal.
constexpr size_t kItemsPerSignalCheck = 4096;

// Counts an item read; every kItemsPerSignalCheck items, runs the signal
// handlers and answers false with their exception (KeyboardInterrupt) set.
inline bool signalsHandled(size_t& itemsRead)
{
    return ++itemsRead % kItemsPerSignalCheck != 0 || PyErr_CheckSignals() == 0;
}

} // namespace pyvkm
