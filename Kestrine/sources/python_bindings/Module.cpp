// The module entry: the interpreter version test, the refusal of a
// subinterpreter, pybind11's internals, then the module and its functions and
// classes.
#include "Module.h"

#include "ImmutableTypes.h"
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

    // pybind11's internals and the module's types are made once for the
    // process and belong to the interpreter that runs this entry, so only the
    // main interpreter runs it: in a subinterpreter (3.11), pybind11 waited for
    // ever for the GIL that its own thread held. A subinterpreter that imports
    // after the main interpreter gets CPython's copy of the module without this
    // entry. 3.13 runs the entry of a subinterpreter's import in the main
    // interpreter, on a thread state of its own that it deletes afterwards, and
    // gives the subinterpreter a copy; it cannot be refused there, since 3.13
    // aborts when an isolated subinterpreter frees an error made in the main
    // interpreter.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, PYVKM_MODULE_NAME " cannot be imported first in a subinterpreter: "
                                           "import it in the main interpreter first");
        return nullptr;
    }

    // pybind11 keeps the thread state that made its internals, and its GIL
    // guards (error_already_set's release among them) take that one again
    // whenever the thread runs under another: 3.13 aborts then, in a
    // subinterpreter, and once it has deleted the thread state it made for a
    // subinterpreter's import. Keeping none, the guards take the thread's
    // state from the GIL-state API, as on any thread that runs Python code;
    // 3.13 keeps it current. 3.11 answers the main interpreter's one there:
    // every call from a subinterpreter sets the thread state it runs on for
    // the length of the call (guardMethods).
    auto& internals = py::detail::get_internals();
    if (PYBIND11_TLS_GET_VALUE(internals.tstate) == PyThreadState_Get())
        PYBIND11_TLS_REPLACE_VALUE(internals.tstate, nullptr);

    static PyModuleDef def;
    try {
        auto m = py::module_::create_extension_module(PYVKM_MODULE_NAME, nullptr, &def);
        pyvkm::registerModule(m);
        pyvkm::guardMethods(m);
        pyvkm::makeTypesImmutable(m);
        return m.release().ptr();
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_ImportError, "initialization failed");
        return nullptr;
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
}
