// zu::TaskSystem: the process-wide owner of the core's asynchronous
// machinery: a CPU and an I/O thread pool (each with its own hub), the
// executor bound to each pool, two main-thread queues and the timer.
// create builds it once and starts the boot pipeline: one lane executor
// "BootExecutor" serving both pools and one worker per available logical
// processor ("AsyncBootPipeline-0", ...) on the CPU pool. destroy stops and
// joins every thread. Both are meant for one controlling thread.
#pragma once

#include "zu/Mutex.h"
#include "zu/Thread.h"
#include "zu/tasks/ExecHub.h"
#include "zu/tasks/SharedGroupBarrier.h"
#include "zu/tasks/SyncTaskQueue.h"
#include "zu/tasks/Timer.h"

#include <cstdint>
#include <thread>

namespace zu {

// The pools' thread counts.
struct TaskThreadCounts {
    uint32_t io;
    uint32_t general;
    uint32_t high;

    bool operator==(const TaskThreadCounts&) const = default;
};

// Which pipelines a new task system starts: 0 or 1 boot, 2 game. Nothing in
// the library sets it; a host may.
uint32_t pipeline_mode() noexcept;
void set_pipeline_mode(uint32_t mode) noexcept;

class alignas(64) TaskSystem final : Timer::Target {
public:
    // Builds the task system unless one exists. Construction failures reach
    // the caller and leave none.
    static void create();
    // Destroys the task system, if any.
    static void destroy();
    // In a child process just after fork: lets the parent's task system go
    // without destroying it, so that destroy finds none and create builds
    // the child's own. Its destructor would join threads that stayed in the
    // parent and tear down locks and wait queues that they left taken: the
    // child leaks it instead.
    static void forget_after_fork() noexcept;
    // The task system, or null.
    static TaskSystem* instance() noexcept;
    // The thread that built the last task system.
    static std::thread::id main_thread_id() noexcept;

    // The counts for a process that may run on logicalCpus processors, asked
    // of the policy when there is one.
    static TaskThreadCounts thread_counts(uint32_t logicalCpus, IThreadPolicy* policy);

    // Post to the CPU executor at priority 1 or 2, to the I/O executor at
    // priority 2, then wake one worker of its hub; or push to a main-thread
    // queue.
    void post_cpu_high(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);
    void post_cpu(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);
    void post_io(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);
    void post_main_1(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);
    void post_main_2(TaskBody body, SharedGroupBarrier::Ptr group, const char* name);

    // Runs main-thread queue 1 or 2 for about budget seconds; true when the
    // queue is empty afterwards.
    bool run_main_1(double budget);
    bool run_main_2(double budget);

    void remove_timer(uint64_t id) { m_timer.remove(id); }

    Timer& timer() noexcept { return m_timer; }
    ExecHubThreadPool& cpu_pool() noexcept { return m_cpuPool; }
    ExecHubThreadPool& io_pool() noexcept { return m_ioPool; }
    const HubBinding& cpu_binding() const noexcept { return m_cpuBinding; }
    const HubBinding& io_binding() const noexcept { return m_ioBinding; }
    TaskThreadCounts thread_counts() const noexcept { return {m_ioThreads, m_generalThreads, m_highThreads}; }
    // 0 boot, 1 game.
    uint32_t mode_in_use() const noexcept { return m_modeInUse; }

private:
    TaskSystem();
    ~TaskSystem();

    void start_boot_pipeline();
    void start_game_pipelines();
    void wait_for_executors();
    void start_pipeline(const char* name, ExecHubThreadPool& pool, uint32_t poolKind, thread::Priority priority,
                        uint32_t n);
    static void post_to(const HubBinding& binding, TaskBody body, uint8_t priority, SharedGroupBarrier::Ptr group,
                        const char* name);

    void post(uint32_t kind, TaskBody body, const char* name) override;
    void run_main(uint32_t kind, double budget) override;

    Mutex m_lock;
    uint32_t m_modeInUse = 0;
    uint32_t m_ioThreads = 0;
    uint32_t m_generalThreads = 0;
    uint32_t m_highThreads = 0;
    ExecHubThreadPool m_cpuPool;
    HubBinding m_cpuBinding;
    ExecHubThreadPool m_ioPool;
    HubBinding m_ioBinding;
    SyncTaskQueue m_main1;
    SyncTaskQueue m_main2;
    Timer m_timer;
};

} // namespace zu
