#include "zu/tasks/SyncTaskQueue.h"

#include "FileTestSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu_private/Statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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

// Producers push from several threads in tight loops while one thread drains
// the queue with budgets so small that most runs end after one task, and the
// tasks it runs push more tasks during the drain. Every other round drains
// the queue empty; the others destroy it with tasks left. The tasks of one
// producer run in the order it pushed them and none runs twice; every task
// leaves its group and its body is destroyed by the time the queue is gone.
TEST(SyncTaskQueueStress, ProducersRaceTheDrainerAndTheDestruction)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "SyncTaskQueueStress");
    constexpr int kProducers = 4;
    const uint32_t blocksBefore = zu::main_task_pool.blocks_in_use();

    struct Round {
        std::unique_ptr<zu::SyncTaskQueue> queue;
        zu::SharedGroupBarrier::Ptr group;
        std::shared_ptr<int> token; // copied into every body of the round
    };
    Round round;
    tasktest::Turnstile turnstile;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushed{0};
    // Written and read by the draining thread only.
    std::vector<uint64_t> last(kProducers, 0);
    uint64_t nestedPushed = 0, nestedLast = 0;
    uint64_t ran = 0, outOfOrder = 0, nested = 0;
    stress::StartLine start(kProducers + 1);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            start.arrive_and_wait();
            for (uint64_t i = 1; !stop.load(); ++i) {
                if (!turnstile.enter())
                    continue;
                // Producers outrun the drainer: keep the queue at a few
                // thousand tasks, so that rounds stay short.
                if (round.queue->pending() > 4096) {
                    turnstile.leave();
                    std::this_thread::yield();
                    continue;
                }
                round.queue->push(
                    [&, p, i, token = round.token] {
                        outOfOrder += last[p] >= i;
                        last[p] = i;
                        ++ran;
                        // A task of the drainer's pushes another during the drain.
                        if (i % 16 == 0) {
                            const uint64_t n = ++nestedPushed;
                            round.queue->push(
                                [&, n, token] {
                                    outOfOrder += nestedLast >= n;
                                    nestedLast = n;
                                    ++nested;
                                },
                                round.group, "nested");
                        }
                    },
                    i % 2 ? round.group : nullptr, "stress");
                pushed.fetch_add(1);
                turnstile.leave();
            }
        });

    auto begin_round = [&] {
        round.queue = std::make_unique<zu::SyncTaskQueue>();
        round.group = zu::SharedGroupBarrier::create("main tasks");
        round.token = std::make_shared<int>(0);
        std::fill(last.begin(), last.end(), 0);
        nestedPushed = nestedLast = 0;
    };
    begin_round();
    start.arrive_and_wait();
    stress::Clock clock;
    uint64_t rounds = 0, warnings = 0;
    while (clock.running()) {
        const uint64_t target = pushed.load() + 2000;
        while (pushed.load() < target && clock.running())
            round.queue->run(rounds % 4 < 2 ? 0.0 : 1e-4);
        turnstile.close();
        if (rounds % 2 == 0) {
            while (!round.queue->empty())
                round.queue->run(1.0);
            EXPECT_EQ(round.queue->pending(), 0u);
        }
        const bool left = !round.queue->empty();
        testing::internal::CaptureStderr();
        round.queue.reset();
        const std::string logged = testing::internal::GetCapturedStderr();
        warnings += logged.find("zu::SyncTaskQueue is destructed with pending tasks on board") != std::string::npos;
        EXPECT_EQ(left, !logged.empty()) << logged;
        EXPECT_EQ(round.group->pending(), 0u);
        EXPECT_EQ(round.token.use_count(), 1) << "a body outlived its queue";
        ++rounds;
        begin_round();
        turnstile.open();
    }
    turnstile.close();
    stop.store(true);
    for (auto& t : producers)
        t.join();
    round.queue.reset();
    stress::report("SyncTaskQueueStress.ProducersRaceTheDrainerAndTheDestruction (" +
                       std::to_string(pushed.load()) + " pushed, " + std::to_string(ran) + " run, " +
                       std::to_string(nested) + " pushed during a drain, " + std::to_string(warnings) +
                       " destroyed with tasks left)",
                   rounds, clock.elapsed());
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_GT(rounds, 0u);
    EXPECT_EQ(zu::main_task_pool.blocks_in_use(), blocksBefore);
}

// Several threads run the queue at once while producers push: only one of
// them takes tasks at a time, so every task runs once and the tasks of one
// producer in the order it pushed them; a task that runs the queue again on
// its own thread runs the tasks behind it.
TEST(SyncTaskQueueStress, SeveralThreadsRunTheQueueAtOnce)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "SyncTaskQueueStress");
    constexpr int kProducers = 3;
    constexpr int kRunners = 3;
    zu::SyncTaskQueue queue;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> pushed{0}, ran{0}, twice{0}, outOfOrder{0}, nestedRuns{0};
    // The last number run of each producer; only the thread that holds the
    // queue writes it, the atomics keep the check itself free of races.
    std::vector<std::atomic<uint64_t>> last(kProducers);
    stress::StartLine start(kProducers + kRunners);

    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            start.arrive_and_wait();
            for (uint64_t i = 1; !stop.load(); ++i) {
                if (queue.pending() > 4096) {
                    std::this_thread::yield();
                    continue;
                }
                auto once = std::make_shared<std::atomic<int>>(0);
                queue.push(
                    [&, p, i, once] {
                        if (once->fetch_add(1) != 0)
                            twice.fetch_add(1);
                        if (last[p].exchange(i) >= i)
                            outOfOrder.fetch_add(1);
                        ran.fetch_add(1);
                        if (i % 64 == 0) {
                            queue.run(0.0);
                            nestedRuns.fetch_add(1);
                        }
                    },
                    nullptr, "stress");
                pushed.fetch_add(1);
            }
        });
    for (int r = 0; r < kRunners; ++r)
        threads.emplace_back([&, r] {
            start.arrive_and_wait();
            while (!stop.load())
                queue.run(r == 0 ? 1e-4 : 0.0);
        });

    stress::Clock clock;
    while (clock.running())
        std::this_thread::yield();
    stop.store(true);
    for (auto& t : threads)
        t.join();
    while (!queue.empty())
        queue.run(1.0);
    stress::report("SyncTaskQueueStress.SeveralThreadsRunTheQueueAtOnce (" + std::to_string(pushed.load()) +
                       " pushed, " + std::to_string(nestedRuns.load()) + " nested runs)",
                   pushed.load(), clock.elapsed());
    EXPECT_EQ(twice.load(), 0u);
    EXPECT_EQ(outOfOrder.load(), 0u);
    EXPECT_EQ(ran.load(), pushed.load());
    EXPECT_EQ(queue.pending(), 0u);
}

} // namespace
