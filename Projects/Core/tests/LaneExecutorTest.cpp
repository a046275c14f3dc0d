#include "zu/tasks/LaneExecutor.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::AssertCatcher;
using tasktest::Deadline;
using tasktest::Gate;
using Clock = std::chrono::steady_clock;

using ExecutorHolder = zu::Ptr<LaneExecutor>;

ExecutorHolder make_executor(const char* name = "test") { return ExecutorHolder(new LaneExecutor(name)); }

// Which lane a task sits on: the one lane whose run_one_from_lane takes it.
TEST(LaneExecutor, PriorityAboveFourGoesToLaneFour)
{
    auto executor = make_executor();
    int ran = 0;
    executor->enqueue([&] { ++ran; }, 7, nullptr, "seven");
    for (uint32_t lane = 0; lane < 4; ++lane)
        EXPECT_FALSE(executor->run_one_from_lane(lane, "test")) << lane;
    EXPECT_TRUE(executor->run_one_from_lane(4, "test"));
    EXPECT_EQ(ran, 1);

    // A lane number above 4 asks lane 4.
    executor->enqueue([&] { ++ran; }, 4, nullptr, "four");
    EXPECT_TRUE(executor->run_one_from_lane(9, "test"));
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(executor->run_one("test"));
}

TEST(LaneExecutor, RunOneServesTheLowestLaneFirst)
{
    auto executor = make_executor();
    std::string order;
    executor->enqueue([&] { order += "4"; }, 4, nullptr, "lane 4");
    executor->enqueue([&] { order += "2"; }, 2, nullptr, "lane 2");
    executor->enqueue([&] { order += "2b"; }, 2, nullptr, "lane 2, second");
    executor->enqueue([&] { order += "0"; }, 0, nullptr, "lane 0");
    while (executor->run_one("test")) {
    }
    EXPECT_EQ(order, "022b4");
    EXPECT_EQ(executor->tasks_in_flight(), 0u);
}

TEST(LaneExecutor, TasksJoinTheirGroupUntilReleased)
{
    auto executor = make_executor();
    auto group = zu::SharedGroupBarrier::create("group");
    executor->enqueue([] {}, 2, group, "a");
    executor->enqueue([] {}, 3, group, "b");
    EXPECT_EQ(group->pending(), 2u);
    EXPECT_EQ(executor->tasks_in_flight(), 2u);
    // The caller's reference is given back; each task holds one.
    EXPECT_EQ(group->refCount(), 3u);
    EXPECT_TRUE(executor->run_one("test"));
    EXPECT_EQ(group->pending(), 1u);
    EXPECT_TRUE(executor->run_one("test"));
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(group->refCount(), 1u);
    EXPECT_TRUE(executor->wait_idle_for(0));
}

TEST(LaneExecutor, PushTaskCallsTheFunctionWithItsArgument)
{
    auto executor = make_executor();
    int value = 0;
    executor->push_task([](void* p) { *static_cast<int*>(p) = 42; }, &value, zu::ASYNC_PRIORITY_LOW, nullptr,
                        "push");
    EXPECT_TRUE(executor->run_one_from_lane(3, "test"));
    EXPECT_EQ(value, 42);
}

TEST(LaneExecutor, CancelPendingRunsNothingAndRestoresGroupCounts)
{
    Deadline deadline(30s);
    auto executor = make_executor();
    auto group = zu::SharedGroupBarrier::create("group");
    group->join(); // a member of the caller's own
    int ran = 0;
    for (uint8_t p = 0; p < 5; ++p)
        executor->enqueue([&] { ++ran; }, p, group, "queued");
    EXPECT_EQ(group->pending(), 6u);
    executor->cancel_pending();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(group->pending(), 1u);
    EXPECT_EQ(group->refCount(), 1u);
    EXPECT_TRUE(executor->wait_idle_for(0));
    EXPECT_FALSE(executor->run_one("test"));
    // Enqueueing works again afterwards.
    executor->enqueue([&] { ++ran; }, 2, nullptr, "after");
    EXPECT_TRUE(executor->run_one("test"));
    EXPECT_EQ(ran, 1);
    group->leave();
}

TEST(LaneExecutor, EnqueueWhileCancellingDropsTheBody)
{
    Deadline deadline(30s);
    auto executor = make_executor();
    Gate started, finish;
    executor->enqueue(
        [&] {
            started.open();
            finish.wait();
        },
        0, nullptr, "running");
    std::thread worker([&] { executor->run_one("worker"); });
    started.wait();

    int ran = 0;
    executor->enqueue([&] { ++ran; }, 1, nullptr, "queued");
    EXPECT_EQ(executor->tasks_in_flight(), 2u);

    // cancel_pending sweeps the queued task away, then waits for the running
    // one: from the sweep on, new tasks are dropped.
    std::thread canceller([&] { executor->cancel_pending(); });
    ASSERT_TRUE(tasktest::eventually([&] { return executor->tasks_in_flight() == 1; }));
    auto group = zu::SharedGroupBarrier::create("late");
    executor->enqueue([&] { ++ran; }, 1, group, "late");
    EXPECT_EQ(executor->tasks_in_flight(), 1u);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(group->refCount(), 1u);

    finish.open();
    canceller.join();
    worker.join();
    EXPECT_FALSE(executor->run_one("test"));
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(executor->wait_idle_for(0));
}

