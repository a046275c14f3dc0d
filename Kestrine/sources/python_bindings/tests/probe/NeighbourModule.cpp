// A test-only pybind11 module of another kind than ours: built as any
// pybind11 module is, with pybind11's own runtime, casters and dispatch. The
// tests load it beside the module, in either order, and check that what the
// module changes in its own runtime leaves this one's classes and errors as
// pybind11 ships them.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace py = pybind11;

#define NEIGHBOUR_CAT2(a, b) a##b
#define NEIGHBOUR_CAT(a, b) NEIGHBOUR_CAT2(a, b)

namespace {

struct Gauge {
    double level = 0.0;
    int count = 0;
};

struct Dial {
    std::string name;
};

} // namespace

PYBIND11_MODULE(NEIGHBOUR_CAT(neighbour_3, PYVKM_PY_MINOR), m)
{
    py::class_<Gauge>(m, "Gauge")
        .def(py::init<>())
        .def("setLevel", [](Gauge& g, double level) { g.level = level; })
        .def("level", [](const Gauge& g) { return g.level; })
        .def("setCount", [](Gauge& g, int count) { g.count = count; })
        .def("count", [](const Gauge& g) { return g.count; });
    py::class_<Dial>(m, "Dial")
        .def(py::init<std::string>())
        .def("name", [](const Dial& d) { return d.name; });
    m.def("fail", [] { throw std::runtime_error("the neighbour failed"); });
}
