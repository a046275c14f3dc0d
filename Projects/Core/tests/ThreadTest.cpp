/*
 * Tests of zu::thread and its neighbours: a default object, running, naming and joining, how each
 * constructor fills ThreadInfo, cutting of long names, exceptions leaving a body, self-join,
 * priorities seen as nice values and I/O class, affinity, the policy hooks, moves and destruction,
 * plus logical_cpu_count, popcount and sleep_briefly. The helpers read the calling thread's
 * description, nice value and allowed processors from the kernel. Each test can then compare what
 * the object claims with what the thread really got. One test changes the process's affinity and
 * puts it back before it ends.
 */
#include "zu/Thread.h"

#include "zu/Event.h"
#include "zu_private/platform/Thread.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

std::string my_description()
{
    char text[1024];
    // The string takes the length this call reports, not a strlen of the buffer, so a cut name is
    // compared byte for byte.
    size_t n = zu::platform::get_thread_description(text, sizeof(text));
    return std::string(text, n);
}

int my_nice()
{
    // -1 is a valid nice value, so errno is the only sign of a failure and must start cleared.
    errno = 0;
    // With PRIO_PROCESS and a thread id, Linux reads the nice value of that one thread, not of the
    // whole process.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

std::vector<int> my_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    // Pid 0 means the calling thread; on failure the list stays empty. The scan yields processors
    // in ascending order.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set))
                cpus.push_back(i);
        }
    }
    return cpus;
}

TEST(Thread, DefaultObjectHasNoThread)
{
    zu::thread t;
    EXPECT_FALSE(t.joinable());
    t.join(); // nothing to join
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(t.id(), 0u);
    EXPECT_STREQ(t.name(), "");
    // The defaults match the normal-priority case below: priority 2 is what PRIORITY_NORMAL and
    // the affinity-only constructor give.
    EXPECT_EQ(t.info().priority, 2u);
    EXPECT_EQ(t.info().memoryPriority, 5u);
    EXPECT_EQ(t.info().powerThrottling, 2u);
    EXPECT_EQ(t.info().affinity, 0u);
    EXPECT_EQ(t.info().idealProcessor, -1);
}

TEST(Thread, RunsNamedAndJoins)
{
    std::string seen;
    zu::thread t([&] { seen = my_description(); }, 0, "AsyncBootPipeline-0");
    EXPECT_TRUE(t.joinable());
    EXPECT_NE(t.id(), 0u);
    EXPECT_STREQ(t.name(), "AsyncBootPipeline-0");
    t.join();
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(seen, "AsyncBootPipeline-0");
    t.join(); // a second join does nothing
}

TEST(Thread, ConstructorsFillTheInfo)
{
    zu::thread a([] {}, zu::thread::PRIORITY_BELOW_NORMAL, 0, "a");
    EXPECT_EQ(a.info().priority, 1u);
    EXPECT_EQ(a.info().memoryPriority, 5u);
    EXPECT_EQ(a.info().powerThrottling, 2u);
    EXPECT_EQ(a.info().idealProcessor, -1);
    // The uint64_t argument selects the affinity overload, which leaves priority at the normal
    // value 2.
    zu::thread b([] {}, uint64_t(0), "b");
    EXPECT_EQ(b.info().priority, 2u);
    // Field order, as the checks show: priority, memoryPriority, powerThrottling, affinity,
    // idealProcessor.
    zu::thread::ThreadInfo info{3, 4, 1, 0, 2};
    zu::thread c([] {}, info, "c");
    EXPECT_EQ(c.info().memoryPriority, 4u);
    EXPECT_EQ(c.info().powerThrottling, 1u);
    EXPECT_EQ(c.info().idealProcessor, 2);
}

TEST(Thread, LongNamesAreCutForTheThreadButKeptByTheObject)
{
    const std::string name(200, 'n');
    // 126 ASCII bytes and a 2-byte character that does not fit in 127.
    const std::string wide = std::string(126, 'w') + "\xC3\xA9";
    std::string seenName, seenWide;
    {
        zu::thread t([&] { seenName = my_description(); }, 0, name.c_str());
        zu::thread u([&] { seenWide = my_description(); }, 0, wide.c_str());
        EXPECT_EQ(t.name(), name);
    }
    // The thread's description keeps the first 127 of the 200 bytes, while name() still answers
    // all 200.
    EXPECT_EQ(seenName, std::string(127, 'n'));
    // 126 + 2 = 128 bytes: cutting at 127 would split the two-byte character, so the whole
    // character goes and 126 bytes remain.
    EXPECT_EQ(seenWide, std::string(126, 'w'));
}

TEST(Thread, UnnamedThreadHasNoDescription)
{
    // Preset to a non-empty value so that a body that never assigned would fail the check.
    std::string seen = "x";
    zu::thread t([&] { seen = my_description(); }, 0, nullptr);
    t.join();
    EXPECT_EQ(seen, "");
    EXPECT_STREQ(t.name(), "");
}

