// The module's classes as types that cannot change, where the interpreter
// shares its attribute caches' numbering across interpreters only for such
// types.
//
// 3.13 caches attribute lookups by a number it gives each class. A class that
// a class statement (or any heap type) made takes its number from a counter
// of the interpreter that numbers it; an immutable type, from one counter of
// the process. The module's classes are made once and shared by every
// interpreter that imports the module, so as mutable classes, a class of ours
// numbered in one interpreter could carry the number that another
// interpreter gave a class of its own, and that interpreter's cache then
// answered one class's attributes for the other's ("'C0' object has no
// attribute 'getName'", __init__ of another class, object's own __class__ in
// place of the guard's). Immutable, they take numbers no interpreter gives to
// its own classes, and every interpreter caches them as before.
//
// makeTypesImmutable, run once at import after every class is registered,
// marks the module's classes and pybind11's own types beneath them (the
// metaclass, the instance base, the static-property type) immutable. A script
// still sets and deletes attributes of the module's classes as it could: the
// metaclass lifts the mark for the length of the assignment and sets it again
// afterwards, so the class is numbered anew from the process's counter. Script
// subclasses stay mutable, as they were. Nothing changes on 3.11, whose
// numbers are the process's own.
#pragma once

#include <pybind11/pybind11.h>

namespace pyvkm {

void makeTypesImmutable(pybind11::module_& m);

} // namespace pyvkm
