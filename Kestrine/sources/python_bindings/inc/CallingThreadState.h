// The thread state that pybind11's GIL guards take during a call from a
// subinterpreter.
//
// pybind11's gil_scoped_acquire (which error_already_set's release runs)
// takes the thread state pybind11 keeps for the thread, or else the one the
// GIL-state API answers. On 3.11 that is the main interpreter's thread state
// even while a subinterpreter runs on the thread: the guard then waits for
// the GIL that the subinterpreter's own thread state holds, for ever. For the
// length of a call made in a subinterpreter, CallingThreadState makes
// pybind11 keep the thread state that runs the call, so that its guards find
// the GIL already held; the previous value comes back when the call returns,
// nested calls included. A call in the main interpreter leaves pybind11's
// value alone.
#pragma once

#include <pybind11/pybind11.h>

namespace pyvkm {

class CallingThreadState {
public:
    CallingThreadState()
    {
        PyThreadState* current = PyThreadState_Get();
        if (PyThreadState_GetInterpreter(current) == PyInterpreterState_Main())
            return;
        internals_ = &pybind11::detail::get_internals();
        previous_ = PYBIND11_TLS_GET_VALUE(internals_->tstate);
        PYBIND11_TLS_REPLACE_VALUE(internals_->tstate, current);
    }

    ~CallingThreadState()
    {
        if (internals_)
            PYBIND11_TLS_REPLACE_VALUE(internals_->tstate, previous_);
    }

    CallingThreadState(const CallingThreadState&) = delete;
    CallingThreadState& operator=(const CallingThreadState&) = delete;

private:
    pybind11::detail::internals* internals_ = nullptr;
    void* previous_ = nullptr;
};

} // namespace pyvkm
