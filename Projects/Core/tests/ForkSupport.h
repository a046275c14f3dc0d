// Work around forks of a process whose task system runs: tasks of every kind,
// a block of every pool of the library, and workers kept busy logging and
// taking memory while another thread forks. Shared by the core's fork tests
// and the script tests' task probe.
#pragma once

#include "zu/Log.h"
#include "zu/MemBuffer.h"
#include "zu/tasks/TaskSystem.h"
#include "zu_private/Statics.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace forktest {

// Posts tasks of every kind, with a timer entry that fires once, runs the
// main-thread queue and waits for them; true when each ran once within
// `seconds`.
inline bool runs_tasks(zu::TaskSystem& ts, int seconds = 20)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto group = zu::SharedGroupBarrier::create("fork test");
    std::atomic<int> ran{0};
    auto count = [&ran] { ran.fetch_add(1); };
    ts.post_cpu_high(count, group, "cpu high");
    ts.post_cpu(count, group, "cpu");
    ts.post_io(count, group, "io");
    ts.post_main_1(count, group, "main 1");
    std::atomic<bool> fired{false};
    const size_t entries = ts.timer().size();
    ts.timer().add(zu::Timer::KIND_CPU, [&fired] {
        fired.store(true);
        return false;
    }, 0.001);
    ts.run_main_1(1.0);
    if (!group->wait_until(deadline) || ran.load() != 4)
        return false;
    while (!fired.load() || ts.timer().size() != entries) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until every thread of the task system has started: each worker
// waits in its hub, and the timer has fired an entry (runs_tasks). This
// compiler's AddressSanitizer takes no care of fork in its own allocator, and
// a thread that is still starting may hold its lock: a child forked then
// blocks in its own first allocation.
inline bool settle(zu::TaskSystem& ts, int seconds = 20)
{
    if (!runs_tasks(ts, seconds))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ts.cpu_pool().hub().searching_workers() != ts.cpu_pool().threads().size()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Takes a block of every pool of the library and gives it back.
inline bool takes_a_block_of_every_pool()
{
    for (zu::BlockPool* pool : zu::library_pools()) {
        void* block = pool->allocate();
        if (!block)
            return false;
        pool->release(block);
    }
    return true;
}

// A message longer than the log record's own room, so that its text grows.
inline const std::string kLongMessage(400, 'x');

// A child forked while another thread is inside malloc or free may block in
// its own first call under AddressSanitizer (see settle). Under it, busy
// workers take memory from the library's pools only, once the pools have
// chunks and the log record has grown; the others take barriers and buffers
// through malloc as well.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBusyWorkersUseMalloc = false;
#else
inline constexpr bool kBusyWorkersUseMalloc = true;
#endif

// Keeps every worker of the task system busy until stop: half of them log,
// the other half take blocks of the library's pools, so that a log message
// and a pool's free list are in use at almost any moment. A child of a fork
// must neither stop nor destroy the busy workers it inherited: their threads
// stayed in the parent.
class BusyWorkers {
public:
    explicit BusyWorkers(zu::TaskSystem& ts)
        : group_(zu::SharedGroupBarrier::create("busy")), workers_(uint32_t(ts.cpu_pool().threads().size()))
    {
        for (uint32_t i = 0; i < workers_; ++i)
            ts.post_cpu([this, i] { work(i % 2 == 0); }, group_, "busy");
    }
    ~BusyWorkers() { stop(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    // Waits until every worker has done a round (the pools have chunks, the
    // log record has grown); false when that takes more than `seconds`.
    bool wait_warm(int seconds = 20) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (warm_.load() != workers_) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Stops the workers and waits for them.
    void stop()
    {
        stop_.store(true);
        group_->wait();
    }

    uint64_t rounds() const { return rounds_.load(); }

private:
    void work(bool logs)
    {
        for (uint64_t round = 0; !stop_.load(std::memory_order_relaxed); ++round) {
            if (logs) {
                zu::log("FORKTEST", zu::LOG_TRACE, "%s %llu", kLongMessage.c_str(),
                        static_cast<unsigned long long>(round));
            } else {
                takes_a_block_of_every_pool();
                if (kBusyWorkersUseMalloc) {
                    auto barrier = zu::SharedGroupBarrier::create("busy round");
                    zu::RefPtr<zu::IBuffer> buffer = zu::MemBuffer::create(64 + round % 512);
                }
            }
            if (round == 0)
                warm_.fetch_add(1);
            rounds_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    zu::SharedGroupBarrier::Ptr group_;
    uint32_t workers_;
    std::atomic<uint32_t> warm_{0};
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> rounds_{0};
};

} // namespace forktest
