// Included in every translation unit of the modules, after
// WeakInterpreterSymbols.h, so that every one of them converts sequences into
// vectors, pairs, tuples and arrays with these casters.
//
// pybind11's own list conversion reserves room for the length a sequence
// claims (__len__) before it reads a single item: a sequence that claims 2**40
// items would have the conversion allocate for them. This caster reads the
// items through the iterator protocol and lets the vector grow as they
// arrive; only a list or a tuple, whose length is its real size, has its room
// reserved ahead.
//
// Every item is held as a HeldObject while its own conversion runs script
// code, so that a thread that the interpreter's shutdown ends inside that code
// releases nothing without the interpreter's lock. pybind11's casters of
// pairs, tuples and arrays hold the items they read in objects that release
// them unconditionally; the ones below take over their load and read the
// items as pybind11 does (the claimed size must be the value's, then each
// item by index). An item's conversion that throws (an error of the script's
// code, a signal, no memory) releases the items and the iterator before the
// exception leaves (releaseOnThrow), so no script code runs from a destructor
// of that unwinding.
//
// A sequence may never end: the conversion checks for signals as it reads
// (ReadChecks.h).
#pragma once

#include "HeldObject.h"
#include "NumberCasters.h"
#include "ReadChecks.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace pyvkm {

// True when src is a sequence that claims n items; an error raised by its
// __len__ is the call's error.
inline bool claimsSize(pybind11::handle src, size_t n)
{
    if (!pybind11::isinstance<pybind11::sequence>(src))
        return false;
    const Py_ssize_t size = PySequence_Size(src.ptr());
    if (size < 0)
        throw pybind11::error_already_set();
    return static_cast<size_t>(size) == n;
}

// Loads item i of seq into caster, holding the item in `item`; an error
// raised by its __getitem__ is the call's error.
template <class Caster>
bool loadItem(Caster& caster, pybind11::handle seq, size_t i, bool convert, HeldObject& item)
{
    item.hold(PySequence_GetItem(seq.ptr(), static_cast<Py_ssize_t>(i)));
    if (!item)
        throw pybind11::error_already_set();
    const bool loaded = caster.load(item.get(), convert);
    item.reset();
    return loaded;
}

// Loads the items of a pair or a tuple into its casters.
template <class Casters, size_t... Is>
bool loadItems(Casters& casters, pybind11::handle src, bool convert, std::index_sequence<Is...>)
{
    if (!claimsSize(src, sizeof...(Is)))
        return false;
    HeldObject item;
    return releaseOnThrow([&] { return (... && loadItem(std::get<Is>(casters), src, Is, convert, item)); }, item);
}

} // namespace pyvkm

namespace pybind11::detail {

template <class T>
struct type_caster<std::vector<T, std::allocator<T>>> : list_caster<std::vector<T, std::allocator<T>>, T> {
    bool load(handle src, bool convert)
    {
        if (!isinstance<sequence>(src) || isinstance<bytes>(src) || isinstance<str>(src))
            return false;
        auto& list = this->value;
        list.clear();
        if (PyList_Check(src.ptr()) || PyTuple_Check(src.ptr()))
            list.reserve(static_cast<size_t>(Py_SIZE(src.ptr())));
        pyvkm::HeldObject items(PyObject_GetIter(src.ptr()));
        if (!items)
            throw error_already_set();
        pyvkm::HeldObject item;
        return pyvkm::releaseOnThrow(
            [&] {
                size_t itemsRead = 0;
                while (PyObject* next = PyIter_Next(items.get())) {
                    item.hold(next, items);
                    make_caster<T> conv;
                    if (!conv.load(item.get(), convert))
                        return false;
                    list.push_back(cast_op<T&&>(std::move(conv)));
                    item.reset();
                    if (!pyvkm::signalsHandled(itemsRead))
                        break;
                }
                if (PyErr_Occurred())
                    throw error_already_set();
                return true;
            },
            item, items);
    }
};

// The constraint makes each of these preferred to pybind11's own
// specialisation for the same types, whose conversion back to Python they keep.
template <class T1, class T2>
    requires true
struct type_caster<std::pair<T1, T2>> : tuple_caster<std::pair, T1, T2> {
    bool load(handle src, bool convert)
    {
        return pyvkm::loadItems(this->subcasters, src, convert, std::index_sequence_for<T1, T2>{});
    }
};

template <class... Ts>
    requires true
struct type_caster<std::tuple<Ts...>> : tuple_caster<std::tuple, Ts...> {
    bool load(handle src, bool convert)
    {
        return pyvkm::loadItems(this->subcasters, src, convert, std::index_sequence_for<Ts...>{});
    }
};

template <class T, size_t N>
    requires true
struct type_caster<std::array<T, N>> : array_caster<std::array<T, N>, T, false, N> {
    bool load(handle src, bool convert)
    {
        if (!pyvkm::claimsSize(src, N))
            return false;
        pyvkm::HeldObject item;
        return pyvkm::releaseOnThrow(
            [&] {
                for (size_t i = 0; i < N; ++i) {
                    make_caster<T> conv;
                    if (!pyvkm::loadItem(conv, src, i, convert, item))
                        return false;
                    this->value[i] = cast_op<T&&>(std::move(conv));
                }
                return true;
            },
            item);
    }
};

} // namespace pybind11::detail
