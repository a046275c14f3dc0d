// zu::Timer: a thread that fires periodic callbacks by posting them as tasks
// to the CPU or I/O executor or to a main-thread queue; a callback never runs
// on the timer's own thread. An entry is not posted again while its last
// posting has not finished. The thread is named "TaskQueueTimer" followed by
// the number of timers built before it in the process.
#pragma once

#include "zu/Memory.h"
#include "zu/Mutex.h"
#include "zu/Semaphore.h"
#include "zu/Thread.h"
#include "zu/tasks/Executor.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace zu {

class Timer {
public:
    // Where an entry's callback runs.
    enum Kind : uint32_t {
        KIND_CPU_HIGH = 0, // the CPU executor, priority 1
        KIND_CPU = 1,      // the CPU executor, priority 2
        KIND_IO = 2,       // the I/O executor, priority 2
        KIND_MAIN_1 = 3,   // main-thread queue 1
        KIND_MAIN_2 = 4,   // main-thread queue 2
    };

    // What the timer posts to: the task system.
    class Target {
    public:
        // Posts body where kind says, with no group barrier.
        virtual void post(uint32_t kind, TaskBody body, const char* name) = 0;
        // Runs main-thread queue 1 (kind 3) or 2 (kind 4) for about budget seconds.
        virtual void run_main(uint32_t kind, double budget) = 0;

    protected:
        ~Target() = default;
    };

    // Returns true to keep the entry, false to remove it.
    using Callback = std::function<bool()>;

    // Starts the timer's thread.
    explicit Timer(Target& target);

    // Stops and joins the thread, then waits out every callback still posted
    // (running the main-thread queues meanwhile), so that none outlives its
    // entry.
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Adds an entry that fires every interval seconds; returns its id.
    // Throws std::invalid_argument for a kind above 4, std::bad_alloc when
    // the "timer" pool cannot grow.
    uint64_t add(uint32_t kind, Callback callback, double interval);

    // Removes the entry with that id, waiting until its posted callback (if
    // any) has finished; an unknown id does nothing.
    void remove(uint64_t id);

    // Entries in the list.
    size_t size() const;

    const char* thread_name() const noexcept { return m_thread.name(); }

    // A timer entry, a block of the "timer" pool.
    struct Entry;

private:
    struct Firing;

    void loop();
    void post(Entry* entry);
    // Ends a posting: the entry starts over (or goes, when its callback
    // answered false) and may be posted again.
    void finish(Entry* entry, bool keep);
    // Waits until the entry (already out of the list) has no posting left,
    // then frees it.
    void retire(Entry* entry);

    thread m_thread;
    Semaphore m_wake;
    std::atomic<bool> m_running{true};
    mutable Mutex m_lock; // guards the entries and their elapsed times
    zu::vector<Entry*> m_entries;
    uint64_t m_nextId = 1;
    Target& m_target;
};

struct Timer::Entry {
    uint32_t kind;
    Callback callback;
    double interval;
    // Seconds since the entry last fired; negative: start over at the next pass.
    double elapsed;
    // Set while a posting has not finished.
    std::atomic<bool> busy;
    uint64_t id;
};

} // namespace zu
