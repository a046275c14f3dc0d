/*
 * Tests ExecHub on its own and inside ExecHubThreadPool, mostly through RecordingExecutor, which
 * counts how often the hub asks each lane and answers from a stock of tasks. The hub tests cover
 * how bindings register lanes and release them, how lane numbers are clamped, the order in which a
 * search visits lanes, the pass counts and the starvation boost, and rotation among the executors
 * of one lane. They also check that worker_step waits for a wake or spins until a deadline. The
 * pool tests read thread names from /proc and check start, restart and stop, exceptions thrown by
 * tasks, lost wake-ups, and attaching and detaching executors while workers run.
 */
#include "zu/tasks/ExecHub.h"

#include "zu/tasks/LaneExecutor.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::AssertCatcher;
using tasktest::Deadline;

// Counts the hub's asks per lane and answers from a stock of tasks per lane.
class RecordingExecutor : public zu::Executor {
public:
    // stock is how many tasks each lane can still hand out, asks counts every run_one_from_lane
    // call on a lane whether or not it succeeded, and ran counts the successes.
    std::array<int, 5> stock{};
    std::array<int, 5> asks{};
    std::array<int, 5> ran{};

    void cancel_pending() override {}
    void wait_idle() override {}
    bool wait_idle_for(uint64_t) override { return true; }
    // Tries lanes 0 to 4 in order and stops at the first lane that has stock, so lower lanes drain
    // first.
    bool run_one(const char* tag) override
    {
        for (uint32_t lane = 0; lane < 5; ++lane) {
            if (run_one_from_lane(lane, tag))
                return true;
        }
        return false;
    }
    bool run_one_from_lane(uint32_t lane, const char*) override
    {
        // A miss is counted too, which is how the pass counts of a search that finds nothing can
        // be read.
        ++asks[lane];
        if (stock[lane] == 0)
            return false;
        --stock[lane];
        ++ran[lane];
        return true;
    }
    // Clearing the counts lets the next search's asks be read on their own.
    void clear_asks() { asks = {}; }
};

zu::Ptr<RecordingExecutor> make_recorder() { return zu::Ptr<RecordingExecutor>(new RecordingExecutor()); }

TEST(ExecHub, DuplicateLaneAssertsOnceAndDetachRemovesBothRegistrations)
{
    AssertCatcher asserts;
    zu::ExecHub hub("dup");
    auto executor = make_recorder();
    {
        // Lane 0 listed twice gives two registrations on lane 0 and a single assert message.
        const int lanes[] = {0, 0};
        zu::HubBinding binding = hub.attach_executor("twice", lanes, executor);
        ASSERT_EQ(asserts.messages().size(), 1u);
        EXPECT_EQ(asserts.messages()[0], "Duplicate lane 0 for executor twice");
        EXPECT_EQ(hub.registrations(0), 2u);
        EXPECT_EQ(binding.executor.get(), executor.get());
        // The copy and the original share one state, so both registrations go only when the last
        // of them goes at the end of the block.
        zu::HubBinding copy = binding; // copies share the registrations
    }
    // Detached in full: the hub holds the executor no more.
    EXPECT_EQ(hub.registrations(0), 0u);
    // A count of 1 means only the test's own pointer still holds the executor.
    EXPECT_EQ(executor->refCount(), 1u);
}

TEST(ExecHub, LanesOutsideZeroToFourAreClamped)
{
    zu::ExecHub hub("clamp");
    auto executor = make_recorder();
    // Lane 9 is clamped to lane 4, and lane -3 to lane 0.
    const int high[] = {9};
    const int low[] = {-3};
    zu::HubBinding a = hub.attach_executor("high", high, executor);
    zu::HubBinding b = hub.attach_executor("low", low, executor);
    EXPECT_EQ(hub.registrations(4), 1u);
    EXPECT_EQ(hub.registrations(0), 1u);
    for (uint32_t lane = 1; lane < 4; ++lane)
        EXPECT_EQ(hub.registrations(lane), 0u);
    // Each binding's state keeps one entry per lane: a value for the lanes it registered on and
    // RegState::kInvalid for the others; here the first attach recorded 0 and the second 1.
    EXPECT_EQ(a.state->regs[4], 0u);
    EXPECT_EQ(b.state->regs[0], 1u);
    EXPECT_EQ(a.state->regs[0], zu::RegState::kInvalid);
}

