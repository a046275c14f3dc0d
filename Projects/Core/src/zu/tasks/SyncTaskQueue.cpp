#include "zu/tasks/SyncTaskQueue.h"

#include "zu/Backoff.h"
#include "zu/BlockPool.h"
#include "zu/Log.h"
#include "zu_private/Statics.h"

#include <new>
#include <utility>

namespace zu {

namespace {

MainTaskLink* const kLinking = reinterpret_cast<MainTaskLink*>(~uintptr_t(0));

} // namespace

// --- tasks --------------------------------------------------------------------------

MainTask* MainTask::allocate(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    void* block = main_task_pool.allocate();
    if (!block)
        return nullptr;
    MainTask* task = ::new (block) MainTask();
    task->group = std::move(group);
    task->body = std::move(body);
    task->name.assign(name ? name : "");
    if (task->group)
        task->group->join();
    return task;
}

void MainTask::run()
{
    if (function)
        function(argument);
    else
        body();
}

void MainTask::release() noexcept
{
    if (group)
        group->leave();
    this->~MainTask();
    main_task_pool.release(this);
}

// --- the queue ----------------------------------------------------------------------

SyncTaskQueue::SyncTaskQueue() noexcept : m_tail(&m_sentinel) { m_sentinel.next.store(&m_sentinel); }

SyncTaskQueue::~SyncTaskQueue()
{
    if (empty())
        return;
    log("ZUCORESTATIC", LOG_WARNING, "zu::SyncTaskQueue is destructed with pending tasks on board");
    while (MainTask* task = take())
        release(task);
}

void SyncTaskQueue::push(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    m_pending.fetch_add(1, std::memory_order_relaxed);
    MainTask* task = MainTask::allocate(std::move(body), std::move(group), name);
    if (!task) {
        m_pending.fetch_sub(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    task->next.store(&m_sentinel, std::memory_order_relaxed);

    // Hold the tail while linking: the old tail (the sentinel when the list
    // is empty, whose link is the head) gets the task as its next.
    Backoff backoff;
    MainTaskLink* last = m_tail.load(std::memory_order_acquire);
    for (;;) {
        if (last == kLinking) {
            backoff.wait();
            last = m_tail.load(std::memory_order_acquire);
        } else if (m_tail.compare_exchange_weak(last, kLinking, std::memory_order_acquire)) {
            break;
        }
    }
    last->next.store(task, std::memory_order_release);
    m_tail.store(task, std::memory_order_release);
}

MainTask* SyncTaskQueue::take()
{
    MainTaskLink* first = m_sentinel.next.load(std::memory_order_acquire);
    if (first == &m_sentinel)
        return nullptr;
    MainTaskLink* next = first->next.load(std::memory_order_acquire);
    if (next == &m_sentinel) {
        // The first task is the last one linked. Empty the list first (no
        // producer writes the head while the tail is not the sentinel), then
        // move the tail back to the sentinel. When a producer holds or moved
        // the tail meanwhile, it is linking a task behind this one: wait for
        // the link.
        m_sentinel.next.store(&m_sentinel, std::memory_order_relaxed);
        MainTaskLink* expected = first;
        if (m_tail.compare_exchange_strong(expected, &m_sentinel, std::memory_order_acq_rel))
            return static_cast<MainTask*>(first);
        Backoff backoff;
        while ((next = first->next.load(std::memory_order_acquire)) == &m_sentinel)
            backoff.wait();
    }
    m_sentinel.next.store(next, std::memory_order_relaxed);
    return static_cast<MainTask*>(first);
}

void SyncTaskQueue::release(MainTask* task) noexcept
{
    task->release();
    m_pending.fetch_sub(1, std::memory_order_relaxed);
}

double SyncTaskQueue::run(double budget)
{
    if (empty())
        return 0.0;
    // Claim the taking end. A run nested in a task of this thread finds it
    // claimed by itself and leaves it to the outer run, which gives it back
    // when it returns, also by an exception.
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id runner{};
    const bool outer = m_runner.compare_exchange_strong(runner, self, std::memory_order_acquire);
    if (!outer && runner != self)
        return 0.0;
    struct Claim {
        std::atomic<std::thread::id>* runner;
        ~Claim()
        {
            if (runner)
                runner->store(std::thread::id(), std::memory_order_release);
        }
    } claim{outer ? &m_runner : nullptr};

    const double t0 = time_seconds();
    for (;;) {
        MainTask* task = take();
        if (!task)
            return time_seconds() - t0;
        const double start = time_seconds();
        try {
            task->run();
        } catch (...) {
            release(task);
            throw;
        }
        const double now = time_seconds();
        if (now - start > 0.004)
            log("ZUCORESTATIC", LOG_WARNING, "too long synchronous task '%s', duration: %fms", task->name.c_str(),
                (now - start) * 1000.0);
        release(task);
        if (now - t0 > budget)
            return now - t0;
    }
}

} // namespace zu
