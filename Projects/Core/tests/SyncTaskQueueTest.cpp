#include "zu/tasks/SyncTaskQueue.h"

#include "FileTestSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keeps the processor for the given time (a sleep may oversleep by more).
void busy_for(std::chrono::microseconds span)
{
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
    }
}

TEST(SyncTaskQueue, EmptyQueueReturnsAtOnce)
{
    zu::SyncTaskQueue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.run(1.0), 0.0);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(SyncTaskQueue, RunsTasksInOrderAndLeavesTheirGroups)
{
    zu::SyncTaskQueue queue;
    auto group = zu::SharedGroupBarrier::create("main");
    std::string order;
    queue.push([&] { order += "a"; }, group, "a");
    queue.push([&] { order += "b"; }, nullptr, "b");
    queue.push([&] { order += "c"; }, group, "c");
    EXPECT_EQ(queue.pending(), 3u);
    EXPECT_EQ(group->pending(), 2u);
    EXPECT_EQ(group->refCount(), 3u);
    queue.run(1e10);
    EXPECT_EQ(order, "abc");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(group->refCount(), 1u);

    // The list starts over after it ran empty.
    queue.push([&] { order += "d"; }, nullptr, "d");
    queue.run(1e10);
    EXPECT_EQ(order, "abcd");
}

// Three tasks of 3 ms and a budget of 5 ms: the budget is spent after the
// second. An attempt whose first task the machine stretched to near the
// budget tells nothing and is repeated; a task stretched beyond 4 ms may
// rightly log its warning.
TEST(SyncTaskQueue, BudgetEndsTheRunAfterTheTaskThatSpentIt)
{
    bool measured = false;
    for (int attempt = 0; attempt < 20 && !measured; ++attempt) {
        zu::SyncTaskQueue queue;
        std::vector<double> spans;
        auto task = [&] {
            const auto start = Clock::now();
            busy_for(3ms);
            spans.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        };
        for (int i = 0; i < 3; ++i)
            queue.push(task, nullptr, "three ms");
        std::vector<std::string> lines = filetest::logged_lines([&] { queue.run(0.005); });
        const size_t first = spans.size();
        const auto more = filetest::logged_lines([&] { queue.run(0.005); });
        lines.insert(lines.end(), more.begin(), more.end());
        if (spans.empty() || spans[0] > 0.0045)
            continue;
        measured = true;
        EXPECT_EQ(first, 2u);
        EXPECT_EQ(spans.size(), 3u);
        EXPECT_TRUE(queue.empty());
        bool slow = false;
        for (double span : spans)
            slow = slow || span > 0.0039;
        for (const std::string& line : lines)
            EXPECT_NE(line.find("too long synchronous task 'three ms'"), std::string::npos) << line;
        if (!slow) {
            EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
        }
    }
    EXPECT_TRUE(measured) << "every attempt was slowed down";
}

TEST(SyncTaskQueue, LongTaskLogsAWarning)
{
    zu::SyncTaskQueue queue;
    queue.push([] { busy_for(10ms); }, nullptr, "slow one");
    const auto lines = filetest::logged_lines([&] { queue.run(1.0); });
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("WARNING ZUCORESTATIC"), std::string::npos) << lines[0];
    const std::string text = "too long synchronous task 'slow one', duration: ";
    const size_t at = lines[0].find(text);
    ASSERT_NE(at, std::string::npos) << lines[0];
    EXPECT_GE(std::stod(lines[0].substr(at + text.size())), 10.0) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "ms");
}

TEST(SyncTaskQueue, DestroyingWithTasksLeftWarnsOnceAndRunsNone)
{
    auto group = zu::SharedGroupBarrier::create("left");
    int ran = 0;
    const auto lines = filetest::logged_lines([&] {
        zu::SyncTaskQueue queue;
        queue.push([&] { ++ran; }, group, "one");
        queue.push([&] { ++ran; }, group, "two");
    });
    filetest::expect_messages(lines, {"zu::SyncTaskQueue is destructed with pending tasks on board"});
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(group->refCount(), 1u);
}

TEST(SyncTaskQueue, ThrowingTaskIsReleasedAndTheErrorGoesOn)
{
    zu::SyncTaskQueue queue;
    auto group = zu::SharedGroupBarrier::create("throws");
    int ran = 0;
    queue.push([] { throw std::runtime_error("main task failed"); }, group, "throws");
    queue.push([&] { ++ran; }, nullptr, "after");
    EXPECT_THROW(queue.run(1.0), std::runtime_error);
    EXPECT_EQ(group->pending(), 0u);
    EXPECT_EQ(queue.pending(), 1u);
    queue.run(1.0);
    EXPECT_EQ(ran, 1);
}

// Many producers and one consumer that runs while they push: every task runs
// once, and the tasks of one producer in the order it pushed them.
TEST(SyncTaskQueue, ManyProducersOneConsumer)
{
    tasktest::Deadline deadline(120s, "ManyProducersOneConsumer");
    constexpr int kProducers = 4;
    constexpr int kTasksEach = 5000;
    zu::SyncTaskQueue queue;
    std::vector<int> last(kProducers, -1);
    std::vector<int> runs(kProducers * kTasksEach, 0);
    bool ordered = true;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kTasksEach; ++i)
                queue.push(
                    [&, p, i] {
                        ordered = ordered && last[p] < i;
                        last[p] = i;
                        ++runs[p * kTasksEach + i];
                    },
                    nullptr, "produced");
            done.fetch_add(1);
        });
    while (done.load() < kProducers || !queue.empty())
        queue.run(0.001);
    for (auto& t : producers)
        t.join();
    EXPECT_TRUE(ordered);
    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i], 1) << i;
    EXPECT_EQ(queue.pending(), 0u);
}

} // namespace
