/*
 * Exercises the zu locking primitives from helper threads started with zu::thread: a Mutex that
 * its owner may lock again while other threads' try_lock fails, an event handle that stays set
 * until reset and releases every waiter, and a counting Semaphore with plain and timed
 * acquisition. Each test joins its helper threads before checking the values they wrote; clearing
 * a vector of zu::thread does the join. The assertions therefore read counters only after every
 * writer has finished.
 */
#include "zu/Event.h"
#include "zu/Mutex.h"
#include "zu/Semaphore.h"
#include "zu/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

TEST(Mutex, RecursiveForItsOwner)
{
    // The same checks run for both constructor arguments, 0 and 4000.
    for (uint32_t spin : {0u, 4000u}) {
        zu::Mutex m(spin);
        std::unique_lock<zu::Mutex> outer(m);
        {
            std::lock_guard<zu::Mutex> inner(m); // the owner takes it again
            bool otherGotIt = true;
            // The probe must come from another thread, because the owner's own try_lock would
            // succeed recursively; here the mutex is held two levels deep by the owner.
            zu::thread t([&] { otherGotIt = m.try_lock(); }, 0, "TryLock");
            t.join();
            EXPECT_FALSE(otherGotIt);
        }
        // The inner guard has released one level and this releases the second, so the mutex is
        // free and a foreign try_lock succeeds; the probe unlocks again so that the mutex is not
        // left held when the loop ends.
        outer.unlock();
        bool otherGotIt = false;
        zu::thread t(
            [&] {
                otherGotIt = m.try_lock();
                if (otherGotIt)
                    m.unlock();
            },
            0, "TryLock");
        t.join();
        EXPECT_TRUE(otherGotIt);
    }
}

TEST(Mutex, GuardsACounter)
{
    zu::Mutex m(100);
    uint64_t counter = 0;
    std::vector<zu::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(
            [&] {
                for (int k = 0; k < 20000; ++k) {
                    std::lock_guard<zu::Mutex> lock(m);
                    ++counter;
                }
            },
            0, "Counter");
    }
    // Four threads each add 20000 under the lock, so any increment lost to a race would leave the
    // total below 80000.
    threads.clear(); // joins
    EXPECT_EQ(counter, 80000u);
}

TEST(Event, ManualReset)
{
    zu::EventHandle set = zu::create_event(true);
    zu::wait_event(set); // returns at once, and stays set
    zu::wait_event(set);
    zu::close_handle(set);

    zu::EventHandle event = zu::create_event(false);
    std::atomic<int> woken{0};
    std::vector<zu::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] { zu::wait_event(event), ++woken; }, 0, "Waiter");
    EXPECT_EQ(woken.load(), 0); // nobody passes before the event is set
    zu::set_event(event);
    waiters.clear();
    EXPECT_EQ(woken.load(), 3); // one set releases every waiter

    zu::reset_event(event);
    std::atomic<bool> passed{false};
    zu::thread late([&] { zu::wait_event(event), passed = true; }, 0, "Late");
    // Gives the late thread time to reach its wait, so that the check below sees the reset event
    // holding it back.
    zu::sleep_briefly();
    EXPECT_FALSE(passed.load());
    zu::set_event(event);
    late.join();
    EXPECT_TRUE(passed.load());
    zu::close_handle(event);

    // The invalid handle: waits return, close does nothing.
    zu::wait_event(zu::kInvalidEvent);
    zu::set_event(zu::kInvalidEvent);
    zu::close_handle(zu::kInvalidEvent);
}

TEST(Event, WaiterMayCloseAsSoonAsItWakes)
{
    for (int i = 0; i < 200; ++i) {
        zu::EventHandle event = zu::create_event(false);
        zu::thread setter([event] { zu::set_event(event); }, 0, "Setter");
        zu::wait_event(event);
        // The close may overlap the setter's return from set_event; the join comes only
        // afterwards.
        zu::close_handle(event);
        setter.join();
    }
}

TEST(Semaphore, CountsUnits)
{
    zu::Semaphore s;
    EXPECT_FALSE(s.try_acquire());
    s.release(0);
    EXPECT_FALSE(s.try_acquire());
    s.release(3);
    EXPECT_TRUE(s.try_acquire());
    EXPECT_TRUE(s.try_acquire());
    s.acquire();
    EXPECT_FALSE(s.try_acquire());
    EXPECT_FALSE(s.try_acquire_for(std::chrono::milliseconds(2)));
    // A negative duration fails at once, and a duration of 1e300 seconds, far past the clock's
    // range, still succeeds when a unit is there.
    EXPECT_FALSE(s.try_acquire_for(std::chrono::duration<double>(-1.0)));
    s.release();
    EXPECT_TRUE(s.try_acquire_for(std::chrono::hours(1)));
    s.release();
    EXPECT_TRUE(s.try_acquire_for(std::chrono::duration<double>(1e300)));

    zu::Semaphore two(2);
    EXPECT_TRUE(two.try_acquire());
    EXPECT_TRUE(two.try_acquire());
    EXPECT_FALSE(two.try_acquire());
}

TEST(Semaphore, ReleaseWakesWaiters)
{
    // A pool's stop: twice as many units as threads wakes every one of them.
    zu::Semaphore s;
    std::atomic<int> woken{0};
    std::vector<zu::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { s.acquire(), ++woken; }, 0, "Worker");
    // Eight units for four threads: each thread takes one, and the four left over are taken by the
    // loop below.
    s.release(8);
    threads.clear();
    EXPECT_EQ(woken.load(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(s.try_acquire());
    EXPECT_FALSE(s.try_acquire());

    // One unit at a time: every unit reaches exactly one waiter.
    constexpr int kUnits = 20000;
    std::atomic<int> taken{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back(
            [&] {
                for (;;) {
                    s.acquire();
                    // Only the four units from release(4) lie beyond kUnits, and each consumer
                    // stops on the first of them it gets, so the total comes to kUnits + 4.
                    if (taken.fetch_add(1) >= kUnits)
                        return; // a stop unit
                }
            },
            0, "Consumer");
    }
    for (int i = 0; i < kUnits; ++i)
        s.release();
    s.release(4);
    threads.clear();
    EXPECT_EQ(taken.load(), kUnits + 4);
    EXPECT_FALSE(s.try_acquire());
}

} // namespace
