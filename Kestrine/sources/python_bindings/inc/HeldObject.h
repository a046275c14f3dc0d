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
//
// That holds only for a release that does not itself run inside an unwinding:
// an unwinding that starts in a destructor which another exception's unwinding
// runs ends the process (std::terminate). So no release may be left to a
// destructor while an exception leaves the conversion: code that throws while
// it holds objects releases them first (releaseOnThrow), and the array
// conversions report their failures by their results, not by exceptions.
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

    // Take over a reference as the constructors do, in a holder that holds
    // none: one holder serves every item of a loop.
    void hold(PyObject* reference)
    {
        object_ = reference;
        owner_ = lockHolder();
    }
    void hold(PyObject* reference, const HeldObject& sibling)
    {
        object_ = reference;
        owner_ = sibling.owner_;
    }

    // Takes a reference of its own to a borrowed object.
    static HeldObject borrowed(PyObject* object)
    {
        Py_XINCREF(object);
        return HeldObject(object);
    }

    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

    // Takes over other's reference in place of this one's, which is released
    // afterwards as release() does: the new object is held before any code
    // that the release sets off runs.
    HeldObject& operator=(HeldObject&& other)
    {
        std::swap(object_, other.object_);
        std::swap(owner_, other.owner_);
        other.release();
        return *this;
    }

    ~HeldObject() noexcept(false) { release(); }

    // Releases the reference now, when this thread still holds the lock it
    // was taken under (as the destructor does): also where an unwinding that
    // the shutdown started may be passing. The object is left first, so that
    // an unwinding that starts inside the release does not release it again.
    void release()
    {
        PyObject* object = std::exchange(object_, nullptr);
        if (object && lockHolder() == owner_)
            Py_DECREF(object);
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

// Calls f, which may throw; when it does, releases `held` (in the order given)
// before the exception goes on, rather than from destructors of the
// unwinding. The shutdown's unwinding is caught too, and goes on after the
// releases (which leave the references alone where the lock is gone).
//
// An error_already_set is given back to the interpreter, and the releases run
// after its handler, when no exception object is alive: the shutdown may end
// the thread inside a release, and the unwinding would destroy a caught
// error_already_set, whose destructor asks for the interpreter's lock and so
// ends the thread a second time inside the unwinding. The error is fetched
// anew afterwards.
template <class F, class... Held>
auto releaseOnThrow(F&& f, Held&... held) -> decltype(f())
{
    try {
        return f();
    } catch (pybind11::error_already_set& e) {
        e.restore();
    } catch (...) {
        (held.release(), ...);
        throw;
    }
    (held.release(), ...);
    throw pybind11::error_already_set();
}

} // namespace pyvkm
