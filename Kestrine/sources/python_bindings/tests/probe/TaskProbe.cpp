// A test-only module with a core library of its own, for scripts that fork:
// it starts and stops that library's task system, runs tasks on it, keeps its
// workers busy logging and taking memory, logs and takes a block of every
// pool. (The module's own task system runs no tasks: nothing the module
// offers posts one.)
#include "ForkSupport.h"

#include "zu/Deinit.h"
#include "zu/Log.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

#define PROBE_CAT2(a, b) a##b
#define PROBE_CAT(a, b) PROBE_CAT2(a, b)

namespace {

// Never destroyed: a child of a fork inherits it, and its threads stayed in
// the parent.
forktest::BusyWorkers* busy_workers = nullptr;

zu::TaskSystem& task_system()
{
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    if (!ts)
        throw std::runtime_error("init() first");
    return *ts;
}

} // namespace

PYBIND11_MODULE(PROBE_CAT(pyvkm_task_probe_3, PYVKM_PY_MINOR), m)
{
    m.def("init", [] { zu::TaskSystem::create(); });
    m.def("deinit", [] {
        py::gil_scoped_release unlocked;
        zu::deinit();
    });
    m.def("running", [] { return zu::TaskSystem::instance() != nullptr; });
    // Tasks of every kind and a timer entry; true when each ran.
    m.def("run_tasks", [] {
        zu::TaskSystem& ts = task_system();
        py::gil_scoped_release unlocked;
        return forktest::runs_tasks(ts);
    });
    // Every worker busy until calm(); returns once each has done a round.
    m.def("busy", [] {
        if (busy_workers)
            throw std::runtime_error("already busy");
        busy_workers = new forktest::BusyWorkers(task_system());
        py::gil_scoped_release unlocked;
        return busy_workers->wait_warm();
    });
    // Stops the busy workers; returns the rounds they did.
    m.def("calm", [] {
        if (!busy_workers)
            return uint64_t(0);
        std::unique_ptr<forktest::BusyWorkers> workers(std::exchange(busy_workers, nullptr));
        py::gil_scoped_release unlocked;
        workers->stop();
        return workers->rounds();
    });
    m.def("log_info", [](const char* text) { zu::log("PROBE", zu::LOG_INFO, "%s", text); });
    m.def("take_blocks", [] { return forktest::takes_a_block_of_every_pool(); });
}
