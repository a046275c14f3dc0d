#include "Arrays.h"

#include "HeldObject.h"
#include "Numbers.h"
#include "ReadChecks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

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

// What a conversion step found: a value; a value of the wrong type (the
// argument is not such an array: the next overload may try); or an error that
// the interpreter now holds and that ends the call (raised by the script's
// code, a signal handler or a failed allocation). Failures travel as results,
// not exceptions, so that what a step holds is released by ordinary returns
// (HeldObject.h).
enum class Load { value, wrongType, error };

// How deeply an element may lie inside the argument, counting each sequence
// level and each object that holds the element (a zero-dimensional object
// array or a ctypes object holds an object, which may hold another). A
// deeper element, or a cycle of holders, raises RecursionError instead of
// running the thread out of stack.
constexpr size_t kMaxNesting = 2000;

Load nestedTooDeeply()
{
    PyErr_Format(PyExc_RecursionError, "an element of the array argument lies more than %zu levels deep",
                 kMaxNesting);
    return Load::error;
}

// After an element's __index__ or __float__ failed: a TypeError means that
// the element is no number of that kind, so the argument is of the wrong
// type (as numpy's cast refuses it); any other error ends the call.
Load notANumber()
{
    if (!PyErr_ExceptionMatches(PyExc_TypeError))
        return Load::error;
    PyErr_Clear();
    return Load::wrongType;
}

// A failed allocation becomes MemoryError, held by the interpreter. Inline:
// a list of numbers adds each through it.
template <class F>
__attribute__((always_inline)) inline Load allocating(F&& f)
{
    try {
        f();
        return Load::value;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    PyErr_NoMemory();
    return Load::error;
}

// True when the failed export of obj's buffer ran a __buffer__ of the
// script's (interpreter 3.12 on): its exception is the script's, and ends the
// call. Other exporters refuse a request they cannot serve, which only tells
// that obj has no usable buffer. The export is told by the function that
// serves obj's type, not by a look-up of __buffer__: a look-up may run script
// code (the __eq__ of a key in a class's namespace) whose failure the
// interpreter clears, and with it the exporter's exception. That function, the
// one through which the interpreter serves the buffer of a class with a
// __buffer__ of its own, the interpreter keeps to itself: it is read off a
// class made for the purpose, once, with the exporter's exception set aside.
// Where no class could be made (no memory was left), the exporter's exception
// is kept.
bool exportedByScript(PyObject* obj)
{
#if PY_VERSION_HEX >= 0x030C0000
    static getbufferproc script = nullptr;
    if (!script) {
        PyObject* const pending = PyErr_GetRaisedException();
        PyObject* const cls = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyType_Type), "s(){sO}",
                                                    "Exporter", "__buffer__", Py_None);
        if (cls)
            script = reinterpret_cast<PyTypeObject*>(cls)->tp_as_buffer->bf_getbuffer;
        Py_XDECREF(cls);
        PyErr_SetRaisedException(pending);
    }
    const PyBufferProcs* const procs = Py_TYPE(obj)->tp_as_buffer;
    return !script || (procs && procs->bf_getbuffer == script);
#else
    (void)obj;
    return false;
#endif
}

// A buffer view that is released when it goes, as a HeldObject is: only
// while this thread holds the interpreter's lock it was taken under.
struct BufferView {
    Py_buffer view{};
    bool held = false;
    PyThreadState* owner = nullptr;

    // value: the view is held; wrongType: obj has no readable buffer; error:
    // the script's __buffer__ raised.
    Load get(PyObject* obj)
    {
        if (!PyObject_CheckBuffer(obj))
            return Load::wrongType;
        if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) != 0) {
            if (exportedByScript(obj))
                return Load::error;
            PyErr_Clear();
            return Load::wrongType;
        }
        held = true;
        owner = lockHolder();
        return Load::value;
    }
    ~BufferView() noexcept(false)
    {
        if (held && lockHolder() == owner)
            PyBuffer_Release(&view);
    }
};

