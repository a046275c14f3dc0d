// The module's nine functions.
#include "Bindings.h"
#include "DevMode.h"
#include "Optimization.h"
#include "Script.h"

#include <string>

namespace py = pybind11;

namespace pyvkm {

void bindModuleFunctions(py::module_& m)
{
    // Reads the count from registry() at each call, not once at import.
    m.def(
        "get_num_alived_objects", []() { return registry().getNumAlivedObjects(); },
        "Returns number of alived objects.");
    m.def("dev_mode", &devMode, "Returns if development mode is enabled.");
    // A lambda forwards the name and the flag unchanged to enableModelOptimization.
    m.def(
        "enable_model_optimization",
        [](const std::string& name, bool enabled) { enableModelOptimization(name, enabled); },
        "Controls which optimizationa will be enabled.");
}

} // namespace pyvkm
