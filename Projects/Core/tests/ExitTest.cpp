// Processes that exit with the core's objects still alive: a task system at
// work, parked buffers, mounted archives with open files and readers. Each
// must end with status 0 and no thread left once the library's tear-down has
// run; under the sanitizers, without a leak or a use of freed memory.
#include "FileTestSupport.h"
#include "ZuczWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ChildRun {
    std::string output; // standard error
    int status = 0;
};

// Runs the child program with the scenario; one that still runs after
// `seconds` is ended by SIGALRM.
ChildRun run_child(const std::string& scenario, const std::string& folder = "", unsigned seconds = 120)
{
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        execl(ZU_EXIT_CHILD, ZU_EXIT_CHILD, scenario.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    ChildRun run;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        run.output.append(buf, size_t(n));
    }
    close(fds[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Status 0, main left, and only the main thread at the very end.
void expect_clean_exit(const ChildRun& run)
{
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "status " << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find("leaving main\n"), std::string::npos) << run.output;
    EXPECT_TRUE(ends_with(run.output, "threads at exit: 1\n")) << run.output;
}

TEST(ExitTest, ProcessesThatLeaveTheCoreBehind)
{
    const char* scenarios[] = {
        "nothing",           // load and unload only
        "tasks",             // a task system at work: running, queued, main-thread and timer tasks
        "deinit",            // deinit twice, then exit
        "deinit-then-tasks", // a second task system left at exit
        "policy",            // a thread policy and a task system
        "owned",             // owned objects and a task system
        "buffers",           // parked and held buffers
    };
    for (const char* scenario : scenarios) {
        SCOPED_TRACE(scenario);
        expect_clean_exit(run_child(scenario));
    }
}

TEST(ExitTest, UnknownScenarioFails)
{
    const ChildRun run = run_child("no such scenario");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.output;
}

// The task system is stopped and its threads joined while the policy still
// exists, and the policy is deleted afterwards.
TEST(ExitTest, TaskSystemGoesBeforeTheThreadPolicy)
{
    const ChildRun run = run_child("policy");
    expect_clean_exit(run);
    int created = -1;
    int joined = -1;
    const size_t at = run.output.find("policy deleted: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at, "policy deleted: %d created, %d joined", &created, &joined), 2);
    EXPECT_GT(created, 0);
    EXPECT_EQ(joined, created);
    EXPECT_LT(run.output.find("leaving main"), at);
}

// At unload the owned objects go first, last added first, while the task
// system is still there, as deinit destroys them.
TEST(ExitTest, OwnedObjectsGoFirstAtUnload)
{
    const ChildRun run = run_child("owned");
    expect_clean_exit(run);
    const std::string expected = "leaving main\n"
                                 "owned b (task system still there)\n"
                                 "owned a (task system still there)\n";
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
}

// Tasks queued when the task system goes at unload: the executor asserts,
// the handler that the program added after load takes it, and the queued
// tasks are released before anything they use goes.
TEST(ExitTest, AssertionHandlersOutliveTheTaskSystem)
{
    const ChildRun run = run_child("queued-tasks");
    expect_clean_exit(run);
    EXPECT_NE(run.output.find("assertion handled: ~LaneExecutor(BootExecutor): tasks still inflight"), std::string::npos)
        << run.output;
}

// Folder, zip and zucz mounts, with files, readers, buffers and scripts of
// each still held when main returns, and I/O tasks still reading them.
class ExitWithMountsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new filetest::ScratchDir;
        std::filesystem::create_directory(*dir_ / "plain");
        filetest::write_bytes(*dir_ / "plain/script.lua", "return 1\n");

        zucztest::Writer zucz;
        zucz.file("packed.txt", filetest::pattern(300000) + std::string(300000, 'z'), true);
        zucz.file("stored.bin", filetest::pattern(5000));
        filetest::write_bytes(*dir_ / "a.zucz", zucz.build());

        const char* source = std::getenv("ZU_SOURCE_DIR");
        const std::string script = std::string(source ? source : ".") + "/Projects/Core/tests/zip_fixtures.py";
        const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string command = std::string(python) + " '" + script + "' '" + dir_->path() + "' small large";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    static filetest::ScratchDir* dir_;
};

filetest::ScratchDir* ExitWithMountsTest::dir_ = nullptr;

TEST_F(ExitWithMountsTest, FilesOfMountedArchivesOpenAtExit)
{
    expect_clean_exit(run_child("mounts", dir_->path()));
}

TEST_F(ExitWithMountsTest, TasksStillReadingMountedArchivesAtExit)
{
    expect_clean_exit(run_child("mounts-and-tasks", dir_->path()));
}

} // namespace
