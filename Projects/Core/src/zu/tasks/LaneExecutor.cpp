#include "zu/tasks/LaneExecutor.h"

#include "zu/Assert.h"
#include "zu/FixedString.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

struct LaneExecutor::Task {
    zu::SharedGroupBarrier::Ptr group;
    zu::FixedString<128> name;
    zu::TaskBody body;
    // The executor's in-flight barrier, held so that the last leave cannot
    // meet a destroyed barrier.
    zu::SharedGroupBarrier::Ptr inFlight;
};

namespace {

constexpr uint32_t kTaskBlockSize = 208;

// While tasks are cancelled, a task queued after the sweep is caught by the
// next sweep; the wait for the running ones is cut into steps of this length.
constexpr auto kCancelSweep = std::chrono::milliseconds(10);

uint32_t lane_of(uint32_t priority) { return std::min<uint32_t>(priority, zu::kExecutorLaneCount - 1); }

} // namespace

LaneExecutor::LaneExecutor(const char* name)
    : m_name(name ? name : ""),
      m_inFlight(zu::SharedGroupBarrier::create("LaneExecutor Barrier")),
      m_taskPool("ExecutorTask", kTaskBlockSize, 1024)
{
    static_assert(sizeof(Task) <= kTaskBlockSize, "a task fits its pool block");
}

LaneExecutor::~LaneExecutor()
{
    if (m_inFlight->pending() != 0)
        ZU_ASSERT(false, "~LaneExecutor(%s): tasks still inflight", m_name.c_str());
    release_queued();
    // Tasks still running give their records back to the pool: wait for them
    // before the pool goes.
    m_inFlight->wait();
    m_taskPool.release_all();
}

void LaneExecutor::TaskDeleter::operator()(Task* task) const noexcept
{
    if (task->group)
        task->group->leave();
    zu::SharedGroupBarrier::Ptr inFlight = std::move(task->inFlight);
    task->~Task();
    executor->m_taskPool.release(task);
    inFlight->leave();
}

void LaneExecutor::release_queued() noexcept
{
    for (auto& lane : m_lanes) {
        Task* task = nullptr;
        while (lane.try_dequeue(task))
            TaskDeleter{this}(task);
    }
}

void LaneExecutor::enqueue(zu::TaskBody body, uint8_t priority, zu::SharedGroupBarrier::Ptr group, const char* name)
{
    if (m_draining.load(std::memory_order_acquire))
        return;
    void* block = m_taskPool.allocate();
    if (!block)
        throw std::bad_alloc();
    Task* task =
        ::new (block) Task{std::move(group), zu::FixedString<128>(name ? name : ""), std::move(body), m_inFlight};
    if (task->group)
        task->group->join();
    m_inFlight->join();
    if (!m_lanes[lane_of(priority)].enqueue(task)) {
        TaskDeleter{this}(task);
        throw std::runtime_error("SimpleQueueExecutor enqueue failed");
    }
}

void LaneExecutor::push_task(void (*function)(void*), void* argument, zu::AsyncTaskPriority priority,
                             zu::SharedGroupBarrier::Ptr group, const char* name)
{
    enqueue([function, argument] { function(argument); }, priority, std::move(group), name);
}

bool LaneExecutor::run_one_from_lane(uint32_t lane, const char*)
{
    Task* taken = nullptr;
    if (!m_lanes[lane_of(lane)].try_dequeue(taken))
        return false;
    // Released also when the body throws; the exception goes on to the caller.
    std::unique_ptr<Task, TaskDeleter> task(taken, TaskDeleter{this});
    if (!m_draining.load(std::memory_order_acquire))
        task->body(); // an empty body throws std::bad_function_call
    return true;
}

bool LaneExecutor::run_one(const char* tag)
{
    for (uint32_t lane = 0; lane < zu::kExecutorLaneCount; ++lane) {
        if (run_one_from_lane(lane, tag))
            return true;
    }
    return false;
}

void LaneExecutor::wait_idle() { m_inFlight->wait(); }

bool LaneExecutor::wait_idle_for(uint64_t microseconds)
{
    using std::chrono::steady_clock;
    const auto now = steady_clock::now();
    const uint64_t room = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(steady_clock::time_point::max() - now).count());
    const auto deadline = microseconds >= room ? steady_clock::time_point::max()
                                               : now + std::chrono::microseconds(microseconds);
    return m_inFlight->wait_until(deadline);
}

void LaneExecutor::cancel_pending()
{
    m_draining.store(true, std::memory_order_release);
    release_queued();
    // An enqueue that looked at the flag just before it was set queues its
    // task after the sweep: sweep again until nothing is in flight.
    while (!m_inFlight->wait_until(std::chrono::steady_clock::now() + kCancelSweep))
        release_queued();
    m_draining.store(false, std::memory_order_release);
}
