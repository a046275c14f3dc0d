// Stress tests of the execution hub: its schedule is replaced by attaching
// and detaching while the workers of its pool read it without a lock, and
// its pool is stopped while workers search. Each race runs for
// stress::seconds() (ZU_STRESS_SECONDS=N for a long run).
#include "zu/tasks/ExecHub.h"

#include "zu/tasks/LaneExecutor.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::Deadline;
using tasktest::stress_limit;

// An executor that never has a task: attaching it only changes the schedule
// that the workers search.
class EmptyExecutor : public zu::Executor {
public:
    void cancel_pending() override {}
    void wait_idle() override {}
    bool wait_idle_for(uint64_t) override { return true; }
    bool run_one(const char*) override { return false; }
    bool run_one_from_lane(uint32_t, const char*) override { return false; }
};

// A lane executor that counts the ones destroyed, so that a test sees every
// detached executor let go of by the hub.
class CountedExecutor : public LaneExecutor {
public:
    explicit CountedExecutor(std::atomic<int>& destroyed) : LaneExecutor("counted"), destroyed_(destroyed) {}
    ~CountedExecutor() override { destroyed_.fetch_add(1); }

private:
    std::atomic<int>& destroyed_;
};

// Keeps the workers of a pool searching: tasks on one lane of one executor,
// a batch at a time, each batch woken with `units` units (at least one per
// task; more wake workers that find nothing and search again at once). A
// new batch follows as soon as fewer than a batch are left, so the queue
// stays short.
class Feeder {
public:
    Feeder(zu::ExecHub& hub, int lane, int batch, int units = 0)
        : lane_(lane), batch_(batch), units_(units > batch ? units : batch)
    {
        const int lanes[] = {lane};
        binding_ = hub.attach_executor("fed", lanes, executor_);
        thread_ = std::thread([this] { feed(); });
    }
    ~Feeder() { stop(); }

    // Stops feeding and waits until every task fed has run.
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
        executor_->wait_idle();
    }
    long long fed() const { return fed_; }
    long long ran() const { return ran_.load(); }

private:
    void feed()
    {
        while (!stop_.load(std::memory_order_relaxed)) {
            if (executor_->tasks_in_flight() < uint32_t(batch_)) {
                for (int i = 0; i < batch_; ++i)
                    executor_->enqueue([this] { ran_.fetch_add(1, std::memory_order_relaxed); }, uint8_t(lane_),
                                       nullptr, "fed");
                fed_ += batch_;
            } else if (units_ == batch_) {
                std::this_thread::yield();
                continue;
            }
            binding_.wake(uint64_t(units_));
        }
    }

    const int lane_;
    const int batch_;
    const int units_;
    zu::Ptr<LaneExecutor> executor_{new LaneExecutor("fed")};
    zu::HubBinding binding_;
    std::atomic<bool> stop_{false};
    long long fed_ = 0;
    std::atomic<long long> ran_{0};
    std::thread thread_;
};

std::vector<zu::ExecutorPtr> empty_executors(size_t n)
{
    std::vector<zu::ExecutorPtr> executors;
    for (size_t i = 0; i < n; ++i)
        executors.emplace_back(new EmptyExecutor());
    return executors;
}