// Calls f with every element of an n-dimensional buffer, in index order;
// stops at the first result other than a value.
template <class F>
Load forEachElement(const Py_buffer& view, F&& f)
{
    const int n = view.ndim;
    for (int d = 0; d < n; ++d)
        if (view.shape[d] == 0)
            return Load::value;
    Py_ssize_t index[kMaxDims] = {};
    for (;;) {
        Py_ssize_t offset = 0;
        for (int d = 0; d < n; ++d)
            offset += index[d] * (view.strides ? view.strides[d] : view.itemsize);
        if (const Load r = f(static_cast<const unsigned char*>(view.buf) + offset); r != Load::value)
            return r;
        int d = n - 1;
        for (; d >= 0 && ++index[d] == view.shape[d]; --d)
            index[d] = 0;
        if (d < 0)
            return Load::value;
    }
}

// One conversion of an argument into Array<T>.
template <class T>
class Loader {
public:
    explicit Loader(Array<T>& out) : out_(out) {}

    // Texts are refused, bytes too: numpy makes a scalar of them. A bytearray
    // is an array of uint8 values, as an array.array("B") is. An object
    // without a usable buffer is read as nested sequences.
    Load load(PyObject* obj)
    {
        out_ = Array<T>{};
        if (PyUnicode_Check(obj) || PyBytes_Check(obj))
            return Load::wrongType;
        BufferView buffer;
        switch (buffer.get(obj)) {
        case Load::value:
            return loadFromBuffer(buffer.view);
        case Load::wrongType:
            return loadFromSequence(obj);
        case Load::error:
            break;
        }
        return Load::error;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    Array<T>& out_;
    // What the walk of nested sequences has found: the item count of each
    // level (set by the first sequence that ends at that level, npos before;
    // `levels` of them are in use) and the level of the numbers (fixed by the
    // first number).
    size_t dims_[kMaxDims] = {};
    size_t levels_ = 0;
    size_t leafDepth_ = npos;
    size_t itemsRead_ = 0;

    // Counts an item read; every few thousand, lets the signal handlers run,
    // so that Ctrl-C stops an endless sequence.
    Load countItem()
    {
        return signalsHandled(itemsRead_) ? Load::value : Load::error;
    }

    // ---- buffer protocol ----------------------------------------------------

    // Takes one element of a buffer: a number is read into out; an object is
    // held in `held` (in place of what it held) and `object` set, for the
    // caller to go on with.
    Load takeElement(const unsigned char* p, const ElementType& type, T& out, HeldObject& held, bool& object)
    {
        object = false;
        if (type.kind != 'O') {
            out = readElement<T>(p, type);
            return Load::value;
        }
        // The signal handlers run before the element is read: they may change
        // the buffer.
        if (const Load r = countItem(); r != Load::value)
            return r;
        PyObject* raw;
        std::memcpy(&raw, p, sizeof raw);
        if (!raw)
            return Load::wrongType;
        // Held while its conversion runs script code that may change the buffer.
        held = HeldObject::borrowed(raw);
        object = true;
        return Load::value;
    }

    // One element of a buffer at nesting level `depth`; an element of an
    // object array is a number object, cast as a sequence's number is.
    Load loadElement(const unsigned char* p, const ElementType& type, size_t depth, T& out)
    {
        HeldObject item;
        bool object = false;
        if (const Load r = takeElement(p, type, out, item, object); r != Load::value || !object)
            return r;
        return loadNumber(item.get(), depth, out);
    }

    // The argument's buffer.
    Load loadFromBuffer(const Py_buffer& view)
    {
        ElementType type;
        if (!parseFormat(view.format, static_cast<size_t>(view.itemsize), type) || view.ndim > kMaxDims)
            return Load::wrongType;
        // An object array converts only when every element is a number, as
        // numpy's cast of it does.
        if (type.kind == 'O') {
            T ignored{};
            const auto check = [&](const unsigned char* p) { return loadElement(p, type, 1, ignored); };
            if (const Load r = forEachElement(view, check); r != Load::value)
                return r;
        }
        out_.zeroDim = view.ndim == 0;
        out_.count = 1;
        for (int d = 0; d < view.ndim; ++d)
            out_.count *= static_cast<size_t>(view.shape[d]);
        out_.firstDim = view.ndim == 0 ? 0 : static_cast<size_t>(view.shape[0]);
        const Py_ssize_t stride = view.ndim == 0 ? 0 : (view.strides ? view.strides[0] : view.itemsize);
        const size_t n = view.ndim == 0 ? 1 : std::min(out_.count, out_.firstDim);
        if (const Load r = allocating([&] { out_.firstAxis.resize(n); }); r != Load::value)
            return r;
        const auto* base = static_cast<const unsigned char*>(view.buf);
        for (size_t i = 0; i < n; ++i)
            if (const Load r = loadElement(base + static_cast<Py_ssize_t>(i) * stride, type, 1, out_.firstAxis[i]);
                r != Load::value)
                return r;
        return Load::value;
    }

    // What an object with a zero-dimensional buffer (a numpy scalar or
    // zero-dimensional array, a ctypes object) holds.
    enum class Scalar {
        none,   // obj has no such buffer
        number, // its element is a number, read into out
        object, // its element is an object, now held in `held`
    };

    // Reads obj's zero-dimensional buffer, if it has one. An object element
    // is held in `held` in place of what it held (obj, or nothing), and obj's
    // view is let go on return: the caller goes on with the element.
    Load loadScalarBuffer(PyObject* obj, Scalar& scalar, T& out, HeldObject& held)
    {
        scalar = Scalar::none;
        BufferView buffer;
        if (const Load got = buffer.get(obj); got != Load::value)
            return got == Load::wrongType ? Load::value : got;
        if (buffer.view.ndim != 0)
            return Load::value;
        ElementType type;
        if (!parseFormat(buffer.view.format, static_cast<size_t>(buffer.view.itemsize), type))
            return Load::wrongType;
        // What `held` held stays alive with the view until the return.
        bool object = false;
        const Load r = takeElement(static_cast<const unsigned char*>(buffer.view.buf), type, out, held, object);
        if (r == Load::value)
            scalar = object ? Scalar::object : Scalar::number;
        return r;
    }

    // ---- nested sequences ---------------------------------------------------

    // A zero-dimensional array is a number, not a sequence, as it is to numpy; a
    // text or bytes is neither.
    Load isSequence(PyObject* o, bool& sequence)
    {
        sequence = false;
        if (!PySequence_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o))
            return Load::value;
        BufferView buffer;
        const Load got = buffer.get(o);
        if (got == Load::error)
            return got;
        sequence = got == Load::wrongType || buffer.view.ndim != 0;
        return Load::value;
    }

