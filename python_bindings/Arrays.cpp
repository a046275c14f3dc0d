/*
 * Converts a Python object into an Array of float or uint32 values, then into a plain vector.
 * loadArray tries the buffer protocol first and walks nested sequences only when the object offers
 * no usable buffer. Both paths fill the same fields: zeroDim, the total count, the first
 * dimension's length, and the values along the first axis (element [i,0,...,0] for each i).
 * toVector then accepts only data whose count does not exceed its first dimension, which means at
 * most one axis longer than 1.
 */
#include "Arrays.h"

#include "Numbers.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace py = pybind11;

namespace pyvkm {

namespace {

// Deepest nesting accepted from either a buffer or a nested sequence; deeper input is refused.
constexpr int kMaxDims = 32;

// float targets take a plain cast; uint32 targets go through floatToU32, the same rule loadNumber
// applies to Python floats.
template <class T>
T fromDouble(double v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else
        return floatToU32(v);
}

// Integers are cast directly; for uint32 a signed or wider source wraps modulo 2^32, so int64 -1
// becomes 4294967295.
template <class T, class I>
T fromInteger(I v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else
        return static_cast<uint32_t>(v);
}

// ---- buffer protocol --------------------------------------------------------

struct ElementType {
    char kind = 0;   // 'b' bool, 'i' signed, 'u' unsigned, 'f' float
    size_t size = 0; // bytes
    // Set only for big-endian formats with items wider than one byte; readElement then reverses
    // the bytes before reinterpreting them.
    bool swap = false;
};

// Accepts one optional byte-order prefix followed by exactly one type code, and checks itemsize
// against what that code allows. For example, '<i' with itemsize 4 gives kind 'i', size 4 and no
// swap, while 'ii' or '3f' is rejected.
bool parseFormat(const char* format, size_t itemsize, ElementType& type)
{
    // A null format means unsigned bytes under the buffer protocol.
    if (!format)
        format = "B";
    bool bigEndian = false;
    if (*format == '@' || *format == '=' || *format == '<') {
        ++format;
    } else if (*format == '>' || *format == '!') {
        bigEndian = true;
        ++format;
    }
    if (format[0] == 0 || format[1] != 0)
        return false;
    const char code = format[0];
    type.size = itemsize;
    type.swap = bigEndian && itemsize > 1;
    switch (code) {
    case '?': type.kind = 'b'; return itemsize == 1;
    case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
        type.kind = 'i'; return itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8;
    case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N':
        type.kind = 'u'; return itemsize == 1 || itemsize == 2 || itemsize == 4 || itemsize == 8;
    case 'e': case 'f': case 'd':
        type.kind = 'f'; return itemsize == 2 || itemsize == 4 || itemsize == 8;
    case 'g':
        type.kind = 'f'; return itemsize == sizeof(long double);
    default:
        return false;
    }
}

// Decodes an IEEE half. 0x3C00 has exp 15 and frac 0, giving ldexp(1024, 15-25) = 1.0. Exp 0 gives
// subnormals frac*2^-24, and exp 31 gives infinity or NaN.
double halfToDouble(uint16_t h)
{
    const int sign = h >> 15, exp = (h >> 10) & 0x1f, frac = h & 0x3ff;
    double v;
    if (exp == 0)
        v = std::ldexp(frac, -24);
    else if (exp == 31)
        v = frac ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(frac + 1024, exp - 25);
    return sign ? -v : v;
}

template <class T>
T readElement(const unsigned char* p, const ElementType& type)
{
    // 16 bytes covers every size parseFormat admits, long double included.
    unsigned char bytes[16];
    std::memcpy(bytes, p, type.size);
    if (type.swap)
        for (size_t i = 0; i < type.size / 2; ++i)
            std::swap(bytes[i], bytes[type.size - 1 - i]);

    // Each inner default serves the widest size parseFormat admits for that kind: 8 bytes for
    // integers, sizeof(long double) for 'g'.
    switch (type.kind) {
    case 'b':
        return fromInteger<T>(bytes[0] != 0 ? 1 : 0);
    case 'i':
        switch (type.size) {
        case 1: { int8_t v; std::memcpy(&v, bytes, 1); return fromInteger<T>(v); }
        case 2: { int16_t v; std::memcpy(&v, bytes, 2); return fromInteger<T>(v); }
        case 4: { int32_t v; std::memcpy(&v, bytes, 4); return fromInteger<T>(v); }
        default: { int64_t v; std::memcpy(&v, bytes, 8); return fromInteger<T>(v); }
        }
    case 'u':
        switch (type.size) {
        case 1: return fromInteger<T>(bytes[0]);
        case 2: { uint16_t v; std::memcpy(&v, bytes, 2); return fromInteger<T>(v); }
        case 4: { uint32_t v; std::memcpy(&v, bytes, 4); return fromInteger<T>(v); }
        default: { uint64_t v; std::memcpy(&v, bytes, 8); return fromInteger<T>(v); }
        }
    default:
        switch (type.size) {
        case 2: { uint16_t v; std::memcpy(&v, bytes, 2); return fromDouble<T>(halfToDouble(v)); }
        case 4: {
            float v;
            std::memcpy(&v, bytes, 4);
            // A 4-byte float goes straight to T without passing through double.
            if constexpr (std::is_same_v<T, float>)
                return v;
            else
                return floatToU32(v);
        }
        case 8: { double v; std::memcpy(&v, bytes, 8); return fromDouble<T>(v); }
        default: { long double v; std::memcpy(&v, bytes, sizeof v); return fromDouble<T>(static_cast<double>(v)); }
        }
    }
}

// Answers 1 when loaded, 0 when the object has no usable buffer (try the
// sequence road), -1 when it has a buffer that cannot be cast.
template <class T>
int loadFromBuffer(py::handle obj, Array<T>& out)
{
    // str, bytes and bytearray are refused outright (-1), so they never reach the sequence path
    // and are never read as byte arrays.
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) || PyByteArray_Check(obj.ptr()))
        return -1;
    if (!PyObject_CheckBuffer(obj.ptr()))
        return 0;
    Py_buffer view;
    // PyBUF_RECORDS_RO asks for format, shape and strides, so a non-contiguous view is read in
    // place through its strides.
    if (PyObject_GetBuffer(obj.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return 0;
    }
    ElementType type;
    int result = -1;
    // An unreadable format or too many dimensions leaves result at -1, so loadArray fails without
    // trying the sequence path.
    if (parseFormat(view.format, static_cast<size_t>(view.itemsize), type) && view.ndim <= kMaxDims) {
        out.zeroDim = view.ndim == 0;
        out.count = 1;
        for (int d = 0; d < view.ndim; ++d)
            out.count *= static_cast<size_t>(view.shape[d]);
        out.firstDim = view.ndim == 0 ? 0 : static_cast<size_t>(view.shape[0]);
        // Only the first stride matters: element [i,0,...,0] lies at i*strides[0]. Null strides
        // mean a C-contiguous layout, so the item size is the step.
        const Py_ssize_t stride = view.ndim == 0 ? 0 : (view.strides ? view.strides[0] : view.itemsize);
        // A zero-length later axis makes count 0, so nothing is read; shape (3, 0) yields an empty
        // first axis.
        const size_t n = out.count < out.firstDim ? out.count : out.firstDim;
        const auto* base = static_cast<const unsigned char*>(view.buf);
        // A zero-dimensional buffer still yields its single scalar.
        out.firstAxis.resize(view.ndim == 0 ? 1 : n);
        for (size_t i = 0; i < out.firstAxis.size(); ++i)
            out.firstAxis[i] = readElement<T>(base + static_cast<Py_ssize_t>(i) * stride, type);
        result = 1;
    }
    PyBuffer_Release(&view);
    return result;
}

// ---- nested sequences -------------------------------------------------------

bool isSequence(PyObject* o)
{
    // Text and byte strings are sequences to Python but are leaves here, so 'abc' fails as a
    // number instead of splitting into characters.
    return PySequence_Check(o) && !PyUnicode_Check(o) && !PyBytes_Check(o) && !PyByteArray_Check(o);
}

// One number of a sequence, cast to T. Python ints wrap into u32 like a C
// cast; floats follow floatToU32.
template <class T>
bool loadNumber(PyObject* o, T& out)
{
    if (PyLong_Check(o)) {
        int overflow = 0;
        // In long long range the C cast applies, so -1 becomes 4294967295 for uint32. Larger ints
        // go through double for float, or through unsigned long long for uint32, which fails for
        // negatives.
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            if constexpr (std::is_same_v<T, float>)
                out = static_cast<float>(static_cast<double>(v));
            else
                out = static_cast<uint32_t>(v);
            return true;
        }
        if constexpr (std::is_same_v<T, float>) {
            const double d = PyLong_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            out = static_cast<float>(d);
            return true;
        } else {
            const unsigned long long u = PyLong_AsUnsignedLongLong(o);
            if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                PyErr_Clear();
                return false;
            }
            out = static_cast<uint32_t>(u);
            return true;
        }
    }
    if (PyFloat_Check(o)) {
        out = fromDouble<T>(PyFloat_AS_DOUBLE(o));
        return true;
    }
    // Numbers of other kinds (numpy scalars among them).
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (!nb || (!nb->nb_float && !nb->nb_index))
        return false;
    // Index-only types are turned into a Python int and sent back through the PyLong branch,
    // keeping its wrapping rule.
    if (nb->nb_index && !nb->nb_float) {
        py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(o));
        if (!i) {
            PyErr_Clear();
            return false;
        }
        return loadNumber<T>(i.ptr(), out);
    }
    // Anything with nb_float is read as a double and follows the float rule, even if it also has
    // nb_index.
    const double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    out = fromDouble<T>(d);
    return true;
}