// 16 workers keep searching (a lane-4 executor woken with 256 units at a
// time, as fast as the waker can, with a few tasks each time) while another
// thread attaches and detaches executors as fast as it can: every replaced
// schedule may still be read by a worker, and none may be freed under it.
TEST(ExecHubStress, AttachDetachWhileWorkersSearch)
{
    Deadline deadline(stress_limit(), "ExecHubStress.AttachDetachWhileWorkersSearch");
    zu::ExecHubThreadPool pool("search");
    pool.start(16, zu::thread::PRIORITY_NORMAL, "Search");
    auto executors = empty_executors(4);
    Feeder feeder(pool.hub(), 4, 16, 256);

    stress::Clock clock;
    unsigned long long rounds = 0;
    while (clock.running()) {
        const int lanes[] = {int(rounds % 5), int((rounds + 2) % 5)};
        zu::HubBinding binding = pool.hub().attach_executor("churn", lanes, executors[rounds % executors.size()]);
        ++rounds; // the binding goes here and detaches the executor
    }
    feeder.stop();
    stress::report("ExecHubStress.AttachDetachWhileWorkersSearch (attach+detach rounds)", rounds, clock.elapsed());
    EXPECT_EQ(feeder.ran(), feeder.fed());

    // The schedule holds the fed executor alone again, and no worker holds a
    // detached executor once the pool has stopped.
    EXPECT_EQ(pool.hub().registrations(4), 1u);
    for (uint32_t lane = 0; lane < 4; ++lane)
        EXPECT_EQ(pool.hub().registrations(lane), 0u);
    pool.stop();
    for (const auto& executor : executors)
        EXPECT_EQ(executor->refCount(), 1u);
}

// Several threads attach and detach at once while the workers search. Each
// attacher posts a task to its own executor and waits for it: a registration
// lost by a racing replacement leaves that task queued, and the deadline
// fails the test.
TEST(ExecHubStress, AttachDetachFromSeveralThreads)
{
    Deadline deadline(stress_limit(), "ExecHubStress.AttachDetachFromSeveralThreads");
    zu::ExecHubThreadPool pool("racing");
    pool.start(8, zu::thread::PRIORITY_NORMAL, "Racing");
    Feeder feeder(pool.hub(), 2, 64);

    constexpr int kAttachers = 4;
    stress::StartLine line(kAttachers);
    stress::Clock clock;
    std::atomic<unsigned long long> rounds{0};
    std::atomic<int> lost{0};
    std::vector<std::thread> attachers;
    for (int a = 0; a < kAttachers; ++a) {
        attachers.emplace_back([&, a] {
            auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("attacher"));
            auto idle = empty_executors(1);
            line.arrive_and_wait();
            for (unsigned r = 0; clock.running(); ++r) {
                const int lane = int((a + r) % 5);
                const int lanes[] = {lane};
                zu::HubBinding binding = pool.hub().attach_executor("attacher", lanes, executor);
                zu::HubBinding other = pool.hub().attach_on_all_lanes("idle", idle[0]);
                executor->enqueue([] {}, uint8_t(lane), nullptr, "attached");
                binding.wake(1);
                if (!executor->wait_idle_for(30'000'000))
                    lost.fetch_add(1);
                rounds.fetch_add(1);
            }
            EXPECT_EQ(executor->tasks_in_flight(), 0u);
        });
    }
    for (auto& t : attachers)
        t.join();
    feeder.stop();
    stress::report("ExecHubStress.AttachDetachFromSeveralThreads (rounds of all attachers)", rounds.load(),
                   clock.elapsed());
    EXPECT_EQ(lost.load(), 0);
    EXPECT_EQ(feeder.ran(), feeder.fed());
    EXPECT_EQ(pool.hub().registrations(2), 1u);
    for (uint32_t lane : {0u, 1u, 3u, 4u})
        EXPECT_EQ(pool.hub().registrations(lane), 0u);
}