TEST(ExecHub, HubLogsItsCreation)
{
    testing::internal::CaptureStderr();
    { zu::ExecHub hub("CpuThreadPool"); }
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("INFO    ZUCORESTATIC"), std::string::npos) << text;
    EXPECT_NE(text.find("[ExecHub] name=CpuThreadPool created."), std::string::npos) << text;
}

TEST(ExecHub, LowerLaneRunsFirst)
{
    zu::ExecHub hub("order");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("lanes"));
    zu::HubBinding binding = hub.attach_on_all_lanes("lanes", executor);
    std::string order;
    // Lane 3 is posted first, yet run_one takes lane 1 first; the third call finds both lanes
    // empty and returns false.
    executor->enqueue([&] { order += "3"; }, 3, nullptr, "three");
    executor->enqueue([&] { order += "1"; }, 1, nullptr, "one");
    EXPECT_TRUE(hub.run_one());
    EXPECT_TRUE(hub.run_one());
    EXPECT_FALSE(hub.run_one());
    EXPECT_EQ(order, "13");
}

TEST(ExecHub, PassesPerLaneAndTheStarvationBoost)
{
    zu::ExecHub hub("passes");
    auto executor = make_recorder();
    zu::HubBinding binding = hub.attach_on_all_lanes("recorder", executor);

    // A search that finds nothing visits each lane its base number of times.
    EXPECT_FALSE(hub.run_one());
    // Lane 0 is asked 8 times, lane 1 4 times, lane 2 twice, and lanes 3 and 4 once each.
    EXPECT_EQ(executor->asks, (std::array<int, 5>{8, 4, 2, 1, 1}));

    // 64 runs on lane 1 in a row: every other lane has missed 64 times and
    // gets one more pass.
    executor->stock[1] = 64;
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(hub.run_one());
    EXPECT_EQ(hub.starvation(1), 0);
    EXPECT_EQ(hub.starvation(3), 64);
    executor->clear_asks();
    EXPECT_FALSE(hub.run_one());
    // Lanes 0, 2, 3 and 4 each missed 64 times and get one more pass (8 to 9, 2 to 3, 1 to 2);
    // lane 1 just ran, so its counter is 0 and it stays at 4.
    EXPECT_EQ(executor->asks, (std::array<int, 5>{9, 4, 3, 2, 2}));

    // The counters stop at 128; a run on a lane resets its own.
    executor->stock[1] = 100;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(hub.run_one());
    // 64 plus 100 misses would make 164, but the counter stops at 128.
    EXPECT_EQ(hub.starvation(3), 128);
    executor->stock[3] = 1;
    ASSERT_TRUE(hub.run_one());
    EXPECT_EQ(executor->ran[3], 1);
    EXPECT_EQ(hub.starvation(3), 0);
    // The run on lane 3 is a miss for lane 1, so lane 1's counter goes from 0 to 1.
    EXPECT_EQ(hub.starvation(1), 1);
}

TEST(ExecHub, StartRotatesAmongTheExecutorsOfALane)
{
    zu::ExecHub hub("rotate");
    auto first = make_recorder();
    auto second = make_recorder();
    const int lane2[] = {2};
    zu::HubBinding a = hub.attach_executor("first", lane2, first);
    zu::HubBinding b = hub.attach_executor("second", lane2, second);
    first->stock[2] = 10;
    second->stock[2] = 10;
    // Both executors have 10 tasks, and the start rotates, so the 10 runs split 5 and 5 instead of
    // all going to the first executor.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(hub.run_one());
    EXPECT_EQ(first->ran[2], 5);
    EXPECT_EQ(second->ran[2], 5);
}

TEST(ExecHub, WorkerStepWaitsForAWake)
{
    Deadline deadline(30s);
    zu::ExecHub hub("wake");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("woken"));
    zu::HubBinding binding = hub.attach_on_all_lanes("woken", executor);
    std::atomic<bool> stepped{false};
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        // With no spin deadline, the step blocks until a wake arrives.
        stepped = hub.worker_step(nullptr);
    });
    // The worker is known to be waiting before anything is posted; the 5 ms pause shows that it
    // does not return without a wake.
    ASSERT_TRUE(tasktest::eventually([&] { return hub.searching_workers() == 1; }));
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(stepped.load());
    executor->enqueue([&] { ran = true; }, 2, nullptr, "woken");
    binding.wake(1);
    worker.join();
    EXPECT_TRUE(stepped.load());
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(hub.searching_workers(), 0u);
}

