#include "MethodGuard.h"

#include <fmt/format.h>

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

// Wraps every overload of a bound function.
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
    for (auto* rec = capsule.get_pointer<py::detail::function_record>(); rec; rec = rec->next) {
        if (rec->impl == &guardedCall)
            continue;
        originalCalls()[rec] = rec->impl;
        rec->impl = &guardedCall;
    }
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
}

} // namespace pyvkm