TEST(LaneExecutor, ThrowingBodyIsReleasedAndTheErrorGoesOn)
{
    auto executor = make_executor();
    auto group = zu::SharedGroupBarrier::create("group");
    executor->enqueue([] { throw std::runtime_error("task failed"); }, 2, group, "throws");
    EXPECT_THROW(executor->run_one("test"), std::runtime_error);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(executor->tasks_in_flight(), 0u);

    executor->enqueue(zu::TaskBody(), 2, group, "empty");
    EXPECT_THROW(executor->run_one("test"), std::bad_function_call);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(executor->tasks_in_flight(), 0u);
}

TEST(LaneExecutor, WaitIdleForGivesUpWhileATaskIsQueued)
{
    auto executor = make_executor();
    executor->enqueue([] {}, 2, nullptr, "queued");
    EXPECT_FALSE(executor->wait_idle_for(1000));
    EXPECT_TRUE(executor->run_one("test"));
    // A time-out past the clock's end waits without a deadline.
    EXPECT_TRUE(executor->wait_idle_for(UINT64_MAX));
    executor->wait_idle();
}

TEST(LaneExecutor, DestroyingWithAQueuedTaskAssertsAndReleasesIt)
{
    AssertCatcher asserts;
    auto group = zu::SharedGroupBarrier::create("group");
    bool ran = false;
    bool bodyDestroyed = false;
    {
        auto executor = make_executor("BootExecutor");
        auto witness = std::shared_ptr<bool>(&bodyDestroyed, [](bool* p) { *p = true; });
        executor->enqueue([&ran, witness] { ran = true; }, 3, group, "left behind");
    }
    ASSERT_EQ(asserts.messages().size(), 1u);
    EXPECT_EQ(asserts.messages()[0], "~LaneExecutor(BootExecutor): tasks still inflight");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(bodyDestroyed);
    EXPECT_EQ(group->pending(), 0u); // a wait on the group does not hang
    EXPECT_EQ(group->refCount(), 1u);
}

TEST(LaneExecutor, DestroyingAnIdleExecutorRaisesNothing)
{
    AssertCatcher asserts;
    {
        auto executor = make_executor();
        executor->enqueue([] {}, 2, nullptr, "run");
        executor->run_one("test");
    }
    EXPECT_TRUE(asserts.messages().empty());
}

// wait_idle returning means no worker touches the executor any more: the
// executor may be destroyed at once while the worker is still returning
// (checked under the sanitizers).
TEST(LaneExecutor, ExecutorMayBeDestroyedRightAfterWaitIdle)
{
    Deadline deadline(60s);
    for (int round = 0; round < 300; ++round) {
        LaneExecutor* executor = new LaneExecutor("short-lived");
        executor->enqueue([] {}, 2, nullptr, "one");
        std::thread worker([executor] { executor->run_one("worker"); });
        executor->wait_idle();
        delete executor;
        worker.join();
    }
}

TEST(LaneExecutor, ManyProducersAndWorkersRunEveryTaskOnce)
{
    Deadline deadline(120s);
    constexpr int kProducers = 4;
    constexpr int kWorkers = 4;
    constexpr int kTasksEach = 5000;
    auto executor = make_executor("stress");
    auto group = zu::SharedGroupBarrier::create("all");
    std::vector<std::atomic<int>> runs(kProducers * kTasksEach);
    std::atomic<bool> producing{true};

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (;;) {
                if (executor->run_one("worker"))
                    continue;
                if (!producing.load() && executor->tasks_in_flight() == 0)
                    return;
                std::this_thread::yield();
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                const int index = p * kTasksEach + i;
                executor->enqueue([&runs, index] { runs[index].fetch_add(1); }, uint8_t(index % 6), group,
                                  "stress");
            }
        });
    for (auto& t : producers)
        t.join();
    group->wait();
    producing = false;
    for (auto& t : workers)
        t.join();
    executor->wait_idle();
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(executor->tasks_in_flight(), 0u);
}

