// Script numbers for arguments of the C++ number types (the integers, float
// and double) and bool arguments (ScriptBool). Included through SequenceCaster.h in every translation
// unit of the modules, before any of these casters is used.
//
// pybind11's own casters clear whatever error the value's conversion raised
// and answer "wrong type", so a KeyboardInterrupt raised by an argument's
// __float__ became "incompatible function arguments". These casters convert
// as pybind11's do, but an exception raised by the value's own code (its
// __float__, __index__, __int__ or __bool__) ends the call unchanged, as
// float(x), operator.index(x), int(x) or bool(x) would let it out. Only the
// interpreter's own refusals, where no code of the value ran (a value without
// such a method, a built-in int out of the type's range), answer "wrong type"
// and let the next overload try.
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
#include <limits>
#include <type_traits>

namespace pyvkm {

// True when o is one of the interpreter's own numbers, whose conversions run
// no code of a script.
inline bool builtinNumber(PyObject* o)
{
    return PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyBool_Check(o);
}

// The number slot of o's type, or null.
inline PyNumberMethods* numberSlots(PyObject* o)
{
    return Py_TYPE(o)->tp_as_number;
}

// After a conversion of o through one of its number methods failed: answers
// false ("wrong type") when the failure is the interpreter's own, and throws
// the error when the value's own code raised it.
inline bool refuseOrRaise(PyObject* o)
{
    if (!builtinNumber(o))
        throw pybind11::error_already_set();
    PyErr_Clear();
    return false;
}

// An int's value as T: false (no error left) when it does not fit.
template <class T>
bool intValue(PyObject* o, T& out)
{
    if constexpr (std::is_signed_v<T>) {
        const long long v = PyLong_AsLongLong(o);
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
            v > static_cast<long long>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
    } else {
        const unsigned long long v = PyLong_AsUnsignedLongLong(o);
        if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (v > static_cast<unsigned long long>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
    }
    return true;
}

template <class T>
bool loadInteger(PyObject* o, bool convert, T& out)
{
    if (PyFloat_Check(o))
        return false;
    if (PyLong_Check(o))
        return intValue(o, out);
    // pybind11 takes other integers for an unsigned type only where a
    // conversion is allowed.
    if (!convert && std::is_unsigned_v<T>)
        return false;
    PyNumberMethods* nb = numberSlots(o);
    if (nb && nb->nb_index) {
        const pybind11::object index = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Index(o));
        if (!index)
            return refuseOrRaise(o);
        return intValue(index.ptr(), out);
    }
    // Other numbers (numpy's float scalars among them) only where a
    // conversion is allowed, through their __int__.
    if (!convert || !nb || !nb->nb_int)
        return false;
    const pybind11::object integer = pybind11::reinterpret_steal<pybind11::object>(PyNumber_Long(o));
    if (!integer)
        return refuseOrRaise(o);
    return intValue(integer.ptr(), out);
}

template <class T>
bool loadFloat(PyObject* o, bool convert, T& out)
{
    if (PyFloat_Check(o)) {
        out = static_cast<T>(PyFloat_AS_DOUBLE(o));
        return true;
    }
    if (!convert)
        return false;
    PyNumberMethods* nb = numberSlots(o);
    if (!nb || (!nb->nb_float && !nb->nb_index))
        return false;
    const double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred())
        return refuseOrRaise(o);
    out = static_cast<T>(d);
    return true;
}

inline bool loadBool(PyObject* o, bool convert, bool& out)
{
    if (o == Py_True || o == Py_False) {
        out = o == Py_True;
        return true;
    }
    if (!convert && std::strcmp("numpy.bool_", Py_TYPE(o)->tp_name) != 0)
        return false;
    if (o == Py_None) {
        out = false;
        return true;
    }
    PyNumberMethods* nb = numberSlots(o);
    if (!nb || !nb->nb_bool)
        return false;
    const int truth = nb->nb_bool(o);
    if (truth < 0)
        return refuseOrRaise(o);
    out = truth != 0;
    return true;
}

// A bool argument. pybind11's own caster of bool, which cannot be replaced,
// clears the exception of a __bool__; script-facing bool parameters take
// this type instead.
struct ScriptBool {
    bool value = false;
    operator bool() const { return value; }
};

} // namespace pyvkm

namespace pybind11::detail {

// The load of these casters, with pybind11's conversion back to Python.
template <class T>
struct script_number_caster {
    PYBIND11_TYPE_CASTER(T, _<std::is_integral<T>::value>("int", "float"));

    bool load(handle src, bool convert)
    {
        if (!src)
            return false;
        if constexpr (std::is_floating_point_v<T>) {
            // The common case first, inline: the general load is not, and a
            // list of floats pays for its call on every item.
            if (PyFloat_CheckExact(src.ptr())) {
                value = static_cast<T>(PyFloat_AS_DOUBLE(src.ptr()));
                return true;
            }
            return pyvkm::loadFloat(src.ptr(), convert, value);
        } else {
            return pyvkm::loadInteger(src.ptr(), convert, value);
        }
    }

    static handle cast(T src, return_value_policy, handle)
    {
        if constexpr (std::is_floating_point_v<T>)
            return PyFloat_FromDouble(static_cast<double>(src));
        else if constexpr (std::is_signed_v<T>)
            return PyLong_FromLongLong(static_cast<long long>(src));
        else
            return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(src));
    }
};

#define PYVKM_SCRIPT_NUMBER(T) \
    template <>                \
    class type_caster<T> : public script_number_caster<T> {}

PYVKM_SCRIPT_NUMBER(float);
PYVKM_SCRIPT_NUMBER(double);
PYVKM_SCRIPT_NUMBER(signed char);
PYVKM_SCRIPT_NUMBER(unsigned char);
PYVKM_SCRIPT_NUMBER(short);
PYVKM_SCRIPT_NUMBER(unsigned short);
PYVKM_SCRIPT_NUMBER(int);
PYVKM_SCRIPT_NUMBER(unsigned int);
PYVKM_SCRIPT_NUMBER(long);
PYVKM_SCRIPT_NUMBER(unsigned long);
PYVKM_SCRIPT_NUMBER(long long);
PYVKM_SCRIPT_NUMBER(unsigned long long);

#undef PYVKM_SCRIPT_NUMBER

template <>
class type_caster<pyvkm::ScriptBool> {
public:
    PYBIND11_TYPE_CASTER(pyvkm::ScriptBool, _("bool"));

    bool load(handle src, bool convert) { return src && pyvkm::loadBool(src.ptr(), convert, value.value); }

    static handle cast(pyvkm::ScriptBool src, return_value_policy, handle)
    {
        return handle(src ? Py_True : Py_False).inc_ref();
    }
};

} // namespace pybind11::detail
