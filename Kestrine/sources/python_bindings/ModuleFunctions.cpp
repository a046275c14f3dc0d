// The module's nine functions.
#include "Bindings.h"
#include "DevMode.h"
#include "Optimization.h"
#include "Module.h"
#include "Script.h"

#include "zu/Deinit.h"
#include "zu/Log.h"
#include "zu/tasks/TaskSystem.h"

#include <string>

namespace py = pybind11;

namespace pyvkm {

namespace {

// The script's message is text, never a format: it is written through "%s".
void logMessage(uint32_t level, const std::string& message)
{
    zu::log(PYVKM_LOG_SOURCE, level, "%s", checkedText(message));
}

} // namespace

void bindModuleFunctions(py::module_& m)
{
    // The task system's threads never touch the interpreter: creating and
    // destroying it (joining them) holds the interpreter's lock throughout.
    // deinit first destroys the core's owned objects, then the task system.
    m.def("init", &zu::TaskSystem::create, "Initialization of plugin.");
    m.def("deinit", &zu::deinit, "Deinitialization of plugin.");
    m.def(
        "get_num_alived_objects", []() { return registry().getNumAlivedObjects(); },
        "Returns number of alived objects.");
    m.def("dev_mode", &devMode, "Returns if development mode is enabled.");
    m.def(
        "enable_model_optimization",
        [](const std::string& name, ScriptBool enabled) { enableModelOptimization(checkedText(name), enabled); },
        "Controls which optimizationa will be enabled.");
    m.def(
        "log_error", [](const std::string& message) { logMessage(zu::LOG_ERROR, message); },
        "Writes error message to log.");
    m.def(
        "log_info", [](const std::string& message) { logMessage(zu::LOG_INFO, message); },
        "Writes info message to log.");
    m.def(
        "log_warning", [](const std::string& message) { logMessage(zu::LOG_WARNING, message); },
        "Writes warning message to log.");
    m.def(
        "log_debug", [](const std::string& message) { logMessage(zu::LOG_DEBUG, message); },
        "Writes debug message to log.");
}

} // namespace pyvkm
