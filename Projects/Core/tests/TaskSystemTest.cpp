/*
 * Tests how the task system sizes and starts its thread pools and how its single instance is
 * created and destroyed. Thread counts come from a processor count or from an IThreadPolicy.
 * create() starts a boot pipeline on the CPU pool, or a game pipeline when a pipeline mode and a
 * policy are set. Posted tasks and timer entries reach the CPU, I/O and main-thread queues. Each
 * test holds a TaskSystemGuard so that a failed assertion still destroys the instance, and a
 * Deadline bounds its run.
 */
#include "zu/tasks/TaskSystem.h"

#include "zu/tasks/LaneExecutor.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::Deadline;
using tasktest::eventually;

// Destroys a task system a failing test left behind.
struct TaskSystemGuard {
    ~TaskSystemGuard() { zu::TaskSystem::destroy(); }
};

// Answers fixed counts and infos, and counts the pool kinds it was asked for.
class FixedPolicy : public IThreadPolicy {
public:
    FixedPolicy(uint32_t cpus, uint32_t ios) : cpus_(cpus), ios_(ios) {}
    // Records every pool kind asked for. Only kind 1 gets infos; every other kind gets nullopt.
    // The game pipeline test expects kinds 1 and 7 to be asked for, in that order.
    std::optional<zu::vector<zu::thread::ThreadInfo>> thread_infos(uint32_t poolKind, uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        kinds.push_back(poolKind);
        if (poolKind != 1)
            return std::nullopt;
        // Asked priorities are replaced by the pipeline's own.
        return zu::vector<zu::thread::ThreadInfo>(count, zu::thread::ThreadInfo{4, 3, 1, 0, -1});
    }
    void thread_created(const char*, const zu::thread::ThreadInfo&, uint64_t) override {}
    void thread_joining(uint64_t) override {}
    uint32_t cpu_thread_count(uint32_t) override { return cpus_; }
    uint32_t io_thread_count(uint32_t) override { return ios_; }

    // Guards kinds, which the test reads under this lock after create has asked for them.
    std::mutex mutex;
    std::vector<uint32_t> kinds;

private:
    uint32_t cpus_;
    uint32_t ios_;
};

TEST(TaskSystem, ThreadCountsByProcessorCount)
{
    struct Case {
        uint32_t cpus;
        zu::TaskThreadCounts counts;
    };
    // From 2 processors on, the outer counts stay at 2. From 8 processors the middle one is the
    // processor count minus 4 (8 gives 4, 16 gives 12). With 1 processor every count is 1.
    const Case cases[] = {
        {1, {1, 1, 1}}, {2, {2, 2, 2}}, {3, {2, 2, 2}}, {6, {2, 2, 2}}, {8, {2, 4, 2}}, {16, {2, 12, 2}},
    };
    for (const Case& c : cases) {
        const zu::TaskThreadCounts got = zu::TaskSystem::thread_counts(c.cpus, nullptr);
        EXPECT_EQ(got, c.counts) << c.cpus << " processors: io " << got.io << " general " << got.general
                                 << " high " << got.high;
    }
}

TEST(TaskSystem, ThreadCountsFromAPolicy)
{
    struct Case {
        uint32_t cpus, ios;
        zu::TaskThreadCounts counts;
    };
    // The processor argument is 0, so every count comes from the policy's cpu and io answers. For
    // example, 1 cpu and 4 io threads gives {4, 1, 1}, with the io answer taken as it is.
    const Case cases[] = {
        {8, 0, {2, 5, 2}}, {8, 3, {3, 6, 2}}, {1, 0, {1, 1, 1}}, {1, 4, {4, 1, 1}}, {3, 1, {1, 2, 2}},
    };
    for (const Case& c : cases) {
        FixedPolicy policy(c.cpus, c.ios);
        const zu::TaskThreadCounts got = zu::TaskSystem::thread_counts(0, &policy);
        EXPECT_EQ(got, c.counts) << c.cpus << "/" << c.ios << ": io " << got.io << " general " << got.general
                                 << " high " << got.high;
    }
}