    // A Python int, cast to T: wrapped into u32 as a C cast does.
    static Load loadInteger(PyObject* o, T& out)
    {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            if (v == -1 && PyErr_Occurred()) {
                PyErr_Clear();
                return Load::wrongType;
            }
            if constexpr (std::is_same_v<T, float>)
                out = static_cast<float>(static_cast<double>(v));
            else
                out = static_cast<uint32_t>(v);
            return Load::value;
        }
        if constexpr (std::is_same_v<T, float>) {
            const double d = PyLong_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                return Load::wrongType;
            }
            out = static_cast<float>(d);
        } else {
            const unsigned long long u = PyLong_AsUnsignedLongLong(o);
            if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                PyErr_Clear();
                return Load::wrongType;
            }
            out = static_cast<uint32_t>(u);
        }
        return Load::value;
    }

    // One number at nesting level `depth`, cast to T. Python ints wrap into
    // u32 like a C cast; floats follow floatToU32; numpy scalars and
    // zero-dimensional arrays are cast from their own element type. A number
    // of another kind is read through its __index__ or __float__: a TypeError
    // of theirs answers "wrong type", any other exception is the call's.
    //
    // An object that stands for another (a zero-dimensional object buffer's
    // element, an __index__ result) is followed in this loop, one level deeper
    // each time, holding only the object in hand: a chain of holders as long
    // as the bound takes no more of the stack than one number does.
    Load loadNumber(PyObject* o, size_t depth, T& out)
    {
        HeldObject held; // the object in hand once the loop has left o
        for (;; ++depth, o = held.get()) {
            if (depth > kMaxNesting)
                return nestedTooDeeply();
            if (PyLong_Check(o))
                return loadInteger(o, out);
            if (PyFloat_Check(o)) {
                out = fromDouble<T>(PyFloat_AS_DOUBLE(o));
                return Load::value;
            }
            Scalar scalar = Scalar::none;
            if (const Load r = loadScalarBuffer(o, scalar, out, held); r != Load::value)
                return r;
            if (scalar == Scalar::number)
                return Load::value;
            if (scalar == Scalar::object)
                continue;
            // Numbers of other kinds.
            PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
            if (!nb || (!nb->nb_float && !nb->nb_index))
                return Load::wrongType;
            if (nb->nb_index && !nb->nb_float) {
                HeldObject index(PyNumber_Index(o));
                if (!index)
                    return notANumber();
                held = std::move(index);
                continue;
            }
            const double d = PyFloat_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred())
                return notANumber();
            out = fromDouble<T>(d);
            return Load::value;
        }
    }

    // Whether a number may lie at nesting level `depth`: the numbers must all
    // lie at one level (fixed by the first), below every sequence. This and
    // addToColumn are inline in both leaves, which every item of a list of
    // numbers passes through.
    __attribute__((always_inline)) bool numbersLieAt(size_t depth)
    {
        if (depth == leafDepth_)
            return true;
        if (leafDepth_ != npos || depth < levels_)
            return false; // ragged
        leafDepth_ = depth;
        return true;
    }

    // Adds the number of element a[i, 0, ..., 0] to the first axis: `column`
    // is set on its path.
    __attribute__((always_inline)) Load addToColumn(T value, bool column)
    {
        if (column)
            return allocating([&] { out_.firstAxis.push_back(value); });
        return Load::value;
    }

    // A number at nesting level `depth`.
    Load leaf(PyObject* o, size_t depth, bool column)
    {
        if (!numbersLieAt(depth))
            return Load::wrongType;
        T value{};
        if (const Load r = loadNumber(o, depth, value); r != Load::value)
            return r;
        return addToColumn(value, column);
    }

    // The same for an exact float or int, which runs no script code.
    Load plainLeaf(PyObject* o, size_t depth, bool column)
    {
        if (!numbersLieAt(depth))
            return Load::wrongType;
        T value;
        if (PyFloat_CheckExact(o)) {
            value = fromDouble<T>(PyFloat_AS_DOUBLE(o));
        } else if (const Load r = loadInteger(o, value); r != Load::value) {
            return r;
        }
        return addToColumn(value, column);
    }

    // Walks o at nesting level `depth`: every sequence of a level must hold as
    // many items as the first of that level, and the numbers must all lie at one
    // level. The items are read as they arrive, through the iterator protocol
    // (an exact list or tuple in place, as its own iterator reads it), so the
    // length a sequence claims (__len__) decides nothing, and a sequence stops
    // being read as soon as it holds more items than the first of its level.
    // `column` is set on the path of element a[i, 0, ..., 0], whose number
    // joins the first axis.
    Load walk(PyObject* o, size_t depth, bool column)
    {
        if (depth > kMaxNesting)
            return nestedTooDeeply();
        const bool exact = PyList_CheckExact(o) || PyTuple_CheckExact(o);
        bool sequence = exact;
        if (!exact)
            if (const Load r = isSequence(o, sequence); r != Load::value)
                return r;
        if (leafDepth_ == npos ? !sequence : depth == leafDepth_) {
            // A sequence where the numbers lie: ragged.
            if (sequence)
                return Load::wrongType;
            return leaf(o, depth, column);
        }
        if (!sequence || depth >= size_t(kMaxDims))
            return Load::wrongType;
        if (levels_ <= depth) {
            for (size_t d = levels_; d <= depth; ++d)
                dims_[d] = npos;
            levels_ = depth + 1;
        }
        size_t n = 0;
        const Load r = exact ? walkItems(o, depth, column, n) : iterate(o, depth, column, n);
        if (r != Load::value)
            return r;
        if (dims_[depth] == npos)
            dims_[depth] = n;
        return dims_[depth] == n ? Load::value : Load::wrongType;
    }

    // One item of a sequence at level `depth`, the n-th.
    Load walkItem(PyObject* item, size_t depth, bool column, size_t n)
    {
        if (n == dims_[depth])
            return Load::wrongType; // longer than the first of its level
        return walk(item, depth + 1, column && (depth == 0 || n == 0));
    }

    // The items of any other sequence, through its iterator; n counts them.
    Load iterate(PyObject* o, size_t depth, bool column, size_t& n)
    {
        HeldObject items(PyObject_GetIter(o));
        if (!items)
            return Load::error;
        while (PyObject* next = PyIter_Next(items.get())) {
            HeldObject item(next, items);
            if (const Load r = walkItem(item.get(), depth, column, n); r != Load::value)
                return r;
            item.reset();
            ++n;
            if (const Load r = countItem(); r != Load::value)
                return r;
        }
        return PyErr_Occurred() ? Load::error : Load::value;
    }

    // The items of an exact list or tuple, read in place as its iterator
    // would read them: up to its size at each step, which script code run by
    // an item may change. An exact float or int is read as it lies; any other
    // item is held while it is walked. n counts the items.
    Load walkItems(PyObject* o, size_t depth, bool column, size_t& n)
    {
        const bool list = PyList_CheckExact(o);
        // The first axis, when it is this sequence's numbers or rows, gets room
        // for all of them at once (or grows as it goes when there is none).
        if (depth == 0) {
            try {
                out_.firstAxis.reserve(static_cast<size_t>(Py_SIZE(o)));
            } catch (const std::bad_alloc&) {
            } catch (const std::length_error&) {
            }
        }
        for (;; ++n) {
            const auto i = static_cast<Py_ssize_t>(n);
            if (i >= (list ? PyList_GET_SIZE(o) : PyTuple_GET_SIZE(o)))
                return Load::value;
            PyObject* const item = list ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i);
            if (n == dims_[depth])
                return Load::wrongType; // longer than the first of its level
            if (PyFloat_CheckExact(item) || PyLong_CheckExact(item)) {
                if (const Load r = plainLeaf(item, depth + 1, column && (depth == 0 || n == 0)); r != Load::value)
                    return r;
            } else {
                const HeldObject held = HeldObject::borrowed(item);
                if (const Load r = walk(held.get(), depth + 1, column && (depth == 0 || n == 0)); r != Load::value)
                    return r;
            }
            if (const Load r = countItem(); r != Load::value)
                return r;
        }
    }

    Load loadFromSequence(PyObject* obj)
    {
        if (const Load r = walk(obj, 0, true); r != Load::value)
            return r;
        out_.zeroDim = levels_ == 0;
        out_.count = 1;
        for (size_t d = 0; d < levels_; ++d)
            out_.count *= dims_[d];
        out_.firstDim = levels_ == 0 ? 0 : dims_[0];
        return Load::value;
    }
};

template <class T>
bool loadArray(py::handle obj, Array<T>& out)
{
    if (!obj || obj.is_none())
        return false;
    switch (Loader<T>(out).load(obj.ptr())) {
    case Load::value:
        return true;
    case Load::wrongType:
        return false;
    case Load::error:
        break;
    }
    throw py::error_already_set();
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