// Producers push from several threads and workers run tasks from several
// threads while two other threads cancel the pending tasks or wait for the
// executor to become idle; every round ends by destroying the executor with
// tasks still queued and some still running (one task in 64 keeps its worker
// until the destruction has begun). Each task runs at most once, every task
// leaves its group, and every body is destroyed with its executor, whether
// it ran, was cancelled or was released by the destruction.
TEST(LaneExecutorStress, DestroyedWithQueuedAndRunningTasks)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "LaneExecutorStress");
    constexpr int kProducers = 3;
    constexpr int kWorkers = 3;
    AssertCatcher asserts;

    struct Round {
        LaneExecutor* executor = nullptr;
        zu::SharedGroupBarrier::Ptr group;
        std::shared_ptr<int> token; // copied into every body of the round
    };
    Round round;
    tasktest::Turnstile turnstile;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushed{0}, ran{0}, twice{0}, cancels{0}, heldOverDestruction{0};
    // A worker leaves the turnstile from inside the body it runs: from then
    // on it touches the executor only to release that task, which the
    // destruction waits for.
    static thread_local bool t_inside = false;
    auto leave_from_body = [&turnstile] {
        if (t_inside) {
            t_inside = false;
            turnstile.leave();
        }
    };
    stress::StartLine start(kProducers + kWorkers + 3);

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            start.arrive_and_wait();
            for (uint64_t i = 0; !stop.load(); ++i) {
                if (!turnstile.enter())
                    continue;
                // Producers outrun workers: keep the lanes at a few hundred
                // tasks, so that rounds stay short.
                if (round.executor->tasks_in_flight() > 512) {
                    turnstile.leave();
                    std::this_thread::yield();
                    continue;
                }
                auto once = std::make_shared<std::atomic<int>>(0);
                const bool holds = i % 64 == 0;
                round.executor->enqueue(
                    [&, once, holds, token = round.token] {
                        leave_from_body();
                        if (once->fetch_add(1) != 0)
                            twice.fetch_add(1);
                        ran.fetch_add(1);
                        if (!holds)
                            return;
                        // Keeps the worker until the executor is being
                        // destroyed (0.2 ms at most: a cancel waits for
                        // it), then a little longer.
                        const auto until = Clock::now() + 200us;
                        while (!turnstile.closed() && Clock::now() < until) {
                        }
                        if (turnstile.closed())
                            heldOverDestruction.fetch_add(1);
                        const auto after = Clock::now() + 20us;
                        while (Clock::now() < after) {
                        }
                    },
                    uint8_t((i + p) % 6), i % 2 ? round.group : nullptr, "stress");
                pushed.fetch_add(1);
                turnstile.leave();
            }
        });
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&] {
            start.arrive_and_wait();
            while (!stop.load()) {
                if (!turnstile.enter())
                    continue;
                t_inside = true;
                round.executor->run_one("stress");
                leave_from_body(); // when no body ran
            }
        });
    for (int c = 0; c < 2; ++c)
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (uint64_t i = 0; !stop.load(); ++i) {
            if (!turnstile.enter())
                continue;
            if (i % 1024 == 0) {
                round.executor->cancel_pending();
                cancels.fetch_add(1);
            } else {
                round.executor->wait_idle_for(50);
            }
            turnstile.leave();
        }
    });

    auto begin_round = [&] {
        round.executor = new LaneExecutor("stress");
        round.group = zu::SharedGroupBarrier::create("stress group");
        round.token = std::make_shared<int>(0);
    };
    begin_round();
    start.arrive_and_wait();
    stress::Clock clock;
    uint64_t rounds = 0;
    while (clock.running()) {
        // Let the round run until the workers have run some tasks.
        const uint64_t target = ran.load() + 256;
        while (ran.load() < target && clock.running())
            std::this_thread::yield();
        turnstile.close();
        // The destruction reports its tasks in flight on standard error.
        testing::internal::CaptureStderr();
        delete round.executor;
        testing::internal::GetCapturedStderr();
        ++rounds;
        EXPECT_EQ(round.group->pending(), 0u);
        EXPECT_EQ(round.token.use_count(), 1) << "a body outlived its executor";
        begin_round();
        turnstile.open();
    }
    turnstile.close();
    stop.store(true);
    for (auto& t : threads)
        t.join();
    testing::internal::CaptureStderr();
    delete round.executor;
    testing::internal::GetCapturedStderr();
    stress::report("LaneExecutorStress.DestroyedWithQueuedAndRunningTasks (" + std::to_string(pushed.load()) +
                       " tasks, " + std::to_string(ran.load()) + " run, " + std::to_string(cancels.load()) +
                       " cancels, " + std::to_string(asserts.messages().size()) + " destroyed with tasks in flight, " +
                       std::to_string(heldOverDestruction.load()) + " tasks running into the destruction)",
                   rounds, clock.elapsed());
    EXPECT_EQ(twice.load(), 0u);
    EXPECT_LE(ran.load(), pushed.load());
    for (const std::string& message : asserts.messages())
        EXPECT_EQ(message, "~LaneExecutor(stress): tasks still inflight");
}

} // namespace
