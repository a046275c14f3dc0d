/*
 * Runs a dedicated thread that adds the measured time between its wake-ups to every entry and,
 * once an entry's interval has passed, posts its callback through the target by kind. Each entry
 * has at most one posting in flight, marked by its busy flag. The callback's result then either
 * keeps the entry with its time reset or removes and frees it. Entries come from timer_pool and
 * live in m_entries under m_lock. remove and the destructor take an entry out first, then wait for
 * its posting to end before freeing it.
 */
#include "zu/tasks/Timer.h"

#include "zu/BlockPool.h"
#include "zu/Format.h"
#include "zu/Log.h"
#include "zu_private/Statics.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace zu {

// Shared by the copies of a posted body. A posting that is dropped before
// it ran (a cancelled or destroyed queue) still ends when its body goes.
struct Timer::Firing {
    Timer* timer;
    Entry* entry;
    // Set after the callback has returned and just before the finish, so the destructor does not
    // finish a second time.
    bool finished = false;

    Firing(Timer* t, Entry* e) : timer(t), entry(e) {}
    Firing(const Firing&) = delete;
    Firing& operator=(const Firing&) = delete;
    // Reached when the last copy of the body goes without finishing, either because it was dropped
    // unrun or because its callback threw; the entry is kept.
    ~Firing()
    {
        if (!finished)
            timer->finish(entry, true);
    }
};

namespace {

std::atomic<int> s_timersBuilt{0};

// The timer waits at least this long, so that a due entry never spins it.
constexpr double kShortestWait = 0.0011;
constexpr double kIdleWait = 1000.0;

} // namespace

Timer::Timer(Target& target) : m_target(target)
{
    const int number = s_timersBuilt.fetch_add(1);
    const string name = format_string("TaskQueueTimer%d", number);
    m_thread = thread([this] { loop(); }, uint64_t(0), name.c_str());
}

Timer::~Timer()
{
    m_running.store(false, std::memory_order_release);
    m_wake.release(1);
    try {
        m_thread.join();
    } catch (const std::exception& e) {
        log("ZUCORESTATIC", LOG_ERROR, "%s", e.what());
    }
    // The lock is released before retire, which can wait for a posting whose finish takes the same
    // lock.
    for (;;) {
        Entry* entry = nullptr;
        {
            std::lock_guard<Mutex> lock(m_lock);
            if (m_entries.empty())
                break;
            entry = m_entries.back();
            m_entries.pop_back();
        }
        retire(entry);
    }
}

uint64_t Timer::add(uint32_t kind, Callback callback, double interval)
{
    if (kind > KIND_MAIN_2)
        throw std::invalid_argument("timer entry kind above 4");
    void* block = timer_pool.allocate();
    if (!block)
        throw std::bad_alloc();
    Entry* entry = ::new (block) Entry{kind, std::move(callback), interval, 0.0, {false}, 0};
    uint64_t id = 0;
    try {
        std::lock_guard<Mutex> lock(m_lock);
        id = entry->id = m_nextId++;
        m_entries.push_back(entry);
    } catch (...) {
        entry->~Entry();
        timer_pool.release(entry);
        throw;
    }
    m_wake.release(1);
    return id;
}

// The last entry moves into the gap, so m_entries keeps no order; an unknown id returns without
// waking the loop.
void Timer::remove(uint64_t id)
{
    Entry* entry = nullptr;
    {
        std::lock_guard<Mutex> lock(m_lock);
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](Entry* e) { return e->id == id; });
        if (it == m_entries.end())
            return;
        entry = *it;
        *it = m_entries.back();
        m_entries.pop_back();
    }
    m_wake.release(1);
    // The entry is out of the list first, so the loop cannot post it again; the finish of a
    // posting still in flight does not find the entry and only clears busy.
    retire(entry);
}

size_t Timer::size() const
{
    std::lock_guard<Mutex> lock(m_lock);
    return m_entries.size();
}

void Timer::retire(Entry* entry)
{
    // A callback waiting in a main-thread queue of this thread must be able
    // to finish: run that queue while waiting. While another thread runs
    // the queue, the run returns at once and that thread runs the callback.
    while (entry->busy.load(std::memory_order_acquire)) {
        if (entry->kind == KIND_MAIN_1 || entry->kind == KIND_MAIN_2)
            m_target.run_main(entry->kind, 1e10);
        sleep_briefly();
    }
    entry->~Entry();
    timer_pool.release(entry);
}

void Timer::finish(Entry* entry, bool keep)
{
    std::lock_guard<Mutex> lock(m_lock);
    entry->elapsed = 0.0;
    if (!keep) {
        auto it = std::find(m_entries.begin(), m_entries.end(), entry);
        if (it != m_entries.end()) {
            *it = m_entries.back();
            m_entries.pop_back();
            entry->~Entry();
            timer_pool.release(entry);
            m_wake.release(1);
            return;
        }
        // Already taken out by a remove that waits for this posting.
    }
    entry->busy.store(false, std::memory_order_release);
}

void Timer::post(Entry* entry)
{
    auto firing = std::make_shared<Firing>(this, entry);
    TaskBody body = [firing] {
        Firing& f = *firing;
        const bool keep = f.entry->callback(); // an empty callback throws std::bad_function_call
        f.finished = true;
        f.timer->finish(f.entry, keep);
    };
    // The body now holds the only references, so the Firing dies with the body's last copy.
    firing.reset();
    m_target.post(entry->kind, std::move(body), "ZUCORESTATIC");
}

void Timer::loop()
{
    double wait = kIdleWait;
    while (m_running.load(std::memory_order_acquire)) {
        const double t0 = time_seconds();
        // An entry with interval 0 would give a wait of 0; this raises it to the minimum.
        wait = std::max(wait, kShortestWait);
        m_wake.try_acquire_for(std::chrono::duration<double>(wait));
        if (!m_running.load(std::memory_order_acquire))
            break;
        wait = kIdleWait;
        // dt is the time actually waited, which is shorter when a wake came early.
        const double dt = time_seconds() - t0;

        std::lock_guard<Mutex> lock(m_lock);
        for (size_t i = 0; i < m_entries.size(); ++i) {
            Entry* entry = m_entries[i];
            if (entry->elapsed < 0.0) {
                entry->elapsed = 0.0;
            } else {
                entry->elapsed += dt;
                // An entry that is not due shrinks the wait to its remaining time: interval 0.5
                // and elapsed 0.2 leave a wait of 0.3.
                if (entry->interval > entry->elapsed) {
                    wait = std::min(wait, entry->interval - entry->elapsed);
                    continue;
                }
                bool idle = false;
                // Only an idle entry is posted; one whose previous posting has not finished is
                // skipped, and its elapsed keeps growing until finish resets it to 0.
                if (entry->busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) {
                    try {
                        post(entry);
                    } catch (const std::exception& e) {
                        log("ZUCORESTATIC", LOG_ERROR, "Timer entry %llu cannot be posted: %s",
                            static_cast<unsigned long long>(entry->id), e.what());
                        entry->busy.store(false, std::memory_order_release);
                    }
                }
            }
            // A due entry, whether just posted or still busy, is looked at again one interval
            // later at the latest.
            wait = std::min(wait, entry->interval);
        }
    }
}

} // namespace zu