TEST(ExecHub, WorkerStepSpinsUntilItsDeadline)
{
    zu::ExecHub hub("spin");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("spun"));
    zu::HubBinding binding = hub.attach_on_all_lanes("spun", executor);
    std::thread poster([&] {
        std::this_thread::sleep_for(5ms);
        executor->enqueue([] {}, 2, nullptr, "spun");
    });
    // No wake follows the post: the spinning step finds it on its own.
    const auto spinUntil = std::chrono::steady_clock::now() + 60s;
    // The deadline is 60 s away, so the step returns true as soon as it finds the poster's task,
    // even though no wake follows it.
    EXPECT_TRUE(hub.worker_step(&spinUntil));
    poster.join();
}

// --- pools --------------------------------------------------------------------------

// The system names (first 15 bytes) of this process's threads.
std::vector<std::string> thread_comms()
{
    std::vector<std::string> names;
    // Linux lists each thread of the process under /proc/self/task; if the directory can't be
    // opened the list is empty, and the "." and ".." entries are skipped.
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(in, name))
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

size_t threads_named(const std::string& name)
{
    size_t n = 0;
    for (const auto& comm : thread_comms())
        n += comm == name;
    return n;
}

// A joined thread has ended, but the system may still list it for a moment:
// its join returns as soon as it leaves its memory, before its entry goes.
bool joined_threads_gone(const std::string& name, size_t expected)
{
    return tasktest::eventually([&] { return threads_named(name) == expected; });
}

TEST(ExecHubThreadPool, StartNamesTheThreadsAndStopJoinsThem)
{
    Deadline deadline(30s);
    // "AsyncBootPipeli" is the first 15 bytes of the pool's base name; threads with that name that
    // already exist are counted first so the checks below compare against them.
    const size_t before = threads_named("AsyncBootPipeli");
    zu::ExecHubThreadPool pool("CpuThreadPool");
    pool.start(4, zu::thread::PRIORITY_NORMAL, "AsyncBootPipeline");
    ASSERT_EQ(pool.threads().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Each worker's full name is the base name, a dash and the worker's index.
        EXPECT_EQ(std::string(pool.threads()[i].name()), "AsyncBootPipeline-" + std::to_string(i));
        EXPECT_EQ(pool.threads()[i].info().priority, zu::thread::PRIORITY_NORMAL);
    }
    // The system keeps the first 15 bytes of each name (each thread names
    // itself as it starts).
    EXPECT_TRUE(tasktest::eventually([&] { return threads_named("AsyncBootPipeli") == before + 4; }));

    // Every thread waits; stopping wakes and joins them all.
    ASSERT_TRUE(tasktest::eventually([&] { return pool.hub().searching_workers() == 4; }));
    pool.stop();
    EXPECT_TRUE(pool.threads().empty());
    EXPECT_TRUE(joined_threads_gone("AsyncBootPipeli", before));
    // The second stop finds no threads and returns.
    pool.stop(); // stopping again does nothing
}

TEST(ExecHubThreadPool, WorkersKeepTheirFullNameForTheLog)
{
    Deadline deadline(30s);
    zu::ExecHubThreadPool pool("names");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("names"));
    zu::HubBinding binding = pool.hub().attach_on_all_lanes("names", executor);
    pool.start(1, zu::thread::PRIORITY_NORMAL, "AsyncBootPipeline");
    std::string seen;
    executor->enqueue(
        [&] { seen = tasktest::current_thread_name(); },
        2, nullptr, "name");
    binding.wake(1);
    executor->wait_idle();
    EXPECT_EQ(seen, "AsyncBootPipeline-0");
}

TEST(ExecHubThreadPool, RestartStopsTheOldThreadsFirst)
{
    Deadline deadline(30s);
    zu::ExecHubThreadPool pool("restart");
    pool.start(2, zu::thread::PRIORITY_NORMAL, "First");
    // Starting again stops and joins the two "First" threads before three "Second" threads start.
    pool.start(3, zu::thread::PRIORITY_BELOW_NORMAL, "Second");
    ASSERT_EQ(pool.threads().size(), 3u);
    EXPECT_STREQ(pool.threads()[2].name(), "Second-2");
    EXPECT_TRUE(joined_threads_gone("First-0", 0));
    // A start with zero threads leaves the pool with none.
    pool.start(0, zu::thread::PRIORITY_NORMAL, "None");
    EXPECT_TRUE(pool.threads().empty());
}

