// A test-only module that takes every C++ number type, bool, and numbers in
// pairs, tuples, arrays and lists, and answers what it got, so that pytest
// sees what a script value converts to. Built twice: with the module's own
// casters (pyvkm_number_probe_3xx) and, without them, with pybind11's own
// (pyvkm_number_reference_3xx), so that the tests can hold one against the
// other. The two are separate modules: one program cannot hold both casters
// of one type.
#ifdef PYVKM_SCRIPT_NUMBERS
#include "SequenceCaster.h"
#endif

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

#define PROBE_CAT2(a, b) a##b
#define PROBE_CAT(a, b) PROBE_CAT2(a, b)

#ifdef PYVKM_SCRIPT_NUMBERS
#define PROBE_NAME PROBE_CAT(pyvkm_number_probe_3, PYVKM_PY_MINOR)
using Bool = pyvkm::ScriptBool;
#else
#define PROBE_NAME PROBE_CAT(pyvkm_number_reference_3, PYVKM_PY_MINOR)
using Bool = bool;
#endif

namespace {

template <class T>
void number(py::module_& m, const char* name)
{
    m.def(name, [](T v) { return v; });
}

// name(v): ("first", v) when the first overload takes v, else ("second", v).
template <class First, class Second>
void overloads(py::module_& m, const char* name)
{
    m.def(name, [](First v) { return py::make_tuple("first", v); });
    m.def(name, [](Second v) { return py::make_tuple("second", v); });
}

// name(v): ("number", v), or ("other", v) when the number's conversion refuses v.
template <class T>
void numberOrOther(py::module_& m, const char* name)
{
    m.def(name, [](T v) { return py::make_tuple("number", v); });
    m.def(name, [](py::object v) { return py::make_tuple("other", v); });
}

} // namespace

PYBIND11_MODULE(PROBE_NAME, m)
{
    number<float>(m, "float_");
    number<double>(m, "double_");
    number<signed char>(m, "int8");
    number<unsigned char>(m, "uint8");
    number<short>(m, "int16");
    number<unsigned short>(m, "uint16");
    number<int>(m, "int32");
    number<unsigned int>(m, "uint32");
    number<long>(m, "long_");
    number<unsigned long>(m, "ulong");
    number<long long>(m, "int64");
    number<unsigned long long>(m, "uint64");
    m.def("bool_", [](Bool v) { return static_cast<bool>(v); });

    // The pass without conversions goes through every overload before the pass with them.
    overloads<double, long long>(m, "float_or_int");
    overloads<long long, double>(m, "int_or_float");
    overloads<unsigned int, long long>(m, "uint_or_int");
    overloads<Bool, long long>(m, "bool_or_int");
    numberOrOther<float>(m, "float_or_other");
    numberOrOther<int>(m, "int32_or_other");
    numberOrOther<unsigned char>(m, "uint8_or_other");
    m.def("bool_or_other", [](Bool v) { return py::make_tuple("number", static_cast<bool>(v)); });
    m.def("bool_or_other", [](py::object v) { return py::make_tuple("other", v); });

    // Numbers as items.
    m.def("pair", [](const std::pair<float, long long>& p) { return p; });
    m.def("tuple", [](const std::tuple<double, unsigned char, Bool>& t) {
        return py::make_tuple(std::get<0>(t), std::get<1>(t), static_cast<bool>(std::get<2>(t)));
    });
    m.def("array3", [](const std::array<float, 3>& a) { return a; });
    m.def("floats", [](const std::vector<float>& v) { return v; });
    m.def("uint32s", [](const std::vector<unsigned int>& v) { return v; });
    m.def("keys", [](const std::vector<std::pair<long long, std::vector<std::pair<float, float>>>>& k) { return k; });
}