TEST(TaskSystem, CreateStartsTheBootPipeline)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    // create logs its INFO lines on standard error, so they are captured to check their order.
    testing::internal::CaptureStderr();
    zu::TaskSystem::create();
    const std::string text = testing::internal::GetCapturedStderr();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    ASSERT_NE(ts, nullptr);
    // create records its calling thread as the main thread.
    EXPECT_EQ(zu::TaskSystem::main_thread_id(), std::this_thread::get_id());

    // The INFO lines, in order.
    const size_t cpu = text.find("[ExecHub] name=CpuThreadPool created.");
    const size_t io = text.find("[ExecHub] name=ioThreadPool created.");
    const size_t policy = text.find("IThreadPolicy policy is not avalible");
    ASSERT_NE(cpu, std::string::npos) << text;
    ASSERT_NE(io, std::string::npos) << text;
    ASSERT_NE(policy, std::string::npos) << text;
    EXPECT_LT(cpu, io);
    EXPECT_LT(io, policy);
    // Searching past the first match shows the missing-policy message is logged only once.
    EXPECT_EQ(text.find("IThreadPolicy", policy + 1), std::string::npos) << "once per pipeline start";

    // One worker per available processor on the CPU pool, none on the I/O pool.
    const uint32_t n = zu::logical_cpu_count();
    // In the boot pipeline the CPU pool has one thread per logical processor, named
    // AsyncBootPipeline-i and at normal priority, and the I/O pool has none.
    ASSERT_EQ(ts->cpu_pool().threads().size(), n);
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::string(ts->cpu_pool().threads()[i].name()), "AsyncBootPipeline-" + std::to_string(i));
        EXPECT_EQ(ts->cpu_pool().threads()[i].info().priority, zu::thread::PRIORITY_NORMAL);
    }
    EXPECT_TRUE(ts->io_pool().threads().empty());
    EXPECT_EQ(ts->mode_in_use(), 0u);
    // Mode 0 uses the counts for n processors without a policy.
    EXPECT_EQ(ts->thread_counts(), zu::TaskSystem::thread_counts(n, nullptr));

    // Both bindings name the one "BootExecutor" on the CPU pool's hub.
    ASSERT_TRUE(ts->cpu_binding().executor);
    // The I/O binding shares the CPU binding's executor and hub.
    EXPECT_EQ(ts->io_binding().executor.get(), ts->cpu_binding().executor.get());
    EXPECT_EQ(ts->io_binding().hub, &ts->cpu_pool().hub());
    EXPECT_STREQ(static_cast<LaneExecutor*>(ts->cpu_binding().executor.get())->name(), "BootExecutor");
    // Each of lanes 0 to 4 has exactly one registration.
    for (uint32_t lane = 0; lane < 5; ++lane)
        EXPECT_EQ(ts->cpu_pool().hub().registrations(lane), 1u);

    // Creating again keeps the one task system.
    zu::TaskSystem::create();
    EXPECT_EQ(zu::TaskSystem::instance(), ts);
}

TEST(TaskSystem, CreateAndDestroyCycles)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    int previous = -1;
    for (int cycle = 0; cycle < 3; ++cycle) {
        zu::TaskSystem::create();
        zu::TaskSystem* ts = zu::TaskSystem::instance();
        ASSERT_NE(ts, nullptr);
        const std::string timer = ts->timer().thread_name();
        // The timer thread's name is "TaskQueueTimer" followed by a number. substr(14) skips those
        // 14 characters, and each cycle's number is one more than the last.
        ASSERT_EQ(timer.rfind("TaskQueueTimer", 0), 0u) << timer;
        const int number = std::stoi(timer.substr(14));
        if (previous >= 0) {
            EXPECT_EQ(number, previous + 1);
        }
        previous = number;
        zu::TaskSystem::destroy();
        EXPECT_EQ(zu::TaskSystem::instance(), nullptr);
        // A second destroy with no instance left is allowed.
        zu::TaskSystem::destroy(); // nothing left to destroy
    }
}