TEST(ExecHubThreadPool, ThrowingTaskLeavesTheWorkerRunning)
{
    Deadline deadline(30s);
    zu::ExecHubThreadPool pool("throws");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("throws"));
    zu::HubBinding binding = pool.hub().attach_on_all_lanes("throws", executor);
    pool.start(1, zu::thread::PRIORITY_NORMAL, "Thrower");
    std::atomic<bool> ran{false};
    // Capture begins before the throwing task is posted, so its log line is caught.
    testing::internal::CaptureStderr();
    executor->enqueue([] { throw std::runtime_error("task failed"); }, 2, nullptr, "throws");
    binding.wake(1);
    executor->wait_idle();
    executor->enqueue([&] { ran = true; }, 2, nullptr, "runs");
    binding.wake(1);
    executor->wait_idle();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran.load());
    // The worker reports the exception with its full thread name, then runs the next task.
    EXPECT_NE(text.find("Task on thread 'Thrower-0' ended by an exception: task failed"), std::string::npos) << text;
}

// One task posted and woken at a time, waited for each time: a lost wake-up
// would leave a task queued and every worker asleep, and the deadline fails
// the test.
TEST(ExecHubThreadPool, NoWakeUpIsLost)
{
    Deadline deadline(120s, "NoWakeUpIsLost");
    zu::ExecHubThreadPool pool("wakes");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("wakes"));
    zu::HubBinding binding = pool.hub().attach_on_all_lanes("wakes", executor);
    pool.start(4, zu::thread::PRIORITY_NORMAL, "Waker");
    std::atomic<int> runs{0};
    // The lane cycles through round % 5, so every lane is woken 600 times.
    for (int round = 0; round < 3000; ++round) {
        executor->enqueue([&] { runs.fetch_add(1); }, uint8_t(round % 5), nullptr, "round");
        binding.wake(1);
        executor->wait_idle();
    }
    EXPECT_EQ(runs.load(), 3000);
}

// Executors are attached and detached while the workers run tasks of a
// stable executor and of the changing ones: every task runs exactly once.
TEST(ExecHubThreadPool, AttachAndDetachWhileWorkersRun)
{
    Deadline deadline(120s, "AttachAndDetachWhileWorkersRun");
    zu::ExecHubThreadPool pool("churn");
    pool.start(4, zu::thread::PRIORITY_NORMAL, "Churn");
    auto stable = zu::Ptr<LaneExecutor>(new LaneExecutor("stable"));
    zu::HubBinding stableBinding = pool.hub().attach_on_all_lanes("stable", stable);

    constexpr int kProducers = 3;
    constexpr int kTasksEach = 4000;
    // One counter per task index, so a task that runs twice or never shows up at its own index.
    std::vector<std::atomic<int>> runs(kProducers * kTasksEach);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i) {
                const int index = p * kTasksEach + i;
                stable->enqueue([&runs, index] { runs[index].fetch_add(1); }, uint8_t(index % 5), nullptr, "s");
                stableBinding.wake(1);
            }
        });

    std::atomic<int> churnRuns{0};
    int churnPosted = 0;
    std::thread churner([&] {
        for (int round = 0; round < 200; ++round) {
            auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("churn"));
            // Each churn executor is attached on two lanes, round % 5 and (round + 2) % 5.
            const int lanes[] = {round % 5, (round + 2) % 5};
            zu::HubBinding binding = pool.hub().attach_executor("churn", lanes, executor);
            for (int i = 0; i < 10; ++i) {
                executor->enqueue([&] { churnRuns.fetch_add(1); }, uint8_t(lanes[i % 2]), nullptr, "c");
                binding.wake(1);
                ++churnPosted;
            }
            // Its 10 tasks must finish before the binding and the executor go at the end of the
            // round.
            executor->wait_idle();
            // binding and executor go here, while the workers run on
        }
    });
    for (auto& t : producers)
        t.join();
    churner.join();
    stable->wait_idle();
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(churnRuns.load(), churnPosted);
    // Once the churn ends, only the stable executor is left on each lane.
    for (uint32_t lane = 0; lane < 5; ++lane)
        EXPECT_EQ(pool.hub().registrations(lane), 1u);
    pool.stop();
}

} // namespace