// Walks one nesting level: checks that every item at depth `depth` has the
// shape found first and that the leaves are numbers.
template <class T>
bool walkSequence(PyObject* o, int depth, std::vector<size_t>& shape, Array<T>& out, bool firstColumn)
{
    const bool seq = isSequence(o);
    // At the shape's full depth the item must be a number. firstColumn marks the leaf [i,0,...,0],
    // and at most shape[0] such leaves are kept.
    if (depth == static_cast<int>(shape.size())) {
        if (seq)
            return false; // deeper than the shape found first: ragged
        T value{};
        if (!loadNumber<T>(o, value))
            return false;
        if (firstColumn && depth > 0 && out.firstAxis.size() < shape[0])
            out.firstAxis.push_back(value);
        return true;
    }
    if (!seq)
        return false;
    const Py_ssize_t n = PySequence_Size(o);
    // Every sibling must match the length first seen at this depth, so [[1,2],[3]] fails here.
    if (n < 0 || static_cast<size_t>(n) != shape[depth]) {
        PyErr_Clear();
        return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(o, i));
        if (!item) {
            PyErr_Clear();
            return false;
        }
        // Each top-level item starts its own first-axis entry; below that, only the index-0 path
        // stays in the column.
        const bool column = depth == 0 ? true : (firstColumn && i == 0);
        if (!walkSequence(item.ptr(), depth + 1, shape, out, column))
            return false;
    }
    return true;
}