TEST(TaskSystem, TasksPostedRunOnTheirPoolsAndQueues)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    zu::TaskSystem::create();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    auto group = zu::SharedGroupBarrier::create("posted");
    std::mutex mutex;
    std::vector<std::string> where;
    auto record = [&](const char* what) {
        return [&, what] {
            std::lock_guard<std::mutex> lock(mutex);
            where.push_back(std::string(what) + " " + tasktest::current_thread_name());
        };
    };
    // In the boot pipeline the I/O binding uses the CPU executor, so all three tasks run on
    // AsyncBootPipeline threads.
    ts->post_cpu_high(record("cpu-high"), group, "cpu high");
    ts->post_cpu(record("cpu"), group, "cpu");
    ts->post_io(record("io"), group, "io");
    group->wait();
    ASSERT_EQ(where.size(), 3u);
    for (const std::string& w : where)
        EXPECT_NE(w.find(" AsyncBootPipeline-"), std::string::npos) << w;

    bool ran1 = false;
    bool ran2 = false;
    ts->post_main_1([&] { ran1 = true; }, group, "main 1");
    ts->post_main_2([&] { ran2 = true; }, nullptr, "main 2");
    // Only the main-1 task joined the group: main-2 was posted with no group.
    EXPECT_EQ(group->pending(), 1u);
    // Main-queue tasks wait until this thread runs their queue.
    EXPECT_FALSE(ran1);
    EXPECT_TRUE(ts->run_main_1(1.0));
    EXPECT_TRUE(ran1);
    EXPECT_FALSE(ran2);
    EXPECT_TRUE(ts->run_main_2(1.0));
    EXPECT_TRUE(ran2);
    EXPECT_EQ(group->pending(), 0u);
}

TEST(TaskSystem, TimerPostsThroughTheTaskSystem)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    zu::TaskSystem::create();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    std::atomic<int> onWorker{0};
    std::atomic<int> onMain{0};
    std::mutex mutex;
    std::string worker;
    // Each callback returns true. Waiting for two firings of each shows the entries repeat every 5
    // ms.
    const uint64_t cpu = ts->timer().add(zu::Timer::KIND_CPU_HIGH, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        worker = tasktest::current_thread_name();
        onWorker.fetch_add(1);
        return true;
    }, 0.005);
    const uint64_t main = ts->timer().add(zu::Timer::KIND_MAIN_1, [&] {
        onMain.fetch_add(1);
        return true;
    }, 0.005);
    EXPECT_TRUE(eventually([&] {
        // KIND_MAIN_1 entries only run when the main-1 queue is run, so the probe runs it on each
        // check.
        ts->run_main_1(1.0);
        return onWorker.load() >= 2 && onMain.load() >= 2;
    }));
    ts->remove_timer(cpu);
    ts->remove_timer(main);
    EXPECT_EQ(ts->timer().size(), 0u);
    std::lock_guard<std::mutex> lock(mutex);
    // The CPU-high entry ran on a boot pipeline worker.
    EXPECT_EQ(worker.rfind("AsyncBootPipeline-", 0), 0u) << worker;
}

// Timer entries still posted when the task system goes are waited out (a
// main-thread one still queued runs during the destruction).
TEST(TaskSystem, DestroyWithTimerEntriesLeft)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    zu::TaskSystem::create();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    std::atomic<int> onMain{0};
    std::atomic<int> onWorker{0};
    ts->timer().add(zu::Timer::KIND_MAIN_2, [&] {
        onMain.fetch_add(1);
        return true;
    }, 0.001);
    ts->timer().add(zu::Timer::KIND_IO, [&] {
        onWorker.fetch_add(1);
        // The 5 ms sleep keeps an I/O firing likely to be in progress when destroy is called.
        std::this_thread::sleep_for(5ms);
        return true;
    }, 0.001);
    ASSERT_TRUE(eventually([&] { return onWorker.load() >= 2; }));
    zu::TaskSystem::destroy();
    EXPECT_EQ(zu::TaskSystem::instance(), nullptr);
    // run_main_2 is never called, so any main-2 firing happened inside destroy.
    EXPECT_GE(onMain.load(), 1);
}

