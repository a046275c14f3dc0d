// A reference that an argument conversion holds while script code may run.
//
// A conversion runs script code: an element's __float__ or __index__, a
// sequence's __len__, __getitem__ or iterator, an object's __buffer__ and
// __release_buffer__, and any __del__ that a release sets off. When the
// interpreter shuts down while a daemon thread runs such code, the thread is
// ended as soon as it asks for the interpreter's lock again: the interpreter
// calls pthread_exit, which unwinds the thread's stack through the conversion
// and runs its destructors. The thread holds no lock then, and the
// interpreter is being torn down by the main thread (or is gone): releasing a
// reference there races with that tear-down, and frees objects through a
// thread state that no longer exists (3.13 frees them through the thread's
// own state, which is null by then).
//
// A HeldObject releases its reference only when this thread still holds the
// lock under the thread state it was taken under; otherwise it leaves the
// reference to the process, which is ending. A normal call, which always
// holds the lock, releases as pybind11's objects do. The destructor lets an
// unwinding that starts inside the release (a __del__ or __release_buffer__
// that the shutdown ends) pass on through the conversion, as one that starts
// anywhere else in it does, instead of ending the process.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace pyvkm {

// The thread state under which the interpreter's lock is held now: this
// thread's own while it holds the lock; null (3.13) or another thread's (3.11)
// while it waits for the lock or is being ended.
inline PyThreadState* lockHolder()
{
    return pybind11::detail::get_thread_state_unchecked();
}

class HeldObject {
public:
    HeldObject() = default;

    // Takes over a new reference (or null), with the interpreter's lock held.
    explicit HeldObject(PyObject* reference) : object_(reference), owner_(lockHolder()) {}

    // The same, for a reference taken under the lock that `sibling` was taken
    // under (the items of a held iterator), without asking for the lock's
    // holder again.
    HeldObject(PyObject* reference, const HeldObject& sibling) : object_(reference), owner_(sibling.owner_) {}

    // Takes a reference of its own to a borrowed object.
    static HeldObject borrowed(PyObject* object)
    {
        Py_XINCREF(object);
        return HeldObject(object);
    }

    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

    ~HeldObject() noexcept(false)
    {
        if (object_ && lockHolder() == owner_)
            Py_DECREF(object_);
    }

    // Releases the reference now, where the conversion goes on normally and so
    // holds the lock: without asking for the lock's holder. The object is left
    // first, so that an unwinding that starts inside the release does not
    // release it again.
    void reset()
    {
        Py_XDECREF(std::exchange(object_, nullptr));
    }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
    PyThreadState* owner_ = nullptr;
};

} // namespace pyvkm