template <class T>
bool loadFromSequence(py::handle obj, Array<T>& out)
{
    // The shape is read off the first item at each level.
    std::vector<size_t> shape;
    // Follows item 0 down each level to record the shape. An empty sequence stops the descent, so
    // [[]] has shape [1, 0] and no leaves.
    py::object cur = py::reinterpret_borrow<py::object>(obj);
    while (isSequence(cur.ptr())) {
        if (shape.size() == kMaxDims)
            return false;
        const Py_ssize_t n = PySequence_Size(cur.ptr());
        if (n < 0) {
            PyErr_Clear();
            return false;
        }
        shape.push_back(static_cast<size_t>(n));
        if (n == 0)
            break;
        cur = py::reinterpret_steal<py::object>(PySequence_GetItem(cur.ptr(), 0));
        if (!cur) {
            PyErr_Clear();
            return false;
        }
    }
    out = Array<T>{};
    out.zeroDim = shape.empty();
    out.count = 1;
    for (size_t d : shape)
        out.count *= d;
    out.firstDim = shape.empty() ? 0 : shape[0];
    // No sequence at all: the object must be a single number, stored as a zero-dimensional array.
    if (shape.empty()) {
        T value{};
        if (!loadNumber<T>(obj.ptr(), value))
            return false;
        out.firstAxis.push_back(value);
        return true;
    }
    // A one-dimensional list: the leaves are the first axis itself.
    if (shape.size() == 1) {
        out.firstAxis.reserve(shape[0]);
        for (size_t i = 0; i < shape[0]; ++i) {
            py::object item = py::reinterpret_steal<py::object>(PySequence_GetItem(obj.ptr(), static_cast<Py_ssize_t>(i)));
            T value{};
            // A nested item under a one-level shape means ragged input and is rejected.
            if (!item || isSequence(item.ptr()) || !loadNumber<T>(item.ptr(), value)) {
                PyErr_Clear();
                return false;
            }
            out.firstAxis.push_back(value);
        }
        return true;
    }
    return walkSequence(obj.ptr(), 0, shape, out, true);
}

template <class T>
bool loadArray(py::handle obj, Array<T>& out)
{
    // None is refused before either path is tried.
    if (!obj || obj.is_none())
        return false;
    out = Array<T>{};
    const int fromBuffer = loadFromBuffer(obj, out);
    // Only 0 (no usable buffer) falls back to sequences; -1 fails at once.
    if (fromBuffer != 0)
        return fromBuffer > 0;
    return loadFromSequence(obj, out);
}

template <class T>
std::vector<T> toVector(const Array<T>& a)
{
    // A scalar cannot become a vector.
    if (a.zeroDim)
        throw py::index_error("too many indices for an array");
    // Shape (3, 2) has count 6 > 3 and is refused; shape (3, 1) passes and returns its column.
    if (a.count > a.firstDim)
        throw py::index_error(fmt::format("index {} is out of bounds for axis 0 with size {}", a.firstDim, a.firstDim));
    return a.firstAxis;
}

} // namespace

bool loadFloat32Array(py::handle obj, Float32Array& out)
{
    return loadArray(obj, out);
}

bool loadUInt32Array(py::handle obj, UInt32Array& out)
{
    return loadArray(obj, out);
}

std::vector<float> toFloatVector(const Float32Array& a)
{
    return toVector(a);
}

std::vector<uint32_t> toUInt32Vector(const UInt32Array& a)
{
    return toVector(a);
}

} // namespace pyvkm