TEST(TaskSystem, GamePipelinesWithAPolicy)
{
    Deadline deadline(60s);
    TaskSystemGuard guard;
    // Raw new: set_thread_policy takes the pointer and returns the previous one, which is null
    // here and deleted at the end.
    FixedPolicy* policy = new FixedPolicy(6, 3);
    ASSERT_EQ(zu::set_thread_policy(policy), nullptr);
    zu::set_pipeline_mode(2);
    testing::internal::CaptureStderr();
    zu::TaskSystem::create();
    const std::string text = testing::internal::GetCapturedStderr();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->mode_in_use(), 1u);
    const zu::TaskThreadCounts counts{3, 4, 2};
    EXPECT_EQ(ts->thread_counts(), counts);
    // The log reports the policy's 6 cpu and 3 io threads, and the missing-policy message is
    // absent.
    EXPECT_NE(text.find("Created game pool: h:6 n:3"), std::string::npos) << text;
    EXPECT_EQ(text.find("IThreadPolicy policy is not avalible"), std::string::npos) << text;

    // The game pipeline sizes the CPU pool from the policy's cpu count and the I/O pool from its
    // io count.
    ASSERT_EQ(ts->cpu_pool().threads().size(), 6u);
    EXPECT_STREQ(ts->cpu_pool().threads()[5].name(), "AsyncCpuPipeline-5");
    EXPECT_EQ(ts->cpu_pool().threads()[0].info().priority, zu::thread::PRIORITY_NORMAL);
    EXPECT_EQ(ts->cpu_pool().threads()[0].info().memoryPriority, 3u); // the policy's info
    ASSERT_EQ(ts->io_pool().threads().size(), 3u);
    EXPECT_STREQ(ts->io_pool().threads()[2].name(), "AsyncIOPipeline-2");
    // The I/O pool got no infos from the policy (kind 7 answered nullopt) and runs at idle
    // priority.
    EXPECT_EQ(ts->io_pool().threads()[0].info().priority, zu::thread::PRIORITY_IDLE);
    {
        std::lock_guard<std::mutex> lock(policy->mutex);
        EXPECT_EQ(policy->kinds, (std::vector<uint32_t>{1, 7}));
    }
    EXPECT_STREQ(static_cast<LaneExecutor*>(ts->io_binding().executor.get())->name(), "ioExecutor");
    EXPECT_STREQ(static_cast<LaneExecutor*>(ts->cpu_binding().executor.get())->name(), "generalExecutor");

    // Each pool runs its own executor's tasks.
    auto group = zu::SharedGroupBarrier::create("game");
    std::mutex mutex;
    std::vector<std::string> where;
    ts->post_io([&] {
        std::lock_guard<std::mutex> lock(mutex);
        where.push_back(tasktest::current_thread_name());
    }, group, "io");
    ts->post_cpu([&] {
        std::lock_guard<std::mutex> lock(mutex);
        where.push_back(tasktest::current_thread_name());
    }, group, "cpu");
    group->wait();
    ASSERT_EQ(where.size(), 2u);
    // Sorting removes the finishing order: "AsyncCpu" sorts before "AsyncIO" because 'C' precedes
    // 'I'.
    std::sort(where.begin(), where.end());
    EXPECT_EQ(where[0].rfind("AsyncCpuPipeline-", 0), 0u) << where[0];
    EXPECT_EQ(where[1].rfind("AsyncIOPipeline-", 0), 0u) << where[1];

    zu::TaskSystem::destroy();
    // Restores mode 0 and clears the policy, so later tests start the boot pipeline without a
    // policy.
    zu::set_pipeline_mode(0);
    delete zu::set_thread_policy(nullptr);
}

} // namespace

namespace {

// A process that exits with its task system still there stops and joins the
// threads at exit, before the pools they use release their memory (checked
// under the sanitizers), and exits normally.
TEST(TaskSystemDeathTest, TaskSystemLeftAtExitIsTornDownFirst)
{
    // The threadsafe style runs the child by re-executing the test binary instead of forking a
    // process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs one task to completion, leaves a repeating CPU timer entry, and exits. Only
    // exit code 0 is required, with any output.
    EXPECT_EXIT(
        {
            zu::TaskSystem::create();
            zu::TaskSystem* ts = zu::TaskSystem::instance();
            {
                auto group = zu::SharedGroupBarrier::create("at exit");
                ts->post_cpu([] {}, group, "before exit");
                group->wait();
            }
            ts->timer().add(zu::Timer::KIND_CPU, [] { return true; }, 0.001);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
