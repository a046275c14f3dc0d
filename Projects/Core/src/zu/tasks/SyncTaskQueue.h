// zu::SyncTaskQueue: tasks that one chosen thread (the main thread) runs
// within a time budget. Any thread may push; only the running thread takes
// tasks. zu::MainTask is the pooled record of a queued task.
#pragma once

#include "zu/FixedString.h"
#include "zu/tasks/Executor.h"
#include "zu/tasks/SharedGroupBarrier.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace zu {

// A link of the queue's intrusive list.
struct MainTaskLink {
    std::atomic<MainTaskLink*> next{nullptr};
};

// A task record from the "MainTask" pool.
struct MainTask : MainTaskLink {
    SharedGroupBarrier::Ptr group;
    TaskBody body;
    // When set, runs in place of the body with its argument.
    void (*function)(void*) = nullptr;
    void* argument = nullptr;
    FixedString<128> name;

    // A new record holding body and a reference to group, which it joins;
    // null when the pool cannot grow. The name is cut to 128 characters.
    static MainTask* allocate(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);

    // Calls the function with its argument when set, otherwise the body (an
    // empty body throws std::bad_function_call).
    void run();

    // Leaves the group, destroys the record and gives its block back.
    void release() noexcept;
};

class SyncTaskQueue {
public:
    SyncTaskQueue() noexcept;
    // Tasks still queued are released without running, after one WARNING
    // "zu::SyncTaskQueue is destructed with pending tasks on board".
    ~SyncTaskQueue();

    SyncTaskQueue(const SyncTaskQueue&) = delete;
    SyncTaskQueue& operator=(const SyncTaskQueue&) = delete;

    // Queues body; it joins group (when set) until it is released. Throws
    // std::bad_alloc when no record can be had.
    void push(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);

    // Runs queued tasks in order until the queue is empty or more than
    // budget seconds have passed; at least one task runs when there is one.
    // A task that takes more than 4 ms logs the WARNING "too long synchronous
    // task '%s', duration: %fms". Returns the seconds spent. A task's
    // exception goes on to the caller once the task is released.
    //
    // One thread at a time takes tasks: a run called while another thread
    // runs the queue returns at once (0), since two takers would take one
    // task twice. A task may run the queue again on its own thread.
    double run(double budget);

    bool empty() const noexcept { return m_sentinel.next.load(std::memory_order_acquire) == &m_sentinel; }
    uint32_t pending() const noexcept { return m_pending.load(std::memory_order_relaxed); }

private:
    MainTask* take();
    // Releases a taken task and counts it off.
    void release(MainTask* task) noexcept;

    std::atomic<uint32_t> m_pending{0};
    // Its link is the head of the list; the last task links back to it, and
    // the list is empty when the head is the sentinel itself.
    MainTaskLink m_sentinel;
    // The last task (the sentinel when empty); all ones while a producer
    // links a task behind it.
    std::atomic<MainTaskLink*> m_tail;
    // The thread that takes tasks while a run is under way; none otherwise.
    std::atomic<std::thread::id> m_runner{};
};

} // namespace zu