TEST(Thread, ExceptionLeavingTheBodyIsLoggedNotFatal)
{
    testing::internal::CaptureStderr();
    {
        zu::thread a([] { throw std::runtime_error("disk on fire"); }, 0, "Thrower");
        zu::thread b([] { throw 42; }, 0, nullptr);
        zu::thread c(zu::thread::Body(), 0, "Empty"); // an empty body throws bad_function_call
        a.join();
        b.join();
        c.join();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ZUCORESTATIC"), std::string::npos) << err;
    EXPECT_NE(err.find("Thread 'Thrower' ended by an exception: disk on fire"), std::string::npos) << err;
    // A thrown value that is not a std::exception is logged without a message, and a null name
    // shows as 'unnamed'.
    EXPECT_NE(err.find("Thread 'unnamed' ended by an exception."), std::string::npos) << err;
    EXPECT_NE(err.find("Thread 'Empty' ended by an exception: bad_function_call"), std::string::npos) << err;
}

TEST(Thread, JoiningItselfRaisesAndTheThreadLivesOn)
{
    std::atomic<zu::thread*> self{nullptr};
    zu::EventHandle done = zu::create_event(false);
    int code = 0;
    std::string what;
    bool ranOn = false;
    zu::thread t(
        [&] {
            // The body may start before the constructor returns and the main thread stores &t, so
            // it spins until the pointer is set.
            while (!self.load())
                zu::sleep_briefly();
            try {
                // Joining from the thread itself must throw std::system_error with EDEADLK instead
                // of blocking forever.
                self.load()->join();
            } catch (const std::system_error& e) {
                code = e.code().value();
                what = e.what();
            }
            ranOn = true;
            zu::set_event(done);
        },
        0, "SelfJoin");
    self = &t;
    zu::wait_event(done);
    zu::close_handle(done);
    EXPECT_EQ(code, EDEADLK);
    EXPECT_EQ(what.rfind("Wait for working thread failed with code " + std::to_string(EDEADLK) + ".", 0), 0u)
        << what;
    EXPECT_TRUE(ranOn);
    // The failed self-join is expected to leave the object not joinable, so destroying t at scope
    // end does not wait.
    EXPECT_FALSE(t.joinable());
}

TEST(Thread, IdlePriorityRunsInBackgroundMode)
{
    const int parentNice = my_nice();
    long ioPriority = -1;
    int nice = -100;
    zu::thread t(
        [&] {
            nice = my_nice();
            // Which 1 with who 0 asks for the calling thread's I/O priority; the class sits above
            // bit 13, and class 3 is idle.
            ioPriority = syscall(SYS_ioprio_get, 1, 0);
        },
        zu::thread::PRIORITY_IDLE, 0, "Idle");
    t.join();
    EXPECT_EQ(nice, 19);
    if (ioPriority < 0)
        GTEST_SKIP() << "I/O priorities are not available here";
    EXPECT_EQ(ioPriority >> 13, 3) << "idle I/O class";

    int below = -100, normal = -100;
    zu::thread b([&] { below = my_nice(); }, zu::thread::PRIORITY_BELOW_NORMAL, 0, "Below");
    zu::thread n([&] { normal = my_nice(); }, zu::thread::PRIORITY_NORMAL, 0, "Normal");
    b.join();
    n.join();
    // Below normal adds one to the inherited nice value, capped at 19: a parent at 0 gives 1, a
    // parent at 19 stays at 19.
    EXPECT_EQ(below, parentNice < 19 ? parentNice + 1 : 19);
    EXPECT_EQ(normal, parentNice);
}

TEST(Thread, AffinityOnlyForNamedThreads)
{
    const std::vector<int> cpus = my_processors();
    // The affinity argument is a 64-bit mask, so the first processor must be below 64.
    if (cpus.size() < 2 || cpus[0] >= 64)
        GTEST_SKIP() << "needs two processors";
    const uint64_t mask = uint64_t(1) << cpus[0];
    std::vector<int> named, unnamed;
    zu::thread a([&] { named = my_processors(); }, mask, "Pinned");
    zu::thread b([&] { unnamed = my_processors(); }, mask, nullptr);
    a.join();
    b.join();
    EXPECT_EQ(named, std::vector<int>{cpus[0]});
    // The unnamed thread is expected to ignore the mask and keep the whole process set.
    EXPECT_EQ(unnamed, cpus);
}

// Records the last creation and joining it hears of; the other hooks answer empty or zero.
// createdPriority starts at 99 so an unreported creation fails.
struct RecordingPolicy : IThreadPolicy {
    std::optional<zu::vector<zu::thread::ThreadInfo>> thread_infos(uint32_t, uint32_t) override { return {}; }
    void thread_created(const char* name, const zu::thread::ThreadInfo& info, uint64_t threadId) override
    {
        createdName = name;
        createdPriority = info.priority;
        createdId = threadId;
        ++created;
    }
    void thread_joining(uint64_t threadId) override
    {
        joiningId = threadId;
        ++joining;
    }
    uint32_t cpu_thread_count(uint32_t) override { return 0; }
    uint32_t io_thread_count(uint32_t) override { return 0; }

    std::string createdName;
    uint32_t createdPriority = 99;
    uint64_t createdId = 0, joiningId = 0;
    int created = 0, joining = 0;
};

TEST(Thread, PolicyHearsOfCreationAndJoining)
{
    // The test needs no policy installed; set_thread_policy answers the previous one. It is reset
    // to null before the local policy dies.
    EXPECT_EQ(zu::thread_policy(), nullptr);
    RecordingPolicy policy;
    EXPECT_EQ(zu::set_thread_policy(&policy), nullptr);
    {
        zu::thread t([] {}, zu::thread::PRIORITY_ABOVE_NORMAL, 0, "Watched");
        const uint64_t id = t.id();
        EXPECT_EQ(policy.created, 1);
        EXPECT_EQ(policy.createdName, "Watched");
        // PRIORITY_ABOVE_NORMAL reaches the policy as priority 3.
        EXPECT_EQ(policy.createdPriority, 3u);
        EXPECT_EQ(policy.createdId, id);
        t.join();
        EXPECT_EQ(policy.joining, 1);
        EXPECT_EQ(policy.joiningId, id);
        t.join(); // not joinable: the policy hears nothing
        EXPECT_EQ(policy.joining, 1);
    }
    zu::thread idle; // a thread object without a thread is never reported
    EXPECT_EQ(zu::set_thread_policy(nullptr), &policy);
    EXPECT_EQ(policy.created, 1);
}

TEST(Thread, ThreadsMoveAndJoinOnDestruction)
{
    std::atomic<int> ran{0};
    {
        std::vector<zu::thread> pool;
        for (int i = 0; i < 6; ++i) {
            std::string name = "Worker-" + std::to_string(i);
            pool.emplace_back([&] { ++ran; }, 0, name.c_str());
        }
        zu::thread moved(std::move(pool[0]));
        EXPECT_FALSE(pool[0].joinable());
        EXPECT_STREQ(moved.name(), "Worker-0");
        pool[1] = std::move(moved); // joins the thread it held first
        EXPECT_FALSE(moved.joinable());
        EXPECT_TRUE(pool[1].joinable());
    }
    // Destroying the vector joins the threads still held, so all six bodies have run, the moved
    // one included.
    EXPECT_EQ(ran.load(), 6);
}

TEST(Thread, LogicalCpuCountFollowsTheProcessMask)
{
    const std::vector<int> cpus = my_processors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_EQ(zu::logical_cpu_count(), cpus.size());
    // sched_setaffinity with pid 0 changes only the calling thread, so the test must run on the
    // process's first thread.
    ASSERT_EQ(gettid(), getpid()) << "tests run on the process's first thread";
    if (cpus.size() < 2)
        GTEST_SKIP() << "needs two processors";

    // Fewer processors for the process: the count follows.
    cpu_set_t all, some;
    CPU_ZERO(&all);
    CPU_ZERO(&some);
    // some leaves out the last listed processor: with processors {0, 1, 2, 3} it holds {0, 1, 2},
    // and the count should drop to 3.
    for (size_t i = 0; i < cpus.size(); ++i) {
        CPU_SET(cpus[i], &all);
        if (i + 1 < cpus.size())
            CPU_SET(cpus[i], &some);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
    EXPECT_EQ(zu::logical_cpu_count(), cpus.size() - 1);
    // Restores the full set so later tests see the original affinity.
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    EXPECT_EQ(zu::logical_cpu_count(), cpus.size());
}

TEST(Thread, Popcount)
{
    const struct {
        uint64_t value;
        uint32_t bits;
    } cases[] = {
        {0, 0},
        {1, 1},
        {0x8000000000000000ull, 1},
        {0x8000000000000001ull, 2},
        {0x3F, 6},
        {0x5555555555555555ull, 32},
        {0xF0F0F0F0F0F0F0F0ull, 32},
        {0x00FF00000000FF00ull, 16},
        {~uint64_t(0), 64},
        {~uint64_t(0) - 1, 63},
    };
    // For example, 0x5555555555555555 has every other bit set, 32 in all, and ~0 - 1 clears only
    // bit 0, leaving 63.
    for (const auto& c : cases)
        EXPECT_EQ(zu::popcount(c.value), c.bits) << std::hex << c.value;
}

TEST(Thread, SleepBrieflySleeps)
{
    const auto start = std::chrono::steady_clock::now();
    zu::sleep_briefly();
    // A brief sleep must still last at least one millisecond.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
    // Expected true even on this platform.
    EXPECT_TRUE(zu::is_windows8_or_later());
}

} // namespace
