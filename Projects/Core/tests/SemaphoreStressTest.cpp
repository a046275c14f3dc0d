// Stress tests of zu::Semaphore, the wait of every idle worker: many
// releasers and acquirers at once, units released one or several at a time,
// taken by blocking, timed and non-blocking acquires. Each race runs for
// stress::seconds() (ZU_STRESS_SECONDS=N for a long run).
#include "zu/Semaphore.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::Deadline;
using tasktest::stress_limit;

// Takes one unit the way acquirer `kind` does: blocking, timed (short waits
// that may time out) or polling.
void take_one(zu::Semaphore& semaphore, int kind)
{
    switch (kind % 3) {
    case 0:
        semaphore.acquire();
        return;
    case 1:
        while (!semaphore.try_acquire_for(std::chrono::microseconds(50))) {
        }
        return;
    default:
        while (!semaphore.try_acquire())
            std::this_thread::yield();
        return;
    }
}

// Every unit released is taken exactly once: none lost (an acquirer would
// wait forever and the deadline fails the test), none made up (a unit left
// over at the end).
TEST(SemaphoreStress, ManyReleasersAndAcquirers)
{
    Deadline deadline(stress_limit(), "SemaphoreStress.ManyReleasersAndAcquirers");
    constexpr int kReleasers = 4;
    constexpr int kAcquirers = 12;
    zu::Semaphore semaphore;
    stress::StartLine line(kReleasers + kAcquirers);
    stress::Clock clock;
    std::atomic<unsigned long long> released{0};
    std::atomic<unsigned long long> taken{0};
    std::atomic<bool> stopping{false};

    std::vector<std::thread> threads;
    for (int a = 0; a < kAcquirers; ++a) {
        threads.emplace_back([&, a] {
            line.arrive_and_wait();
            for (;;) {
                take_one(semaphore, a);
                // Once stopping is set every unit of the run has been
                // counted: this one is a stop unit.
                if (stopping.load())
                    return;
                taken.fetch_add(1);
            }
        });
    }
    for (int r = 0; r < kReleasers; ++r) {
        threads.emplace_back([&, r] {
            line.arrive_and_wait();
            for (unsigned i = 0; clock.running(); ++i) {
                // One unit, or a few at once as a stop or a batch post does.
                const uint64_t n = (i + r) % 4 == 0 ? 1 + (i % 7) : 1;
                // Counted before they can be taken.
                released.fetch_add(n);
                semaphore.release(n);
            }
        });
    }
    for (int r = 0; r < kReleasers; ++r)
        threads[kAcquirers + r].join();
    ASSERT_TRUE(tasktest::eventually([&] { return taken.load() == released.load(); }, 60s))
        << taken.load() << " of " << released.load() << " units taken";
    stopping.store(true);
    semaphore.release(kAcquirers);
    for (int a = 0; a < kAcquirers; ++a)
        threads[a].join();
    stress::report("SemaphoreStress.ManyReleasersAndAcquirers (units)", released.load(), clock.elapsed());
    EXPECT_EQ(taken.load(), released.load());
    EXPECT_FALSE(semaphore.try_acquire()) << "a unit was made up";
}

// A pool's stop: every waiter wakes when twice as many units as waiters come
// at once, also while other threads take and give units back.
TEST(SemaphoreStress, BatchReleaseWakesEveryWaiter)
{
    Deadline deadline(stress_limit(), "SemaphoreStress.BatchReleaseWakesEveryWaiter");
    constexpr int kWaiters = 16;
    zu::Semaphore semaphore;
    stress::Clock clock;
    unsigned long long rounds = 0;
    std::atomic<bool> stop{false};
    // Takes a unit and gives it back, so the count moves under the waiters
    // (yielding in between: the semaphore's lock is not fair, and a thread
    // that takes it back to back could hold the waiters off for long).
    std::thread juggler([&] {
        while (!stop.load()) {
            if (semaphore.try_acquire())
                semaphore.release(1);
            std::this_thread::yield();
        }
    });
    while (clock.running()) {
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int w = 0; w < kWaiters; ++w)
            waiters.emplace_back([&] {
                semaphore.acquire();
                woken.fetch_add(1);
            });
        semaphore.release(2 * kWaiters);
        for (auto& t : waiters)
            t.join();
        ASSERT_EQ(woken.load(), kWaiters);
        // Half the units are left; take them back for the next round.
        for (int i = 0; i < kWaiters; ++i)
            semaphore.acquire();
        ++rounds;
    }
    stop.store(true);
    juggler.join();
    stress::report("SemaphoreStress.BatchReleaseWakesEveryWaiter (rounds)", rounds, clock.elapsed());
    EXPECT_FALSE(semaphore.try_acquire());
}

} // namespace
