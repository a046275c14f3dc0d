#include "zu/tasks/SharedGroupBarrier.h"

#include "TaskTestSupport.h"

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

} // namespace
