// Included in every translation unit of the modules, after
// WeakInterpreterSymbols.h, so that every one of them converts lists into
// vectors with this caster.
//
// pybind11's own list conversion reserves room for the length a sequence
// claims (__len__) before it reads a single item: a sequence that claims 2**40
// items would have the conversion allocate for them. This caster reads the
// items through the iterator protocol and lets the vector grow as they
// arrive; only a list or a tuple, whose length is its real size, has its room
// reserved ahead.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <utility>
#include <vector>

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
        object items = reinterpret_steal<object>(PyObject_GetIter(src.ptr()));
        if (!items)
            throw error_already_set();
        while (PyObject* next = PyIter_Next(items.ptr())) {
            object item = reinterpret_steal<object>(next);
            make_caster<T> conv;
            if (!conv.load(item, convert))
                return false;
            list.push_back(cast_op<T&&>(std::move(conv)));
        }
        if (PyErr_Occurred())
            throw error_already_set();
        return true;
    }
};

} // namespace pybind11::detail
