// Script numbers for arguments of the C++ number types (the integers, float
// and double) and bool arguments (ScriptBool). Included through SequenceCaster.h in every translation
// unit of the modules, before any of these casters is used.
//
// These casters take the values that pybind11's own casters take, with the
// same result, and go the same way: in the pass without conversions a float
// argument takes only a float, an integer one an int or (signed types) an
// index, and a bool one only True, False or numpy's bool; in the pass with
// conversions a first try reads the value (PyFloat_AsDouble, the value's
// __index__) and, where that fails with an error, a second try goes through
// float() or int(); a type narrower than the int read refuses it without a
// second try. What differs is the treatment of errors. pybind11 clears every
// error of a conversion, so a KeyboardInterrupt raised by an argument's
// __float__ became "incompatible function arguments". Here:
//
// - A TypeError raised by the value's __index__, __int__, __float__ or
//   __bool__ (numpy's arrays raise one from __index__ when they hold no
//   integer, and from __float__ when they hold more than one number) means
//   "not this kind of number": the conversion goes on as pybind11's does and,
//   when the second try fails too, answers "wrong type", so that the next
//   overload tries.
// - Any other error of the value's own code (its number methods, inherited
//   ones included) ends the call unchanged, as operator.index(x), int(x),
//   float(x) or bool(x) would let it out: KeyboardInterrupt, SystemExit,
//   MemoryError, ValueError, OverflowError, an exception class of the script.
//   This holds in the second try too.
// - The interpreter's own refusals, where no code of the value raised, answer
//   "wrong type" as before: a built-in int, float or bool out of the type's
//   range or refused by its own methods, a value without such a method, and
//   an int out of range that a value's __index__ or __int__ returned.
//
// An integer argument of every type, unsigned ones too, reads a value that is
// no int through its __index__ first, and through int() only when that
// fails (pybind11 reads an unsigned one through int() alone, which asks the
// value's __int__ before its __index__).
#pragma once

#include <pybind11/pybind11.h>

#include <cstring>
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

// After one of o's number methods failed, with its error set: answers false
// (the error cleared) when o is not this kind of number, that is when the
// error is a TypeError or o is one of the interpreter's own numbers; throws
// any other error, which the value's own code raised.
inline bool notThisKind(PyObject* o)
{
    if (!builtinNumber(o) && !PyErr_ExceptionMatches(PyExc_TypeError))
        throw pybind11::error_already_set();
    PyErr_Clear();
    return false;
}

inline pybind11::object stolen(PyObject* o)
{
    return pybind11::reinterpret_steal<pybind11::object>(o);
}

// The C type through which pybind11 reads an int for T (long, or long long
// where T is wider than long; unsigned for an unsigned T).
template <class T>
using WideInt = std::conditional_t<std::is_signed_v<T>, std::conditional_t<sizeof(T) <= sizeof(long), long, long long>,
                                   std::conditional_t<sizeof(T) <= sizeof(long), unsigned long, unsigned long long>>;

// Reads an int (or an int subclass, whose methods it does not call) as
// PyLong_AsLong or PyLong_AsUnsignedLong do: false, with no error left, when
// the value lies beyond the range of W.
template <class W>
bool readInt(PyObject* o, W& out)
{
    if constexpr (std::is_same_v<W, long>)
        out = PyLong_AsLong(o);
    else if constexpr (std::is_same_v<W, long long>)
        out = PyLong_AsLongLong(o);
    else if constexpr (std::is_same_v<W, unsigned long>)
        out = PyLong_AsUnsignedLong(o);
    else
        out = PyLong_AsUnsignedLongLong(o);
    if (out == static_cast<W>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// Reads an int as a double: false, with no error left, when it is too large.
inline bool readDouble(PyObject* o, double& out)
{
    out = PyLong_AsDouble(o);
    if (out == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

template <class T>
bool loadInteger(PyObject* o, bool convert, T& out)
{
    using W = WideInt<T>;
    if (PyFloat_Check(o))
        return false;
    const bool isInt = PyLong_Check(o);
    const bool isIndex = !isInt && PyIndex_Check(o);
    if (!convert && !isInt && !isIndex)
        return false;
    W v{};
    bool read = false;
    if (isInt) {
        read = readInt(o, v);
    } else if (isIndex) {
        // An unsigned type reads nothing but an int in the strict pass.
        if (std::is_unsigned_v<T> && !convert)
            return false;
        const pybind11::object index = stolen(PyNumber_Index(o));
        read = index ? readInt(index.ptr(), v) : notThisKind(o);
    }
    if (read) {
        // A type narrower than W takes only the values it holds.
        if (sizeof(W) != sizeof(T) && v != static_cast<W>(static_cast<T>(v)))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    // The second try, through int(), where a conversion is allowed.
    if (!convert || !PyNumber_Check(o))
        return false;
    const pybind11::object integer = stolen(PyNumber_Long(o));
    if (!integer)
        return notThisKind(o);
    return loadInteger(integer.ptr(), false, out);
}

// Reads o through its __index__ as a double, as PyFloat_AsDouble and float()
// read a value that has no __float__: false, with no error left, when o is
// not this kind of number or the int is too large for a double (the
// interpreter's refusal).
inline bool indexAsDouble(PyObject* o, double& out)
{
    const pybind11::object index = stolen(PyNumber_Index(o));
    return index ? readDouble(index.ptr(), out) : notThisKind(o);
}

// float(o), for the second try of a float argument: false, with no error
// left, when o is not this kind of number.
inline bool floatOf(PyObject* o, double& out)
{
    PyNumberMethods* nb = numberSlots(o);
    if (nb && !nb->nb_float && nb->nb_index)
        return indexAsDouble(o, out);
    const pybind11::object real = stolen(PyNumber_Float(o));
    if (!real)
        return notThisKind(o);
    out = PyFloat_AS_DOUBLE(real.ptr());
    return true;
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
    // The first try reads the value as PyFloat_AsDouble does: through its
    // __float__, else through its __index__; the second, through float().
    PyNumberMethods* nb = numberSlots(o);
    double d = 0;
    bool read = false;
    if (nb && nb->nb_float) {
        d = PyFloat_AsDouble(o);
        read = !(d == -1.0 && PyErr_Occurred()) || notThisKind(o);
    } else if (nb && nb->nb_index) {
        read = indexAsDouble(o, d);
    }
    if (!read && !(PyNumber_Check(o) && floatOf(o, d)))
        return false;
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
    if (truth == 0 || truth == 1) {
        out = truth == 1;
        return true;
    }
    return PyErr_Occurred() && notThisKind(o);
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
