#include "ImmutableTypes.h"

namespace py = pybind11;

namespace pyvkm {

#if PY_VERSION_HEX >= 0x030D0000

namespace {

// pybind11's metaclass setattro (its static properties, then type's own).
setattrofunc pybindSetAttr = nullptr;

int setClassAttribute(PyObject* obj, PyObject* name, PyObject* value)
{
    auto* type = reinterpret_cast<PyTypeObject*>(obj);
    if (!(type->tp_flags & Py_TPFLAGS_IMMUTABLETYPE))
        return pybindSetAttr(obj, name, value);
    type->tp_flags &= ~Py_TPFLAGS_IMMUTABLETYPE;
    const int result = pybindSetAttr(obj, name, value);
    type->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    // The assignment dropped the class's number (and its subclasses'); one
    // that a lookup gave it meanwhile came from this interpreter's counter.
    PyType_Modified(type);
    return result;
}

void makeImmutable(PyTypeObject* type)
{
    type->tp_flags |= Py_TPFLAGS_IMMUTABLETYPE;
    // Numbered anew, from the process's counter, at the next lookup.
    PyType_Modified(type);
}

} // namespace

void makeTypesImmutable(py::module_& m)
{
    auto& internals = py::detail::get_internals();
    PyTypeObject* metaclass = internals.default_metaclass;
    if (metaclass->tp_setattro != &setClassAttribute) {
        pybindSetAttr = metaclass->tp_setattro;
        metaclass->tp_setattro = &setClassAttribute;
    }
    for (const auto& item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        PyObject* value = item.second.ptr();
        if (PyType_Check(value) && py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(value)))
            makeImmutable(reinterpret_cast<PyTypeObject*>(value));
    }
    makeImmutable(reinterpret_cast<PyTypeObject*>(internals.instance_base));
    makeImmutable(internals.static_property_type);
    makeImmutable(metaclass);
}

#else

void makeTypesImmutable(py::module_&) {}

#endif

} // namespace pyvkm
