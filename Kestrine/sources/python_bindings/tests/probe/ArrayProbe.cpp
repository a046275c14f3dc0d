// A test-only module that exposes the array conversions to pytest.
#include "Arrays.h"

#include <pybind11/stl.h>

namespace py = pybind11;

#define PROBE_CAT2(a, b) a##b
#define PROBE_CAT(a, b) PROBE_CAT2(a, b)

PYBIND11_MODULE(PROBE_CAT(pyvkm_probe_3, PYVKM_PY_MINOR), m)
{
    m.def("to_float_vector", [](const pyvkm::Float32Array& a) { return pyvkm::toFloatVector(a); });
    m.def("to_uint32_vector", [](const pyvkm::UInt32Array& a) { return pyvkm::toUInt32Vector(a); });
}