// A task drops the last copy of its own executor's binding on a worker:
// the worker detaches the executor (replacing the schedule) while it still
// runs the executor's task, and the executor goes once nothing holds it,
// while another thread attaches and detaches and the workers search.
TEST(ExecHubStress, LastBindingCopyDroppedOnAWorker)
{
    Deadline deadline(stress_limit(), "ExecHubStress.LastBindingCopyDroppedOnAWorker");
    std::atomic<int> destroyed{0};
    int created = 0;
    {
        zu::ExecHubThreadPool pool("drop");
        pool.start(8, zu::thread::PRIORITY_NORMAL, "Drop");
        Feeder feeder(pool.hub(), 0, 64);
        std::atomic<bool> stop{false};
        std::thread churner([&] {
            auto executors = empty_executors(2);
            for (unsigned r = 0; !stop.load(); ++r) {
                const int lanes[] = {int(r % 5)};
                zu::HubBinding binding = pool.hub().attach_executor("churn", lanes, executors[r % 2]);
            }
        });

        stress::Clock clock;
        std::atomic<int> ran{0};
        while (clock.running()) {
            auto executor = zu::Ptr<CountedExecutor>(new CountedExecutor(destroyed));
            ++created;
            auto binding = std::make_shared<zu::HubBinding>(pool.hub().attach_on_all_lanes("dropped", executor));
            // The task holds the only copy of the binding: releasing the task
            // on the worker detaches the executor.
            executor->enqueue([keep = std::move(binding), &ran] { ran.fetch_add(1); }, uint8_t(created % 5), nullptr,
                              "drops its binding");
            // Woken through the fed binding: ours is the task's now.
            pool.hub().wake(1);
            executor = nullptr;
            // Not too many at once: wait for the task system's own pace.
            while (created - ran.load() > 64)
                std::this_thread::yield();
        }
        stop.store(true);
        churner.join();
        feeder.stop();
        ASSERT_TRUE(tasktest::eventually([&] { return ran.load() == created; }));
        stress::report("ExecHubStress.LastBindingCopyDroppedOnAWorker (executors dropped on a worker)",
                       (unsigned long long)created, clock.elapsed());
        EXPECT_EQ(feeder.ran(), feeder.fed());
        // Every dropped executor comes off the schedule: the fed one stays.
        // A task's body ends before the task (and the binding it holds) is
        // released, so the last detach may still be under way.
        const auto only_the_fed_one = [&] {
            if (pool.hub().registrations(0) != 1u)
                return false;
            for (uint32_t lane = 1; lane < 5; ++lane)
                if (pool.hub().registrations(lane) != 0u)
                    return false;
            return true;
        };
        EXPECT_TRUE(tasktest::eventually(only_the_fed_one));
    }
    // And once the pool is gone, nothing holds them.
    EXPECT_EQ(destroyed.load(), created);
}

// Pools are started and stopped while a thread posts and wakes: every stop
// wakes every worker, whether it waits, searches or runs, and returns once
// all are joined; every task posted runs.
TEST(ExecHubStress, StopWakesEveryWorker)
{
    Deadline deadline(stress_limit(), "ExecHubStress.StopWakesEveryWorker");
    zu::ExecHubThreadPool pool("stops");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("stops"));
    zu::HubBinding binding = pool.hub().attach_on_all_lanes("stops", executor);
    std::atomic<bool> stop{false};
    std::atomic<long long> posted{0};
    std::atomic<long long> ran{0};
    std::thread poster([&] {
        while (!stop.load()) {
            if (executor->tasks_in_flight() > 256) {
                std::this_thread::yield();
                continue;
            }
            executor->enqueue([&] { ran.fetch_add(1, std::memory_order_relaxed); }, uint8_t(posted % 5), nullptr,
                              "posted");
            binding.wake(1);
            posted.fetch_add(1);
        }
    });

    stress::Clock clock;
    unsigned long long rounds = 0;
    while (clock.running()) {
        const int n = 1 + int(rounds % 8);
        pool.start(n, zu::thread::PRIORITY_NORMAL, "Stopped");
        // Half of the rounds stop at once, half once every worker searches.
        if (rounds % 2) {
            ASSERT_TRUE(tasktest::eventually(
                [&] { return pool.hub().searching_workers() >= uint32_t(n) || !clock.running(); }));
        }
        pool.stop();
        EXPECT_TRUE(pool.threads().empty());
        ++rounds;
    }
    stop.store(true);
    poster.join();
    // What is still queued runs on a pool started once more.
    pool.start(2, zu::thread::PRIORITY_NORMAL, "Stopped");
    executor->wait_idle();
    pool.stop();
    stress::report("ExecHubStress.StopWakesEveryWorker (start+stop rounds)", rounds, clock.elapsed());
    EXPECT_EQ(ran.load(), posted.load());
}

} // namespace
