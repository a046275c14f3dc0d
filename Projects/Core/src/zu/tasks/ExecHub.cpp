/*
 * Keeps the executors attached to a hub in an immutable per-lane schedule that is copied, changed
 * and published again on every attach or detach, so workers search it without a lock. A worker
 * step loads the current schedule and asks the executors of lanes 0 to 4 in turn for one task,
 * giving each lane a number of passes that grows once the lane has gone long without a run. A
 * RegState takes its registrations off the hub when it is destroyed. The pool's threads repeat
 * worker steps until stop sets the flag, wakes them and joins them.
 */
#include "zu/tasks/ExecHub.h"

#include "zu/Assert.h"
#include "zu/Format.h"
#include "zu/Log.h"
#include "zu_private/platform/Thread.h"

#include <algorithm>
#include <exception>

namespace zu {

// Each lane lists its registrations in attach order; a published schedule is never changed, only
// replaced by a changed copy.
struct ExecHub::Schedule : SharedLite {
    struct Registration {
        uint64_t id;
        uint32_t lane;
        ExecutorPtr executor;
        zu::string name;
    };
    zu::vector<Registration> lanes[kExecutorLaneCount];
};

namespace {

// Maps any int onto a lane, e.g. -3 gives 0 and 7 gives 4.
uint32_t clamp_lane(int lane) { return lane < 0 ? 0u : lane > 4 ? 4u : static_cast<uint32_t>(lane); }

// Keeps the searching count right also when a task throws.
struct SearchingWorker {
    std::atomic<uint32_t>& count;
    explicit SearchingWorker(std::atomic<uint32_t>& c) : count(c) { count.fetch_add(1, std::memory_order_relaxed); }
    ~SearchingWorker() { leave(); }
    void leave()
    {
        if (!left) {
            count.fetch_sub(1, std::memory_order_relaxed);
            left = true;
        }
    }
    bool left = false;
};

} // namespace

// --- registrations ------------------------------------------------------------------

RegState::~RegState()
{
    // Each unregister publishes a new schedule copy, one per registration held.
    for (uint32_t lane = 0; lane < kExecutorLaneCount; ++lane) {
        if (regs[lane] != kInvalid) {
            hub->unregister(lane, regs[lane]);
            regs[lane] = kInvalid;
        }
    }
    for (const auto& [lane, id] : duplicates)
        hub->unregister(lane, id);
    duplicates.clear();
}

void HubBinding::wake(uint64_t count) const
{
    if (hub)
        hub->wake(count);
}

// --- the hub ------------------------------------------------------------------------

ExecHub::ExecHub(const char* name) : m_schedule(SchedulePtr(new Schedule())), m_name(name ? name : "")
{
    log("ZUCORESTATIC", LOG_INFO, "[ExecHub] name=%s created.", m_name.c_str());
}

ExecHub::~ExecHub() = default;

template <class Change>
void ExecHub::change_schedule(Change&& change)
{
    for (;;) {
        // The copy is changed before it is shared, which is why the const_cast is harmless; a
        // failed compare means another change was published meanwhile, so the change is redone on
        // the newer schedule and none is lost.
        auto current = m_schedule.load();
        SchedulePtr next(new Schedule(*current));
        change(const_cast<Schedule&>(*next));
        if (m_schedule.compare_exchange(current.get(), std::move(next)))
            return;
    }
}

uint64_t ExecHub::register_executor(uint32_t lane, const ExecutorPtr& executor, const char* name)
{
    // Ids are unique, so unregister removes exactly this registration even when one executor is
    // listed twice on a lane.
    const uint64_t id = m_nextId.fetch_add(1);
    change_schedule([&](Schedule& schedule) {
        schedule.lanes[lane].push_back({id, lane, executor, zu::string(name ? name : "")});
    });
    return id;
}

void ExecHub::unregister(uint32_t lane, uint64_t id)
{
    change_schedule([&](Schedule& schedule) {
        auto& list = schedule.lanes[lane];
        // An id no longer listed leaves the lane as it is, though a copy is still published.
        auto it = std::find_if(list.begin(), list.end(), [id](const auto& r) { return r.id == id; });
        if (it != list.end())
            list.erase(it);
    });
}

HubBinding ExecHub::attach_executor(const char* name, std::span<const int> lanes, ExecutorPtr executor)
{
    auto state = std::make_shared<RegState>();
    state->hub = this;
    uint64_t* regs = state->regs;
    for (int lane : lanes) {
        const uint32_t prio = clamp_lane(lane);
        // Tested before the assertion so that, when the assertion lets execution go on, the second
        // id goes into duplicates instead of overwriting the first, which would then never be
        // unregistered.
        const bool duplicate = regs[prio] != RegState::kInvalid;
        ZU_ASSERT(regs[prio] == RegState::kInvalid, "Duplicate lane %d for executor %s", static_cast<int>(prio),
                  name ? name : "");
        const uint64_t id = register_executor(prio, executor, name);
        if (duplicate)
            state->duplicates.emplace_back(prio, id);
        else
            regs[prio] = id;
    }
    return HubBinding{std::move(state), std::move(executor), this};
}

HubBinding ExecHub::attach_on_all_lanes(const char* name, ExecutorPtr executor)
{
    static constexpr int kAllLanes[] = {0, 1, 2, 3, 4};
    return attach_executor(name, kAllLanes, std::move(executor));
}

size_t ExecHub::registrations(uint32_t lane) const { return m_schedule.load()->lanes[lane].size(); }

bool ExecHub::run_one_from(const Schedule& schedule)
{
    uint32_t passes[kExecutorLaneCount];
    // For example, a lane whose counter reads 70 gets kBasePasses plus one pass, so lane 2 gets 3.
    for (uint32_t lane = 0; lane < kExecutorLaneCount; ++lane)
        passes[lane] = kBasePasses[lane] + (m_starvation[lane].load(std::memory_order_relaxed) >= kStarvationBoost);

    for (uint32_t lane = 0; lane < kExecutorLaneCount; ++lane) {
        const auto& list = schedule.lanes[lane];
        const size_t n = list.size();
        if (n == 0)
            continue;
        for (uint32_t pass = 0; pass < passes[lane]; ++pass) {
            // The cursor moves on every pass, so repeated searches begin at different executors:
            // with n = 3 and a cursor of 7, the pass asks executors 1, 2 and 0.
            const size_t start = m_cursor[lane].fetch_add(1, std::memory_order_relaxed) % n;
            for (size_t k = 0; k < n; ++k) {
                if (!list[(start + k) % n].executor->run_one_from_lane(lane, "ExecHub"))
                    continue;
                // The counter of each other lane grows by one per task run elsewhere and stops at
                // the cap; the running lane's counter starts again from zero.
                m_starvation[lane].store(0, std::memory_order_relaxed);
                for (uint32_t other = 0; other < kExecutorLaneCount; ++other) {
                    if (other != lane && m_starvation[other].load(std::memory_order_relaxed) < kStarvationCap)
                        m_starvation[other].fetch_add(1, std::memory_order_relaxed);
                }
                return true;
            }
        }
    }
    return false;
}

// The loaded pointer keeps this schedule alive for the whole search, even if a change publishes
// another one meanwhile.
bool ExecHub::run_one() { return run_one_from(*m_schedule.load()); }

bool ExecHub::worker_step(const std::chrono::steady_clock::time_point* spinDeadline)
{
    SearchingWorker searching(m_searching);
    if (run_one())
        return true;
    if (spinDeadline) {
        while (std::chrono::steady_clock::now() < *spinDeadline) {
            if (run_one())
                return true;
        }
    }
    // Blocks until a wake unit is released; each unit lets one waiting worker through once.
    m_wake.acquire();
    // The worker is no longer counted as searching during its last try after the wake.
    searching.leave();
    return run_one();
}

// --- the pool -----------------------------------------------------------------------

ExecHubThreadPool::ExecHubThreadPool(const char* name)
    : m_hub(std::make_unique<ExecHub>(name)), m_name(name ? name : "")
{
}

ExecHubThreadPool::~ExecHubThreadPool()
{
    // A failed join in stop is logged, not let out of the destructor.
    try {
        stop();
    } catch (const std::exception& e) {
        log("ZUCORESTATIC", LOG_ERROR, "%s", e.what());
    }
}

void ExecHubThreadPool::work()
{
    // A worker blocked on the wake semaphore only sees the flag after stop releases units.
    while (!m_stop.load(std::memory_order_acquire)) {
        try {
            // The deadline is the clock's epoch, so the spin loop ends at once.
            m_hub->worker_step(&m_spinDeadline);
        } catch (const std::exception& e) {
            // One failing task does not take a worker away from the pool.
            char name[64];
            platform::get_thread_description(name, sizeof(name));
            log("ZUCORESTATIC", LOG_ERROR, "Task on thread '%s' ended by an exception: %s", name, e.what());
        }
    }
}

void ExecHubThreadPool::start(int n, const thread::ThreadInfo* infos, const char* name)
{
    // Earlier threads are joined before new ones are made, so at most one set runs.
    stop();
    m_stop.store(false, std::memory_order_release);
    if (n < 1)
        return;
    m_threads.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const zu::string threadName = format_string("%s-%d", name ? name : "", i);
        // infos must hold at least n entries.
        m_threads.emplace_back([this] { work(); }, infos[i], threadName.c_str());
    }
}

void ExecHubThreadPool::start(int n, thread::Priority priority, const char* name)
{
    // For n below 1 the vector is empty and start returns before reading it.
    zu::vector<thread::ThreadInfo> infos(n > 0 ? static_cast<size_t>(n) : 0, thread::ThreadInfo{priority});
    start(n, infos.data(), name);
}

void ExecHubThreadPool::stop()
{
    // The flag is set before the wake so that every woken worker leaves its loop instead of
    // waiting again.
    m_stop.exchange(true, std::memory_order_acq_rel);
    m_hub->wake(2 * m_threads.size());
    for (thread& t : m_threads)
        t.join();
    m_threads.clear();
}

} // namespace zu
