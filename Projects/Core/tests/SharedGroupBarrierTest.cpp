#include "zu/tasks/SharedGroupBarrier.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/Backoff.h"
#include "zu_private/Statics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SharedGroupBarrier, CreateHoldsOneReferenceAndNoMember)
{
    zu::SharedGroupBarrier::Ptr barrier = zu::SharedGroupBarrier::create("group");
    ASSERT_TRUE(barrier);
    EXPECT_EQ(barrier->refCount(), 1u);
    EXPECT_EQ(barrier->pending(), 0u);
    EXPECT_STREQ(barrier->name(), "group");
    EXPECT_STREQ(zu::SharedGroupBarrier::create(nullptr)->name(), "");
}

TEST(SharedGroupBarrier, LongNameKeepsItsLast62Characters)
{
    std::string name;
    for (int i = 0; i < 70; ++i)
        name += char('A' + i % 26);
    auto barrier = zu::SharedGroupBarrier::create(name.c_str());
    EXPECT_EQ(std::string(barrier->name()), name.substr(8));
    std::string exact(62, 'x');
    EXPECT_EQ(std::string(zu::SharedGroupBarrier::create(exact.c_str())->name()), exact);
}

TEST(SharedGroupBarrier, WaitWithoutMembersReturnsAtOnce)
{
    tasktest::Deadline deadline(30s);
    auto barrier = zu::SharedGroupBarrier::create("empty");
    barrier->wait();
    EXPECT_TRUE(barrier->wait_until(Clock::now()));
    EXPECT_TRUE(barrier->wait_until(Clock::time_point::min()));
}

TEST(SharedGroupBarrier, WaitReturnsWhenTheLastMemberLeaves)
{
    tasktest::Deadline deadline(30s);
    auto barrier = zu::SharedGroupBarrier::create("three");
    barrier->join();
    barrier->join();
    barrier->join();
    barrier->leave();
    barrier->leave();
    EXPECT_EQ(barrier->pending(), 1u);
    EXPECT_FALSE(barrier->wait_until(Clock::now() + 20ms));

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            barrier->wait();
            ++woken;
        });
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(woken.load(), 0);
    std::thread leaver([&] { barrier->leave(); });
    leaver.join();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(barrier->pending(), 0u);
}

TEST(SharedGroupBarrier, WaitUntilGivesUpAtTheDeadline)
{
    auto barrier = zu::SharedGroupBarrier::create("stays");
    barrier->join();
    const auto start = Clock::now();
    EXPECT_FALSE(barrier->wait_until(start + 10ms));
    EXPECT_GE(Clock::now() - start, 10ms);
    barrier->leave();
    // A deadline far in the future waits in steps of a day and still
    // returns at once when nothing is pending.
    EXPECT_TRUE(barrier->wait_until(Clock::time_point::max()));
}

TEST(SharedGroupBarrier, WaitUntilSeesALeaveBeforeTheDeadline)
{
    tasktest::Deadline deadline(30s);
    auto barrier = zu::SharedGroupBarrier::create("leaves");
    barrier->join();
    std::thread leaver([&] {
        std::this_thread::sleep_for(5ms);
        barrier->leave();
    });
    EXPECT_TRUE(barrier->wait_until(Clock::time_point::max()));
    leaver.join();
}

// A waiter that returns may drop the last reference at once, while the member
// that left is still waking the waiters: the leave keeps the barrier alive
// until it is done (checked under the sanitizers).
TEST(SharedGroupBarrier, WaiterMayDestroyTheBarrierRightAfterTheLastLeave)
{
    tasktest::Deadline deadline(60s);
    for (int round = 0; round < 500; ++round) {
        auto barrier = zu::SharedGroupBarrier::create("short-lived");
        barrier->join();
        zu::SharedGroupBarrier* raw = barrier.get();
        std::thread leaver([raw] { raw->leave(); });
        barrier->wait();
        barrier.reset();
        leaver.join();
    }
}

