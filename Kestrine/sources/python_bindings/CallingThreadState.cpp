#include "CallingThreadState.h"

#include <cstdint>
#include <limits>

namespace py = pybind11;

namespace pyvkm {

void leaveAttributeCaches()
{
#if PY_VERSION_HEX >= 0x030D0000
    // Under the GIL, which a legacy subinterpreter shares with the main
    // interpreter (an isolated one cannot import the module).
    static bool done = false;
    if (done)
        return;
    done = true;
    const py::detail::internals& internals = py::detail::get_internals();
    auto leave = [](PyTypeObject* type) {
        // A type that has used this many numbers takes no more (CPython
        // stops at a thousand); dropping its number makes every subclass
        // drop its own, and none takes one again while a base has none.
        type->tp_versions_used = std::numeric_limits<uint16_t>::max();
        PyType_Modified(type);
    };
    for (const auto& entry : internals.registered_types_py)
        leave(entry.first);
    leave(reinterpret_cast<PyTypeObject*>(internals.instance_base));
    leave(internals.default_metaclass);
    leave(internals.static_property_type);
    PyType_ClearCache();
#endif
}

} // namespace pyvkm
