#include "ClassGuard.h"

#include "CallingThreadState.h"

#include <pybind11/pybind11.h>

#include <fmt/format.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace pyvkm {

namespace {

using Parts = std::vector<py::detail::type_info*>;

// object.__class__ (its entry in object's attribute table), which makes
// every assignment that passes the check. The table is the interpreter's
// static data, the same for every interpreter in the process.
const PyGetSetDef* objectClass = nullptr;

PyTypeObject* instanceBase()
{
    return reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
}

// The bound classes whose C++ parts an object of type holds. A type outside
// pybind11's instance base has none; it is not asked, so that pybind11 does
// not keep an entry for every type a script tries.
Parts cppParts(PyTypeObject* type)
{
    if (!PyType_IsSubtype(type, instanceBase()))
        return {};
    return py::detail::all_type_info(type);
}

std::string makers(const Parts& parts)
{
    return "made by " + initMakers(parts);
}

// The text of the error for moving an object of type from under type to, or
// empty when both hold the same C++ parts.
std::string partsError(PyTypeObject* from, PyTypeObject* to)
{
    const Parts old = cppParts(from);
    const Parts now = cppParts(to);
    if (old == now)
        return {};
    std::string why;
    if (now.empty())
        why = fmt::format("it has no C++ part, the object's is {}", makers(old));
    else if (old.empty())
        why = fmt::format("its C++ part is {}, the object has none", makers(now));
    else
        why = fmt::format("its C++ part is {}, the object's is {}", makers(now), makers(old));
    return fmt::format("__class__ assignment: '{}' object layout differs from '{}': {}", to->tp_name, from->tp_name,
                       why);
}

PyObject* getClass(PyObject* self, void*)
{
    return Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(self)));
}

int setClass(PyObject* self, PyObject* value, void*)
{
    const CallingThreadState calling;
    // An object stays under its own class, as object.__class__ lets it (which
    // refuses every assignment to or from an immutable class, the module's
    // classes on 3.13 among them).
    if (value == reinterpret_cast<PyObject*>(Py_TYPE(self)))
        return PySys_Audit("object.__setattr__", "OsO", self, "__class__", value) < 0 ? -1 : 0;
    // Deletion and a value that is not a class get object.__class__'s own errors.
    if (value && PyType_Check(value)) {
        std::string error;
        try {
            error = partsError(Py_TYPE(self), reinterpret_cast<PyTypeObject*>(value));
        } catch (py::error_already_set& e) {
            e.restore();
            return -1;
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            return -1;
        } catch (const std::exception& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
            return -1;
        }
        if (!error.empty()) {
            PyErr_SetString(PyExc_TypeError, error.c_str());
            return -1;
        }
    }
    return objectClass->set(self, value, objectClass->closure);
}

PyGetSetDef classGetSet = {
    "__class__", &getClass, &setClass,
    "the object's class; it can be set only to a class whose C++ part is the same as the object's", nullptr};

} // namespace

std::string initMakers(const std::vector<py::detail::type_info*>& parts)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += " and ";
        text += py::str(py::handle(reinterpret_cast<PyObject*>(parts[i]->type)).attr("__name__"));
        text += ".__init__()";
    }
    return text;
}

void guardClassAssignment()
{
    PyTypeObject* base = instanceBase();
    // There already when the module's entry has run before in this process.
    if (PyDict_GetItemString(base->tp_dict, "__class__"))
        return;
    for (const PyGetSetDef* def = PyBaseObject_Type.tp_getset; def && def->name && !objectClass; ++def)
        if (std::strcmp(def->name, "__class__") == 0 && def->set)
            objectClass = def;
    if (!objectClass)
        throw std::runtime_error("the interpreter's object.__class__ cannot be set");
    const py::object descriptor = py::reinterpret_steal<py::object>(PyDescr_NewGetSet(base, &classGetSet));
    if (!descriptor || PyDict_SetItemString(base->tp_dict, "__class__", descriptor.ptr()) != 0)
        throw py::error_already_set();
    PyType_Modified(base);
}

} // namespace pyvkm
