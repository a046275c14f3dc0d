// LaneExecutor: five priority lanes, each a lock-free queue of pooled task
// records. Any thread may enqueue and any number of workers may run tasks at
// once; each task is run by exactly one of them. The executor counts its
// tasks in flight (queued or running) with its own barrier, and every task
// may also join a group barrier of the caller's.
#pragma once

#include "zu/BlockPool.h"
#include "zu/Memory.h"
#include "zu/tasks/Executor.h"
#include "zu/tasks/SharedGroupBarrier.h"

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>

class LaneExecutor : public zu::BandedExecutor {
public:
    // A null name gives an empty name.
    explicit LaneExecutor(const char* name);

    // Raises the "tasks still inflight" assertion when tasks are queued or
    // running, then releases the queued ones without running them (leaving
    // their group barriers) and waits for the running ones.
    ~LaneExecutor() override;

    LaneExecutor(const LaneExecutor&) = delete;
    LaneExecutor& operator=(const LaneExecutor&) = delete;

    void cancel_pending() override;
    void wait_idle() override;
    bool wait_idle_for(uint64_t microseconds) override;
    bool run_one(const char* tag) override;
    bool run_one_from_lane(uint32_t lane, const char* tag) override;

    // Queues body on lane min(priority, 4); the task joins group (when set)
    // and the in-flight barrier until it is released. While pending tasks are
    // being cancelled the body is dropped. Throws std::bad_alloc when no task
    // record can be had, std::runtime_error when the lane cannot take it.
    virtual void enqueue(zu::TaskBody body, uint8_t priority, zu::SharedGroupBarrier::Ptr group, const char* name);

    // Queues a call of function(argument).
    virtual void push_task(void (*function)(void*), void* argument, zu::AsyncTaskPriority priority,
                           zu::SharedGroupBarrier::Ptr group, const char* name);

    const char* name() const noexcept { return m_name.c_str(); }

    // Tasks queued or running.
    uint32_t tasks_in_flight() const { return m_inFlight->pending(); }

private:
    struct Task;

    // Releases a task: leaves its group barrier, destroys its body, gives its
    // record back and leaves the in-flight barrier last, so that wait_idle
    // returning means no worker touches the executor any more.
    struct TaskDeleter {
        LaneExecutor* executor;
        void operator()(Task* task) const noexcept;
    };

    // Releases every queued task without running it.
    void release_queued() noexcept;

    zu::string m_name;
    moodycamel::ConcurrentQueue<Task*> m_lanes[zu::kExecutorLaneCount];
    std::atomic<bool> m_draining{false};
    zu::SharedGroupBarrier::Ptr m_inFlight;
    zu::BlockPool m_taskPool;
};
