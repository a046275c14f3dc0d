// The module's table of functions and classes. Scripts see them in the order
// they are registered here: first the nine functions, then the classes, each
// class followed by its constructors and methods.
#include "Module.h"

#include "DevMode.h"
#include "Optimization.h"

#include <string>

namespace py = pybind11;

namespace pyvkm {

namespace {

void registerFunctions(py::module_& m)
{
    m.def("dev_mode", &devMode, "Returns if development mode is enabled.");
    m.def(
        "enable_model_optimization",
        [](const std::string& name, bool enabled) { enableModelOptimization(name, enabled); },
        "Controls which optimizationa will be enabled.");
}

} // namespace

void registerModule(py::module_& m)
{
    registerFunctions(m);
}

} // namespace pyvkm
