#include "MethodGuard.h"

#include "CallingThreadState.h"
#include "ClassGuard.h"

#include <fmt/format.h>

#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace py = pybind11;

namespace pyvkm {

namespace {

using Impl = py::handle (*)(py::detail::function_call&);

// The original call of each guarded function record. Never destroyed: a
// function may be called while the interpreter shuts down.
std::unordered_map<const py::detail::function_record*, Impl>& originalCalls()
{
    static auto* calls = new std::unordered_map<const py::detail::function_record*, Impl>();
    return *calls;
}

std::string typeName(py::handle type)
{
    return py::str(type.attr("__name__"));
}

// The registered class whose C++ part of obj was never made, or null when obj
// is not an instance of a bound class or is whole.
const py::detail::type_info* missingPart(py::handle obj)
{
    auto* base = reinterpret_cast<PyTypeObject*>(py::detail::get_internals().instance_base);
    if (!PyObject_TypeCheck(obj.ptr(), base))
        return nullptr;
    auto* inst = reinterpret_cast<py::detail::instance*>(obj.ptr());
    for (const auto& vh : py::detail::values_and_holders(inst))
        if (!vh.holder_constructed())
            return vh.type;
    return nullptr;
}

py::handle guardedCall(py::detail::function_call& call)
{
    const py::detail::function_record& func = call.func;
    // A constructor's first argument is the object being made.
    const size_t first = func.is_constructor ? 1 : 0;
    if (func.is_method && first == 0 && !call.args.empty() && call.args[0].is_none())
        throw py::type_error(
            fmt::format("{}.{}() must be called on a {} object, not None", typeName(func.scope), func.name,
                        typeName(func.scope)));
    for (size_t i = first; i < call.args.size(); ++i) {
        if (const py::detail::type_info* part = missingPart(call.args[i])) {
            const py::handle type(reinterpret_cast<PyObject*>(part->type));
            throw py::type_error(fmt::format("{} object is not initialised: {}.__init__() was not called",
                                             Py_TYPE(call.args[i].ptr())->tp_name, typeName(type)));
        }
    }
    return originalCalls().at(&func)(call);
}

// pybind11's dispatch, one function for every bound function.
PyCFunctionWithKeywords pybindDispatch = nullptr;

// The text of the error for a constructor of scope called on obj when obj's
// C++ part is not a scope (Base.__init__(derived)), or empty when it is.
// pybind11 itself looks up the part that scope's constructor makes before it
// handles any error, and that lookup throws out of the interpreter's call.
std::string foreignPartError(py::handle scope, py::handle obj)
{
    auto* type = reinterpret_cast<PyTypeObject*>(scope.ptr());
    if (!PyObject_TypeCheck(obj.ptr(), type))
        return {}; // pybind11 refuses an object of another class itself
    auto* inst = reinterpret_cast<py::detail::instance*>(obj.ptr());
    if (inst->get_value_and_holder(py::detail::get_type_info(type), false).inst)
        return {};
    return fmt::format("{}.__init__() cannot initialise a {} object: its C++ part is made by {}", typeName(scope),
                       Py_TYPE(obj.ptr())->tp_name, initMakers(py::detail::all_type_info(Py_TYPE(obj.ptr()))));
}

// Takes the place of pybind11's dispatcher for every function but the
// constructors.
PyObject* guardedDispatch(PyObject* capsule, PyObject* args, PyObject* kwargs)
{
    const CallingThreadState calling;
    return pybindDispatch(capsule, args, kwargs);
}

// Takes the place of pybind11's dispatcher for every constructor: a call
// whose object is of a derived class, but not one whose C++ part this
// constructor makes, raises TypeError and leaves the object as it was.
PyObject* guardedInit(PyObject* capsule, PyObject* args, PyObject* kwargs)
{
    const CallingThreadState calling;
    const auto* func = static_cast<const py::detail::function_record*>(
        PyCapsule_GetPointer(capsule, py::detail::get_function_record_capsule_name()));
    if (!func)
        return nullptr;
    if (PyTuple_GET_SIZE(args) > 0) {
        std::string error;
        try {
            error = foreignPartError(func->scope, PyTuple_GET_ITEM(args, 0));
        } catch (py::error_already_set& e) {
            e.restore();
            return nullptr;
        } catch (const std::bad_alloc&) {
            return PyErr_NoMemory();
        }
        if (!error.empty()) {
            PyErr_SetString(PyExc_TypeError, error.c_str());
            return nullptr;
        }
    }
    return pybindDispatch(capsule, args, kwargs);
}

// Wraps every overload of a bound function, and its dispatch.
void guardFunction(py::handle attribute)
{
    py::handle function = py::detail::get_function(attribute);
    if (!function || !PyCFunction_Check(function.ptr()))
        return;
    PyObject* self = PyCFunction_GET_SELF(function.ptr());
    if (!self || !PyCapsule_CheckExact(self))
        return;
    const auto capsule = py::reinterpret_borrow<py::capsule>(self);
    if (!py::detail::is_function_record_capsule(capsule))
        return;
    auto* first = capsule.get_pointer<py::detail::function_record>();
    for (auto* rec = first; rec; rec = rec->next) {
        if (rec->impl == &guardedCall)
            continue;
        originalCalls()[rec] = rec->impl;
        rec->impl = &guardedCall;
    }
    // The function object calls the method entry of the first overload,
    // read anew at every call.
    if (!first->def)
        return;
    auto dispatch = reinterpret_cast<PyCFunctionWithKeywords>(reinterpret_cast<void (*)()>(first->def->ml_meth));
    if (dispatch == &guardedInit || dispatch == &guardedDispatch)
        return;
    if (!pybindDispatch)
        pybindDispatch = dispatch;
    else if (dispatch != pybindDispatch)
        throw std::runtime_error(fmt::format("{} has a dispatch of its own", first->name));
    auto guarded = first->is_constructor ? &guardedInit : &guardedDispatch;
    first->def->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(guarded));
}

} // namespace

void guardMethods(py::module_& m)
{
    for (const auto& item : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
        PyObject* value = item.second.ptr();
        if (!PyType_Check(value)) {
            guardFunction(item.second); // a module function
            continue;
        }
        if (!py::detail::get_type_info(reinterpret_cast<PyTypeObject*>(value)))
            continue;
        PyObject* dict = reinterpret_cast<PyTypeObject*>(value)->tp_dict;
        for (const auto& entry : py::reinterpret_borrow<py::dict>(dict))
            guardFunction(entry.second);
    }
    guardClassAssignment();
}

} // namespace pyvkm
