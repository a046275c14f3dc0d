#include "Arrays.h"

#include "HeldObject.h"
#include "Numbers.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace py = pybind11;

namespace pyvkm {

namespace {

constexpr int kMaxDims = 32;

template <class T>
T fromDouble(double v)
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else
        return floatToU32(v);
}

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
    char kind = 0;   // 'b' bool, 'i' signed, 'u' unsigned, 'f' float, 'O' object
    size_t size = 0; // bytes
    bool swap = false;
};

bool parseFormat(const char* format, size_t itemsize, ElementType& type)
{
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
    case 'O':
        type.kind = 'O'; return itemsize == sizeof(PyObject*);
    default:
        return false;
    }
}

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
    unsigned char bytes[16];
    std::memcpy(bytes, p, type.size);
    if (type.swap)
        for (size_t i = 0; i < type.size / 2; ++i)
            std::swap(bytes[i], bytes[type.size - 1 - i]);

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

// A buffer view that is released when it goes, as a HeldObject is: only
// while this thread holds the interpreter's lock it was taken under.
struct BufferView {
    Py_buffer view{};
    bool held = false;
    PyThreadState* owner = nullptr;

    // Answers false (and clears the error) when obj has no readable buffer.
    bool get(PyObject* obj)
    {
        if (!PyObject_CheckBuffer(obj))
            return false;
        if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return false;
        }
        held = true;
        owner = lockHolder();
        return true;
    }
    ~BufferView() noexcept(false)
    {
        if (held && lockHolder() == owner)
            PyBuffer_Release(&view);
    }
};

template <class T>
bool loadNumber(PyObject* o, T& out);

// One element of a buffer; an element of an object array is a number object,
// cast as a sequence's number is.
template <class T>
bool loadElement(const unsigned char* p, const ElementType& type, T& out)
{
    if (type.kind != 'O') {
        out = readElement<T>(p, type);
        return true;
    }
    PyObject* raw;
    std::memcpy(&raw, p, sizeof raw);
    if (!raw)
        return false;
    // Held while its conversion runs script code that may change the array.
    const HeldObject item = HeldObject::borrowed(raw);
    return loadNumber<T>(item.get(), out);
}

// Calls f with every element of an n-dimensional buffer, in index order;
// stops at the first false.
template <class F>
bool forEachElement(const Py_buffer& view, F&& f)
{
    const int n = view.ndim;
    for (int d = 0; d < n; ++d)
        if (view.shape[d] == 0)
            return true;
    Py_ssize_t index[kMaxDims] = {};
    for (;;) {
        Py_ssize_t offset = 0;
        for (int d = 0; d < n; ++d)
            offset += index[d] * (view.strides ? view.strides[d] : view.itemsize);
        if (!f(static_cast<const unsigned char*>(view.buf) + offset))
            return false;
        int d = n - 1;
        for (; d >= 0 && ++index[d] == view.shape[d]; --d)
            index[d] = 0;
        if (d < 0)
            return true;
    }
}

// Answers 1 when loaded, 0 when the object has no usable buffer (try the
// sequence road), -1 when it has a buffer that cannot be cast.
// Texts are refused, bytes too: numpy makes a scalar of them. A bytearray is
// an array of uint8 values, as an array.array("B") is.
template <class T>
int loadFromBuffer(py::handle obj, Array<T>& out)
{
    if (PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()))
        return -1;
    BufferView buffer;
    if (!buffer.get(obj.ptr()))
        return 0;
    const Py_buffer& view = buffer.view;
    ElementType type;
    if (!parseFormat(view.format, static_cast<size_t>(view.itemsize), type) || view.ndim > kMaxDims)
        return -1;
    // An object array converts only when every element is a number, as
    // numpy's cast of it does.
    if (type.kind == 'O') {
        T ignored{};
        if (!forEachElement(view, [&](const unsigned char* p) { return loadElement<T>(p, type, ignored); }))
            return -1;
    }
    out.zeroDim = view.ndim == 0;
    out.count = 1;
    for (int d = 0; d < view.ndim; ++d)
        out.count *= static_cast<size_t>(view.shape[d]);
    out.firstDim = view.ndim == 0 ? 0 : static_cast<size_t>(view.shape[0]);
    const Py_ssize_t stride = view.ndim == 0 ? 0 : (view.strides ? view.strides[0] : view.itemsize);
    const size_t n = out.count < out.firstDim ? out.count : out.firstDim;
    const auto* base = static_cast<const unsigned char*>(view.buf);
    out.firstAxis.resize(view.ndim == 0 ? 1 : n);
    for (size_t i = 0; i < out.firstAxis.size(); ++i)
        if (!loadElement<T>(base + static_cast<Py_ssize_t>(i) * stride, type, out.firstAxis[i]))
            return -1;
    return 1;
}