// Dropping the last reference while a member is pending waits for it to
// leave before the barrier goes.
TEST(SharedGroupBarrier, LastReferenceWaitsForPendingMembers)
{
    tasktest::Deadline deadline(30s);
    auto barrier = zu::SharedGroupBarrier::create("pending at release");
    barrier->join();
    zu::SharedGroupBarrier* raw = barrier.get();
    std::atomic<bool> left{false};
    std::thread member([raw, &left] {
        std::this_thread::sleep_for(10ms);
        left = true;
        raw->leave();
    });
    barrier.reset();
    EXPECT_TRUE(left.load());
    member.join();
}

TEST(SharedGroupBarrier, ManyThreadsJoinAndLeave)
{
    tasktest::Deadline deadline(60s);
    auto barrier = zu::SharedGroupBarrier::create("many");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                barrier->join();
                barrier->leave();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(barrier->pending(), 0u);
    barrier->wait();
}

// Members leave from several threads at once while the waiter destroys the
// barrier the moment its wait returns: a wait that sleeps, a wait with a
// deadline, or a wait that finds the count at 0 after polling it, right as
// the last leave ends. In every fourth round the members hold references of
// their own, drop them right after leaving, and the waiter drops its own
// without waiting, so that the last reference, and the destruction, falls on
// any thread. Before its last leave a member joins and leaves again, so that
// leaves meet on the lock.
TEST(SharedGroupBarrierStress, LeaversRaceTheWaiterThatDestroysIt)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "SharedGroupBarrierStress");
    constexpr int kMembers = 4;
    const uint32_t blocksBefore = zu::shared_group_barrier_pool.blocks_in_use();
    std::atomic<zu::SharedGroupBarrier*> current{nullptr};
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> picked{0};
    std::atomic<bool> stop{false};
    std::vector<zu::SharedGroupBarrier::Ptr> own(kMembers);
    stress::StartLine start(kMembers + 1);

    std::vector<std::thread> members;
    for (int m = 0; m < kMembers; ++m)
        members.emplace_back([&, m] {
            start.arrive_and_wait();
            uint64_t seen = 0;
            for (;;) {
                uint64_t round;
                zu::Backoff backoff;
                while ((round = published.load(std::memory_order_acquire)) == seen) {
                    if (stop.load(std::memory_order_acquire))
                        return;
                    backoff.wait();
                }
                seen = round;
                zu::SharedGroupBarrier* barrier = current.load(std::memory_order_acquire);
                zu::SharedGroupBarrier::Ptr mine = std::move(own[m]);
                picked.fetch_add(1, std::memory_order_acq_rel);
                for (int k = 0; k < m % 3; ++k) {
                    barrier->join();
                    barrier->leave();
                }
                barrier->leave();
                mine.reset();
            }
        });

    start.arrive_and_wait();
    stress::Clock clock;
    uint64_t rounds = 0;
    while (clock.running()) {
        zu::SharedGroupBarrier::Ptr barrier = zu::SharedGroupBarrier::create("stress");
        for (int m = 0; m < kMembers; ++m)
            barrier->join();
        const uint64_t mode = rounds % 4;
        if (mode == 2) {
            for (auto& ref : own)
                ref = barrier;
        }
        current.store(barrier.get(), std::memory_order_release);
        published.store(++rounds, std::memory_order_release);
        if (mode == 0) {
            barrier->wait();
        } else if (mode == 1) {
            EXPECT_TRUE(barrier->wait_until(Clock::time_point::max()));
        } else if (mode == 3) {
            // Sees the count reach 0 without sleeping: the wait returns
            // while the last leave may still be under way.
            zu::Backoff poll;
            while (barrier->pending() != 0)
                poll.wait();
            barrier->wait();
        }
        barrier.reset();
        // The next round hands out new references: every member has taken
        // this round's first.
        zu::Backoff backoff;
        while (picked.load(std::memory_order_acquire) < rounds * kMembers)
            backoff.wait();
    }
    stop.store(true, std::memory_order_release);
    for (auto& t : members)
        t.join();
    stress::report("SharedGroupBarrierStress.LeaversRaceTheWaiterThatDestroysIt", rounds, clock.elapsed());
    EXPECT_GT(rounds, 0u);
    // Every barrier went back to its pool, whichever thread destroyed it.
    EXPECT_EQ(zu::shared_group_barrier_pool.blocks_in_use(), blocksBefore);
}

} // namespace
