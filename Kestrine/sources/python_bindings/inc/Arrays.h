// Float32 and uint32 array arguments. A script may pass any object with the
// buffer protocol (numpy arrays among them) or any nested sequence of numbers;
// the value is cast to the element type with numpy's forced-casting rules
// without importing numpy. The copy into a plain vector follows the first axis
// only (toFloatVector, toUInt32Vector).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pyvkm {

// An array argument after conversion: the element count (product of the
// dimensions, 1 for a zero-dimensional array), the first dimension and the
// elements along the first axis (element i is a[i, 0, ..., 0]).
template <class T>
struct Array {
    std::vector<T> firstAxis;
    size_t count = 0;
    size_t firstDim = 0;
    bool zeroDim = false;
};

using Float32Array = Array<float>;
using UInt32Array = Array<uint32_t>;

// Converts `obj`; answers false with `error` set when the object is not an
// array of numbers.
bool loadFloat32Array(pybind11::handle obj, Float32Array& out);
bool loadUInt32Array(pybind11::handle obj, UInt32Array& out);

// The list of values; raises IndexError when the array has more elements than
// its first dimension, or is zero-dimensional.
std::vector<float> toFloatVector(const Float32Array& a);
std::vector<uint32_t> toUInt32Vector(const UInt32Array& a);

} // namespace pyvkm

namespace pybind11::detail {

template <>
struct type_caster<pyvkm::Float32Array> {
    PYBIND11_TYPE_CASTER(pyvkm::Float32Array, _("numpy.ndarray[numpy.float32]"));
    bool load(handle src, bool) { return pyvkm::loadFloat32Array(src, value); }
    static handle cast(const pyvkm::Float32Array&, return_value_policy, handle) = delete;
};

template <>
struct type_caster<pyvkm::UInt32Array> {
    PYBIND11_TYPE_CASTER(pyvkm::UInt32Array, _("numpy.ndarray[numpy.uint32]"));
    bool load(handle src, bool) { return pyvkm::loadUInt32Array(src, value); }
    static handle cast(const pyvkm::UInt32Array&, return_value_policy, handle) = delete;
};

} // namespace pybind11::detail
