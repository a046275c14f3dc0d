/*
 * Holds the process-wide task system in an atomic pointer. The constructor records its thread as
 * the main thread, sizes the pools from the processor count or the thread policy, and, while
 * holding m_lock, starts either the boot pipeline or the game pipelines. A CPU or I/O post goes to
 * the lane executor of a hub binding and then wakes one worker. A main-thread post goes to one of
 * two queues. post and run_main route the timer's kinds to these same calls.
 */
#include "zu/tasks/TaskSystem.h"

#include "zu/Log.h"
#include "zu/tasks/LaneExecutor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace zu {

namespace {

std::atomic<TaskSystem*> s_instance{nullptr};
std::atomic<std::thread::id> s_mainThread{};
// Read only by the constructor, so a change affects the next task system, not the one already
// running.
std::atomic<uint32_t> s_pipelineMode{0};

// Pool kinds asked of the thread policy.
constexpr uint32_t kCpuPoolKind = 1;
constexpr uint32_t kIoPoolKind = 7;

LaneExecutor& lane_executor(const HubBinding& binding)
{
    // The task system attaches lane executors only.
    return static_cast<LaneExecutor&>(*binding.executor);
}

} // namespace

uint32_t pipeline_mode() noexcept { return s_pipelineMode.load(); }
void set_pipeline_mode(uint32_t mode) noexcept { s_pipelineMode.store(mode); }

// --- create and destroy -------------------------------------------------------------

void TaskSystem::create()
{
    // A task system left at unload is destroyed by the library's static
    // tear-down, before anything its threads use (zu_private/Statics.cpp).
    if (s_instance.load())
        return;
    s_instance.store(new TaskSystem());
}

// The pointer is cleared before the delete, so instance() already returns null while the
// destructor joins the threads; with none set, this deletes null and does nothing.
void TaskSystem::destroy() { delete s_instance.exchange(nullptr); }

void TaskSystem::forget_after_fork() noexcept { s_instance.store(nullptr); }

TaskSystem* TaskSystem::instance() noexcept { return s_instance.load(); }

std::thread::id TaskSystem::main_thread_id() noexcept { return s_mainThread.load(); }

// Returns {io, general, high}. Without a policy, with c = logicalCpus, io and high are min(c, 2)
// and general is c - 4 held to [2, c]: 8 processors give {2, 4, 2} and 1 gives {1, 1, 1}. With a
// policy, logicalCpus is ignored and c comes from cpu_thread_count(0). If io_thread_count(2)
// returns 3 and c = 8, the result is {3, 6, 2}; if it returns 0, the result is {2, 5, 2}.
TaskThreadCounts TaskSystem::thread_counts(uint32_t logicalCpus, IThreadPolicy* policy)
{
    // The max comes first and the min last, so when c is below 2 the upper bound wins.
    auto clamp = [](int64_t value, int64_t low, int64_t high) { return uint32_t(std::min(std::max(value, low), high)); };
    if (!policy) {
        const int64_t c = logicalCpus;
        const uint32_t two = uint32_t(std::min<int64_t>(c, 2));
        return {two, clamp(c - 4, 2, c), two};
    }
    const int64_t c = policy->cpu_thread_count(0);
    const int64_t i = policy->io_thread_count(2);
    const uint32_t high = uint32_t(std::min<int64_t>(c, 2));
    if (i != 0)
        return {uint32_t(i), clamp(c - 2, 2, c), high};
    return {high, clamp(c - 3, 2, c), high};
}

TaskSystem::TaskSystem() : m_cpuPool("CpuThreadPool"), m_ioPool("ioThreadPool"), m_timer(*this)
{
    s_mainThread.store(std::this_thread::get_id());
    const TaskThreadCounts counts = thread_counts(logical_cpu_count(), thread_policy());
    m_ioThreads = counts.io;
    m_generalThreads = counts.general;
    m_highThreads = counts.high;

    std::lock_guard<Mutex> lock(m_lock);
    // Only mode 2 selects the game pipelines; 0, 1 and any other value select boot.
    if (pipeline_mode() == 2) {
        m_modeInUse = 1;
        start_game_pipelines();
    } else {
        m_modeInUse = 0;
        start_boot_pipeline();
    }
}

TaskSystem::~TaskSystem()
{
    // Waits for a construction in progress. The members then go in reverse
    // order: the timer (waiting out what it posted), the main-thread queues,
    // the I/O binding and pool, the CPU binding and pool (each pool stops
    // and joins its threads).
    std::lock_guard<Mutex> lock(m_lock);
}

// --- pipelines ----------------------------------------------------------------------

void TaskSystem::wait_for_executors()
{
    // Each bound executor is waited on until its tasks in flight reach zero before its binding is
    // replaced.
    if (m_ioBinding.executor)
        m_ioBinding.executor->wait_idle();
    if (m_cpuBinding.executor)
        m_cpuBinding.executor->wait_idle();
}

