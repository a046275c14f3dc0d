// A process forked while its task system runs: the child has the forking
// thread alone. Its exit and deinit return at once with status 0, create
// builds a task system of its own that runs tasks, and no log or pool that a
// parent's thread held at the fork blocks it; the parent goes on as before.
// Each child runs under an alarm, so that a hang ends it as a failure, and
// leaves through exit(), so that the library's static tear-down runs in it.
#include "zu/Deinit.h"
#include "zu/Log.h"
#include "zu/LogConfig.h"
#include "zu/MemBuffer.h"
#include "zu/Thread.h"
#include "zu/tasks/TaskSystem.h"

#include "ChildProcessSupport.h"
#include "ForkSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Set in a child of the fork tests, which is not checked for leaks: the
// parent's threads stay with the parent, and what only their stacks and
// registers held, or the task system that the child leaks, looks lost to the
// checker.
bool g_forked_child = false;

#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() { return g_forked_child; }
#endif

namespace {

using namespace std::chrono_literals;
using childtest::exited_cleanly;
using forktest::runs_tasks;
using forktest::takes_a_block_of_every_pool;
using tasktest::Deadline;

int process_threads()
{
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            threads += entry->d_name[0] != '.';
        closedir(tasks);
    }
    return threads;
}

// What a child found wrong, on standard error; answers the exit status.
int failed(const char* what)
{
    std::fprintf(stderr, "child %d: %s\n", int(getpid()), what);
    return 1;
}

// Runs steps in a forked child, which leaves through exit() with the status
// that steps answer; one still running after `seconds` is ended by SIGALRM.
// Answers the child's status as waitpid reports it.
template <class Steps>
int in_child(Steps&& steps, unsigned seconds = 30)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t pid = fork();
    if (pid == 0) {
        g_forked_child = true;
        alarm(seconds);
        std::exit(steps());
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ended by ") + strsignal(WTERMSIG(status)) +
               (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    return "status " + std::to_string(status);
}

// Each test forks a process whose task system runs, every thread of it
// started.
class TaskSystemFork : public testing::Test {
protected:
    void SetUp() override
    {
        zu::TaskSystem::create();
        ts = zu::TaskSystem::instance();
        ASSERT_TRUE(forktest::settle(*ts));
    }
    void TearDown() override { zu::TaskSystem::destroy(); }

    Deadline deadline{240s};
    zu::TaskSystem* ts = nullptr;
};

// The ways a child may leave: none waits for the parent's threads.
TEST_F(TaskSystemFork, ChildLeavesAtOnce)
{
    // The timer has an entry that keeps firing.
    ts->timer().add(zu::Timer::KIND_CPU, [] { return true; }, 0.001);
    const int threads = process_threads();

    struct Case {
        const char* name;
        int (*steps)();
    };
    const Case cases[] = {
        {"exit", [] { return 0; }},
        {"deinit twice, then exit",
         [] {
             zu::deinit();
             zu::deinit();
             return zu::TaskSystem::instance() ? failed("a task system after deinit") : 0;
         }},
        {"create without deinit: the child's own task system left at exit",
         [] {
             zu::TaskSystem::create();
             return zu::TaskSystem::instance() ? 0 : failed("no task system after create");
         }},
    };
    for (const Case& c : cases) {
        const int status = in_child(c.steps);
        EXPECT_TRUE(exited_cleanly(status)) << c.name << ": " << describe(status);
    }

    // The parent's task system is the same and still at work.
    EXPECT_EQ(zu::TaskSystem::instance(), ts);
    EXPECT_EQ(process_threads(), threads);
    EXPECT_TRUE(runs_tasks(*ts));
}

TEST_F(TaskSystemFork, ChildBuildsATaskSystemOfItsOwn)
{
    const std::string parentTimer = ts->timer().thread_name();
    const int status = in_child([&] {
        if (zu::TaskSystem::instance())
            return failed("the parent's task system is there");
        if (process_threads() != 1)
            return failed("threads besides the forking one");
        zu::TaskSystem::create();
        zu::TaskSystem* own = zu::TaskSystem::instance();
        if (!own || own == ts)
            return failed("create built no task system of the child's own");
        if (process_threads() != 1 + int(zu::logical_cpu_count()) + 1)
            return failed("not one worker per processor and a timer");
        // The timers are counted across the fork.
        const std::string timer = "TaskQueueTimer" + std::to_string(std::stoi(parentTimer.substr(14)) + 1);
        if (own->timer().thread_name() != timer)
            return failed("the timer's number does not follow the parent's");
        if (!runs_tasks(*own))
            return failed("tasks did not run");
        zu::deinit();
        if (zu::TaskSystem::instance() || process_threads() != 1)
            return failed("deinit left threads");
        return 0;
    });
    EXPECT_TRUE(exited_cleanly(status)) << describe(status);
    EXPECT_EQ(zu::TaskSystem::instance(), ts);
    EXPECT_TRUE(runs_tasks(*ts));
}

// The log names the child's thread by the child's own id.
TEST_F(TaskSystemFork, ChildLogsUnderItsOwnThreadId)
{
    zu::log("FORKTEST", zu::LOG_TRACE, "names the thread in the parent");
    const int status = in_child([] {
        int fds[2];
        if (pipe(fds) != 0)
            return failed("no pipe");
        const zu::LogFilterRule all = zu::log_filter_rule(0, "FORKTEST", nullptr);
        zu::LogFileSink* sink = zu::log_add_file_sink(fds[1], zu::LOG_FORMAT_THREAD, &all, 1);
        zu::log("FORKTEST", zu::LOG_TRACE, "from the child");
        zu::log_remove_file_sink(sink);
        close(fds[1]);
        char line[256] = {};
        (void)!read(fds[0], line, sizeof line - 1);
        const std::string expected = "(" + std::to_string(getpid()) + "): from the child\n";
        return line == expected ? 0 : failed(line);
    });
    EXPECT_TRUE(exited_cleanly(status)) << describe(status);
}

// Forks taken while every worker logs and takes blocks of the library's
// pools: the child finds the log and the pools free, builds a task system of
// its own and leaves; the parent's workers go on.
TEST_F(TaskSystemFork, ForkWhileWorkersLogAndAllocate)
{
    forktest::BusyWorkers busy(*ts);
    ASSERT_TRUE(busy.wait_warm());
    constexpr int kForks = 30;
    for (int i = 0; i < kForks; ++i) {
        const int status = in_child([] {
            zu::log("FORKTEST", zu::LOG_TRACE, "%s in the child", forktest::kLongMessage.c_str());
            if (!takes_a_block_of_every_pool())
                return failed("a pool gave no block");
            zu::RefPtr<zu::IBuffer> buffer = zu::MemBuffer::create(100);
            zu::TaskSystem::create();
            if (!runs_tasks(*zu::TaskSystem::instance()))
                return failed("tasks did not run");
            zu::deinit();
            return 0;
        });
        ASSERT_TRUE(exited_cleanly(status)) << "fork " << i << ": " << describe(status);
    }
    const uint64_t before = busy.rounds();
    EXPECT_TRUE(tasktest::eventually([&] { return busy.rounds() > before; })) << "the parent's workers stopped";
}

} // namespace
