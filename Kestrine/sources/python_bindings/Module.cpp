// The module entry: the interpreter version test, then the module and its
// functions and classes.
#include "Module.h"

#include "MethodGuard.h"
#include "VersionCheck.h"

namespace py = pybind11;

#define PYVKM_CAT2(a, b) a##b
#define PYVKM_CAT(a, b) PYVKM_CAT2(a, b)
#define PYVKM_ENTRY PYVKM_CAT(PyInit_pyvkm_3, PYVKM_PY_MINOR)

extern "C" __attribute__((visibility("default"))) PyObject* PYVKM_ENTRY()
{
    const std::string mismatch = pyvkm::checkInterpreterVersion(PYVKM_PYTHON_VERSION, Py_GetVersion());
    if (!mismatch.empty()) {
        PyErr_SetString(PyExc_ImportError, mismatch.c_str());
        return nullptr;
    }

    py::detail::get_internals();

    static PyModuleDef def;
    try {
        auto m = py::module_::create_extension_module(PYVKM_MODULE_NAME, nullptr, &def);
        pyvkm::registerModule(m);
        pyvkm::guardMethods(m);
        return m.release().ptr();
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}