void TaskSystem::start_boot_pipeline()
{
    wait_for_executors();
    // One executor serves every lane of the CPU hub, and the I/O binding is a copy of it. I/O
    // posts therefore land on the same executor and wake CPU workers, and the I/O pool gets no
    // threads here.
    m_cpuBinding = m_cpuPool.hub().attach_on_all_lanes("BootExecutor", ExecutorPtr(new LaneExecutor("BootExecutor")));
    m_ioBinding = m_cpuBinding;
    start_pipeline("AsyncBootPipeline", m_cpuPool, kCpuPoolKind, thread::PRIORITY_NORMAL, logical_cpu_count());
}

void TaskSystem::start_game_pipelines()
{
    wait_for_executors();
    // Each pool gets its own executor. With counts {2, 4, 2}, the CPU pipeline gets 6
    // normal-priority threads and the I/O pipeline 2 idle-priority ones.
    m_ioBinding = m_ioPool.hub().attach_on_all_lanes("ioExecutor", ExecutorPtr(new LaneExecutor("ioExecutor")));
    m_cpuBinding =
        m_cpuPool.hub().attach_on_all_lanes("generalExecutor", ExecutorPtr(new LaneExecutor("generalExecutor")));
    start_pipeline("AsyncCpuPipeline", m_cpuPool, kCpuPoolKind, thread::PRIORITY_NORMAL,
                   m_highThreads + m_generalThreads);
    start_pipeline("AsyncIOPipeline", m_ioPool, kIoPoolKind, thread::PRIORITY_IDLE, m_ioThreads);
    log("ZUCORESTATIC", LOG_INFO, "Created game pool: h:%u n:%u", m_highThreads + m_generalThreads, m_ioThreads);
}

void TaskSystem::start_pipeline(const char* name, ExecHubThreadPool& pool, uint32_t poolKind,
                                thread::Priority priority, uint32_t n)
{
    IThreadPolicy* policy = thread_policy();
    if (!policy) {
        log("ZUCORESTATIC", LOG_INFO, "IThreadPolicy policy is not avalible");
        pool.start(int(n), priority, name);
        return;
    }
    std::optional<zu::vector<thread::ThreadInfo>> asked = policy->thread_infos(poolKind, n);
    // A policy that returns no list is treated like one that returns an empty list, so every
    // thread takes the default info.
    zu::vector<thread::ThreadInfo> infos = asked ? std::move(*asked) : zu::vector<thread::ThreadInfo>();
    // A list shorter than the pool is filled up with the defaults.
    if (infos.size() < n)
        infos.resize(n, thread::ThreadInfo{priority});
    // The pipeline's priority replaces any priority the policy chose for a thread.
    for (thread::ThreadInfo& info : infos)
        info.priority = priority;
    pool.start(int(n), infos.data(), name);
}

// --- posting ------------------------------------------------------------------------

void TaskSystem::post_to(const HubBinding& binding, TaskBody body, uint8_t priority, SharedGroupBarrier::Ptr group,
                         const char* name)
{
    // The enqueue comes before the wake so that the woken worker can find the task; when enqueue
    // throws, no worker is woken.
    lane_executor(binding).enqueue(std::move(body), priority, std::move(group), name);
    binding.wake(1);
}

void TaskSystem::post_cpu_high(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    post_to(m_cpuBinding, std::move(body), ASYNC_PRIORITY_HIGH, std::move(group), name);
}

void TaskSystem::post_cpu(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    post_to(m_cpuBinding, std::move(body), ASYNC_PRIORITY_NORMAL, std::move(group), name);
}

void TaskSystem::post_io(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    post_to(m_ioBinding, std::move(body), ASYNC_PRIORITY_NORMAL, std::move(group), name);
}

// Main-thread posts wake nobody; the task waits until the queue is run.
void TaskSystem::post_main_1(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    m_main1.push(std::move(body), std::move(group), name);
}

void TaskSystem::post_main_2(TaskBody body, SharedGroupBarrier::Ptr group, const char* name)
{
    m_main2.push(std::move(body), std::move(group), name);
}

bool TaskSystem::run_main_1(double budget)
{
    // Emptiness is read after the run, so a concurrent push, or a run skipped because another
    // thread holds the queue, can yield false.
    m_main1.run(budget);
    return m_main1.empty();
}

bool TaskSystem::run_main_2(double budget)
{
    m_main2.run(budget);
    return m_main2.empty();
}

void TaskSystem::post(uint32_t kind, TaskBody body, const char* name)
{
    // Timer postings carry no group; a kind that matches no case drops the body without running
    // it.
    switch (kind) {
    case Timer::KIND_CPU_HIGH: post_cpu_high(std::move(body), nullptr, name); break;
    case Timer::KIND_CPU: post_cpu(std::move(body), nullptr, name); break;
    case Timer::KIND_IO: post_io(std::move(body), nullptr, name); break;
    case Timer::KIND_MAIN_1: post_main_1(std::move(body), nullptr, name); break;
    case Timer::KIND_MAIN_2: post_main_2(std::move(body), nullptr, name); break;
    }
}

void TaskSystem::run_main(uint32_t kind, double budget)
{
    if (kind == Timer::KIND_MAIN_1)
        run_main_1(budget);
    else if (kind == Timer::KIND_MAIN_2)
        run_main_2(budget);
}

} // namespace zu