// A numpy scalar or zero-dimensional array stands for its element: answers 1
// when loaded, 0 when obj is no such buffer, -1 when its element cannot be
// cast.
template <class T>
int loadScalarBuffer(PyObject* obj, T& out)
{
    BufferView buffer;
    if (!buffer.get(obj))
        return 0;
    if (buffer.view.ndim != 0)
        return 0;
    ElementType type;
    if (!parseFormat(buffer.view.format, static_cast<size_t>(buffer.view.itemsize), type))
        return -1;
    return loadElement<T>(static_cast<const unsigned char*>(buffer.view.buf), type, out) ? 1 : -1;
}

// ---- nested sequences -------------------------------------------------------

bool isZeroDimensional(PyObject* o)
{
    BufferView buffer;
    return buffer.get(o) && buffer.view.ndim == 0;
}

// A zero-dimensional array is a number, not a sequence, as it is to numpy; a
// text or bytes is neither.
bool isSequence(PyObject* o)
{
    return PySequence_Check(o) && !PyUnicode_Check(o) && !PyBytes_Check(o) && !isZeroDimensional(o);
}

// One number of a sequence, cast to T. Python ints wrap into u32 like a C
// cast; floats follow floatToU32; numpy scalars and zero-dimensional arrays
// are cast from their own element type.
template <class T>
bool loadNumber(PyObject* o, T& out)
{
    if (PyLong_Check(o)) {
        int overflow = 0;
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
    if (const int scalar = loadScalarBuffer<T>(o, out))
        return scalar > 0;
    // Numbers of other kinds.
    PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
    if (!nb || (!nb->nb_float && !nb->nb_index))
        return false;
    if (nb->nb_index && !nb->nb_float) {
        const HeldObject i(PyNumber_Index(o));
        if (!i) {
            PyErr_Clear();
            return false;
        }
        return loadNumber<T>(i.get(), out);
    }
    const double d = PyFloat_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    out = fromDouble<T>(d);
    return true;
}

// What a walk has found of the nested sequences: the item count of each
// level (set by the first sequence that ends at that level, npos before) and
// the level of the numbers (fixed by the first number).
struct Shape {
    static constexpr size_t npos = static_cast<size_t>(-1);
    std::vector<size_t> dims;
    size_t leafDepth = npos;
};

// Walks o at nesting level `depth`: every sequence of a level must hold as
// many items as the first of that level, and the numbers must all lie at one
// level. The items are read through the iterator protocol as they arrive, so
// the length a sequence claims (__len__) decides nothing. `column` is set on
// the path of element a[i, 0, ..., 0], whose number joins the first axis.
template <class T>
bool walkSequence(PyObject* o, size_t depth, Shape& shape, Array<T>& out, bool column)
{
    const bool sequence = isSequence(o);
    if (shape.leafDepth == Shape::npos ? !sequence : depth == shape.leafDepth) {
        // A number where a sequence of this level was found, or a sequence
        // where the numbers lie: ragged.
        if (sequence || depth < shape.dims.size())
            return false;
        shape.leafDepth = depth;
        T value{};
        if (!loadNumber<T>(o, value))
            return false;
        if (column)
            out.firstAxis.push_back(value);
        return true;
    }
    if (!sequence || depth >= size_t(kMaxDims))
        return false;
    if (shape.dims.size() <= depth)
        shape.dims.resize(depth + 1, Shape::npos);
    const HeldObject items(PyObject_GetIter(o));
    if (!items) {
        PyErr_Clear();
        return false;
    }
    size_t n = 0;
    while (PyObject* next = PyIter_Next(items.get())) {
        HeldObject item(next, items);
        if (!walkSequence(item.get(), depth + 1, shape, out, column && (depth == 0 || n == 0)))
            return false;
        item.reset();
        ++n;
    }
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    if (shape.dims[depth] == Shape::npos)
        shape.dims[depth] = n;
    return shape.dims[depth] == n;
}

template <class T>
bool loadFromSequence(py::handle obj, Array<T>& out)
{
    out = Array<T>{};
    Shape shape;
    if (!walkSequence(obj.ptr(), 0, shape, out, true))
        return false;
    out.zeroDim = shape.dims.empty();
    out.count = 1;
    for (size_t d : shape.dims)
        out.count *= d;
    out.firstDim = shape.dims.empty() ? 0 : shape.dims[0];
    return true;
}

template <class T>
bool loadArray(py::handle obj, Array<T>& out)
{
    if (!obj || obj.is_none())
        return false;
    out = Array<T>{};
    const int fromBuffer = loadFromBuffer(obj, out);
    if (fromBuffer != 0)
        return fromBuffer > 0;
    return loadFromSequence(obj, out);
}

template <class T>
std::vector<T> toVector(const Array<T>& a)
{
    if (a.zeroDim)
        throw py::index_error("too many indices for an array");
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
