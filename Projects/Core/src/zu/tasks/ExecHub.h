// zu::ExecHub spreads the work of many executors over the threads of one
// pool. Executors are attached on one or more of five lanes; each worker
// repeatedly asks the hub for one task, which the hub finds by visiting the
// lanes in priority order, a fixed number of passes per lane (8, 4, 2, 1, 1),
// from a start that rotates per lane, with one more pass for a lane that has
// missed 64 runs in a row. The attached executors form an immutable schedule
// that attaching and detaching replace as a whole (zu::AtomicPtr), so workers
// read it without a lock. Idle workers wait on the hub's wake semaphore.
//
// zu::ExecHubThreadPool owns a hub and its named worker threads.
#pragma once

#include "zu/AtomicPtr.h"
#include "zu/Memory.h"
#include "zu/Semaphore.h"
#include "zu/Thread.h"
#include "zu/tasks/Executor.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

namespace zu {

class ExecHub;

// The registrations of one executor on a hub, one per lane it was attached
// on. When the last copy goes, every registration is taken off the hub.
struct RegState {
    static constexpr uint64_t kInvalid = ~uint64_t(0);

    ExecHub* hub = nullptr;
    uint64_t regs[kExecutorLaneCount] = {kInvalid, kInvalid, kInvalid, kInvalid, kInvalid};
    // Further registrations on a lane the executor already had ({lane, id}).
    zu::vector<std::pair<uint32_t, uint64_t>> duplicates;

    RegState() = default;
    RegState(const RegState&) = delete;
    RegState& operator=(const RegState&) = delete;
    ~RegState();
};

// What attaching returns: the registrations, the executor and its hub.
// Copies share the registrations; the last one detaches the executor.
struct HubBinding {
    std::shared_ptr<RegState> state;
    ExecutorPtr executor;
    ExecHub* hub = nullptr;

    // Wakes count waiting workers of the hub.
    void wake(uint64_t count) const;
};

class alignas(64) ExecHub {
public:
    static constexpr uint32_t kBasePasses[kExecutorLaneCount] = {8, 4, 2, 1, 1};
    // Misses in a row after which a lane gets one more pass; the counters stop at the cap.
    static constexpr int32_t kStarvationBoost = 64;
    static constexpr int32_t kStarvationCap = 128;

    // Logs INFO "[ExecHub] name=%s created.".
    explicit ExecHub(const char* name);
    // No binding of this hub may outlive it.
    ~ExecHub();

    ExecHub(const ExecHub&) = delete;
    ExecHub& operator=(const ExecHub&) = delete;

    // Registers the executor on each lane listed (a negative lane is lane 0,
    // one above 4 is lane 4). A lane listed twice raises the "Duplicate lane"
    // assertion and is registered again all the same.
    HubBinding attach_executor(const char* name, std::span<const int> lanes, ExecutorPtr executor);

    // Registers the executor on lanes 0 to 4.
    HubBinding attach_on_all_lanes(const char* name, ExecutorPtr executor);

    // One worker step: runs one task when the schedule has one; otherwise
    // (after spinning until the deadline, when one is given) waits for a wake
    // unit and tries once more. Answers whether a task ran. A task's
    // exception goes on to the caller.
    bool worker_step(const std::chrono::steady_clock::time_point* spinDeadline);

    // Runs one task from the current schedule; false when none had one.
    bool run_one();

    // Releases count units of the wake semaphore.
    void wake(uint64_t count) { m_wake.release(count); }

    const char* name() const noexcept { return m_name.c_str(); }

    // Statistics: they gate nothing but the visit order.
    uint32_t searching_workers() const { return m_searching.load(std::memory_order_relaxed); }
    int32_t starvation(uint32_t lane) const { return m_starvation[lane].load(std::memory_order_relaxed); }

    // Executors registered on the lane in the current schedule.
    size_t registrations(uint32_t lane) const;

private:
    friend struct RegState;
    struct Schedule;
    using SchedulePtr = Ptr<const Schedule>;

    uint64_t register_executor(uint32_t lane, const ExecutorPtr& executor, const char* name);
    void unregister(uint32_t lane, uint64_t id);

    // Publishes a changed copy of the current schedule, again until no other
    // change came in between.
    template <class Change>
    void change_schedule(Change&& change);

    bool run_one_from(const Schedule& schedule);

    Semaphore m_wake;
    AtomicPtr<const Schedule> m_schedule;
    std::atomic<uint64_t> m_nextId{0};
    std::atomic<uint32_t> m_searching{0};
    std::atomic<int32_t> m_starvation[kExecutorLaneCount] = {};
    std::atomic<uint64_t> m_cursor[kExecutorLaneCount] = {};
    zu::string m_name;
};

class ExecHubThreadPool {
public:
    // The hub is named after the pool.
    explicit ExecHubThreadPool(const char* name);
    // Stops and joins the threads.
    ~ExecHubThreadPool();

    ExecHubThreadPool(const ExecHubThreadPool&) = delete;
    ExecHubThreadPool& operator=(const ExecHubThreadPool&) = delete;

    // Stops the threads running, then starts n threads named "name-0",
    // "name-1", ... that run the hub's worker step until stopped; thread i
    // takes infos[i]. n below 1 starts none.
    void start(int n, const thread::ThreadInfo* infos, const char* name);
    // The same with the default info of the priority for every thread.
    void start(int n, thread::Priority priority, const char* name);

    // Wakes every thread (two units each) and joins them. Throws
    // std::system_error when a join fails.
    void stop();

    ExecHub& hub() noexcept { return *m_hub; }
    const zu::vector<thread>& threads() const noexcept { return m_threads; }
    const char* name() const noexcept { return m_name.c_str(); }

private:
    void work();

    std::unique_ptr<ExecHub> m_hub;
    // The pools do not spin: the deadline is always reached.
    std::chrono::steady_clock::time_point m_spinDeadline{};
    zu::vector<thread> m_threads;
    std::atomic<bool> m_stop{false};
    zu::string m_name;
};

} // namespace zu
