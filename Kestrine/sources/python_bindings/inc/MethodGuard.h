// The guard of every script method against a missing or half-made object.
//
// pybind11 hands a method bound as a member function pointer a null object
// when the script calls it on None (Model.getName(None)), and an object whose
// C++ part was never made (Node.__new__(Node), or a subclass whose __init__
// failed before it called the base's) as uninitialised memory. Either would
// crash. guardMethods, run once after every class is registered, wraps the
// call of every method of every class of the module (and of every module
// function) so that such a call raises TypeError before any argument is
// converted: a self that is None, and a self or argument whose C++ part was
// never made. Objects inside a list argument are left to pybind11, which
// refuses one that was never made with its own error.
//
// A base class's __init__ called on an object of a derived class
// (FakeOmniLights.__init__ in a subclass of AnimatedFakeOmniLight) makes
// pybind11 throw before its own error handling starts, which would end the
// process. guardMethods also puts a check in front of pybind11's dispatch of
// every constructor: such a call raises TypeError and leaves the object as it
// was, whole or never made.
//
// Every call also runs with pybind11 keeping the calling thread state when it
// comes from a subinterpreter (CallingThreadState.h), so that an error raised
// there does not wait for ever for the GIL.
//
// guardMethods then installs the guard of __class__ assignment (ClassGuard.h),
// which keeps an object's C++ part of the type its class's methods expect.
//
// A class needs nothing of its own to get the guard: any class registered in
// registerModule is walked, whatever file binds it.
#pragma once

#include <pybind11/pybind11.h>

namespace pyvkm {

void guardMethods(pybind11::module_& m);

} // namespace pyvkm
