// The guard of __class__ assignment on objects of bound classes.
//
// Every bound class has the same instance layout (pybind11's instance, with
// the C++ part's pointer and holder beside the header), so CPython lets a
// script move an object under any other bound class: n.__class__ = Transform
// on a Node. Every method then takes the C++ part beneath for the new class's
// C++ type, and a call on it reads or writes memory of another type. The
// method guard cannot see this: the C++ part exists, only it is of the wrong
// type.
//
// guardClassAssignment, run once at import, puts a __class__ descriptor on
// pybind11's common base of every bound class. Reading it answers the
// object's type, as object.__class__ does. Assigning it refuses with
// TypeError, and leaves the object as it was, when the bound classes beneath
// the new class (pybind11's all_type_info) are not those beneath the
// object's class; otherwise the assignment goes on to object.__class__, with
// CPython's own checks. So two script subclasses of one bound class still
// trade places, and a plain script class's object stays out, as before.
// obj.__class__ = X, setattr and object.__setattr__ all find the descriptor
// on the object's type.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace pyvkm {

void guardClassAssignment();

// "A.__init__() and B.__init__()": the constructors that make the given C++
// parts, for the errors that name them.
std::string initMakers(const std::vector<pybind11::detail::type_info*>& parts);

} // namespace pyvkm
