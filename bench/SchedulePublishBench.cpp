// Measures the ways a hub can publish its schedule to its workers, side by
// side: zu::AtomicPtr (lock-free loans on the slot word, what the hub uses),
// a slot behind a short spin lock, a slot behind a std::mutex, and
// std::atomic<std::shared_ptr> (libstdc++ locks a bit of the pointer for each
// load). 8 readers load the schedule, read it and drop it in a loop, as
// searching workers do; once with no writer and once with a writer that
// replaces the schedule as fast as it can (attaching and detaching).
// Loads per second over all readers, the best of a few rounds of wall time.
//
//     bench_schedule_publish [seconds per round] [rounds]
#include "zu/AtomicPtr.h"
#include "zu/Backoff.h"
#include "zu/Ptr.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kReaders = 8;

// A stand-in for the schedule: five lane sizes that a reader adds up.
struct Schedule : zu::SharedLite {
    uint64_t lanes[5] = {1, 2, 3, 4, 5};
};
using SchedulePtr = zu::Ptr<const Schedule>;

uint64_t read(const Schedule& s)
{
    uint64_t sum = 0;
    for (uint64_t n : s.lanes)
        sum += n;
    return sum;
}

struct LockFree {
    zu::AtomicPtr<const Schedule> slot{SchedulePtr(new Schedule())};
    uint64_t read_once() { return read(*slot.load()); }
    void replace()
    {
        for (;;) {
            auto current = slot.load();
            if (slot.compare_exchange(current.get(), SchedulePtr(new Schedule(*current))))
                return;
        }
    }
};

// The slot under a lock held for a copy of the pointer (one count added) or
// for the swap; the old schedule is dropped after the lock.
template <class Lock>
struct Locked {
    Lock lock;
    SchedulePtr slot{new Schedule()};
    uint64_t read_once()
    {
        SchedulePtr s;
        {
            std::lock_guard<Lock> hold(lock);
            s = slot;
        }
        return read(*s);
    }
    void replace()
    {
        for (;;) {
            SchedulePtr current;
            {
                std::lock_guard<Lock> hold(lock);
                current = slot;
            }
            SchedulePtr next(new Schedule(*current));
            std::lock_guard<Lock> hold(lock);
            if (slot.get() == current.get()) {
                slot.swap(next);
                return;
            }
        }
    }
};

struct SpinLock {
    std::atomic<bool> held{false};
    void lock()
    {
        zu::Backoff backoff;
        while (held.exchange(true, std::memory_order_acquire)) {
            while (held.load(std::memory_order_relaxed))
                backoff.wait();
        }
    }
    void unlock() { held.store(false, std::memory_order_release); }
};

struct SharedPtrAtomic {
    std::atomic<std::shared_ptr<const Schedule>> slot{std::make_shared<const Schedule>()};
    uint64_t read_once() { return read(*slot.load()); }
    void replace()
    {
        auto current = slot.load();
        while (!slot.compare_exchange_weak(current, std::make_shared<const Schedule>(*current))) {
        }
    }
};

struct Rates {
    double loads = 0;    // per second, all readers
    double replaces = 0; // per second
};

// Loads per second by kReaders readers over `seconds`, with or without a
// writer replacing the schedule meanwhile, and the writer's replacements.
template <class Slot>
Rates rates(double seconds, bool writer)
{
    Slot slot;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<uint64_t> loads{0};
    uint64_t replaces = 0;
    std::vector<std::thread> threads;
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kReaders)
                std::this_thread::yield();
            uint64_t n = 0, sum = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                sum += slot.read_once();
                ++n;
            }
            loads.fetch_add(n);
            if (sum == 42) // keeps the reads
                std::puts("");
        });
    }
    if (writer)
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                slot.replace();
                ++replaces;
            }
        });
    while (ready.load() < kReaders)
        std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (auto& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {double(loads.load()) / elapsed, double(replaces) / elapsed};
}

template <class Slot>
void measure(const char* name, double seconds, int rounds)
{
    for (bool writer : {false, true}) {
        Rates best;
        for (int r = 0; r < rounds; ++r) {
            const Rates round = rates<Slot>(seconds, writer);
            if (round.loads > best.loads)
                best = round;
        }
        std::printf("%-34s %-14s %8.1f M loads/s", name, writer ? "+ 1 writer" : "readers only", best.loads * 1e-6);
        if (writer)
            std::printf("  %8.1f k replaces/s", best.replaces * 1e-3);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("%d readers, best of %d rounds of %.2f s\n", kReaders, rounds, seconds);
    measure<LockFree>("zu::AtomicPtr (lock-free loans)", seconds, rounds);
    measure<Locked<SpinLock>>("spin lock", seconds, rounds);
    measure<Locked<std::mutex>>("std::mutex", seconds, rounds);
    measure<SharedPtrAtomic>("std::atomic<std::shared_ptr>", seconds, rounds);
    return 0;
}
