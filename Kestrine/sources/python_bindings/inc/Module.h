// Process-wide state of the module and the names that differ between the
// builds for interpreter 3.11 and 3.13.
#pragma once

#include <pybind11/pybind11.h>

#define PYVKM_STR2(x) #x
#define PYVKM_STR(x) PYVKM_STR2(x)

// "3.13" or "3.11"
#define PYVKM_PYTHON_VERSION "3." PYVKM_STR(PYVKM_PY_MINOR)
// "pyvkm_313" or "pyvkm_311"
#define PYVKM_MODULE_NAME "pyvkm_3" PYVKM_STR(PYVKM_PY_MINOR)
// "PYVKM_313" or "PYVKM_311": the source tag of the script's log functions
#define PYVKM_LOG_SOURCE "PYVKM_3" PYVKM_STR(PYVKM_PY_MINOR)

namespace pyvkm {

// Registers the module's functions and classes, in the order scripts see them.
void registerModule(pybind11::module_& m);

} // namespace pyvkm
