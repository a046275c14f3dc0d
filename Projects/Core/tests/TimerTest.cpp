#include "zu/tasks/Timer.h"

#include "zu/tasks/ExecHub.h"
#include "zu/tasks/LaneExecutor.h"
#include "zu/tasks/SyncTaskQueue.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu_private/Statics.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tasktest::Deadline;
using tasktest::eventually;

// Runs kinds 0 to 2 on a pool of two workers, keeps kinds 3 and 4 in two
// main-thread queues; drops the kinds listed as dropped.
class TestTarget : public zu::Timer::Target {
public:
    TestTarget() : pool("timer test"), executor(new LaneExecutor("timer test"))
    {
        binding = pool.hub().attach_on_all_lanes("timer test", executor);
        pool.start(2, zu::thread::PRIORITY_NORMAL, "TimerTest");
    }

    void post(uint32_t kind, zu::TaskBody body, const char* name) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastName = name;
        }
        posted[kind].fetch_add(1);
        if (dropKind && *dropKind == kind)
            return; // the body goes here, unrun
        if (kind <= zu::Timer::KIND_IO) {
            executor->enqueue(std::move(body), kind == zu::Timer::KIND_CPU_HIGH ? 1 : 2, nullptr, name);
            binding.wake(1);
        } else {
            main[kind - zu::Timer::KIND_MAIN_1].push(std::move(body), nullptr, name);
        }
    }

    void run_main(uint32_t kind, double budget) override { main[kind - zu::Timer::KIND_MAIN_1].run(budget); }

    std::string last_name()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastName;
    }

    zu::ExecHubThreadPool pool;
    zu::Ptr<LaneExecutor> executor;
    zu::HubBinding binding;
    zu::SyncTaskQueue main[2];
    std::array<std::atomic<int>, 5> posted{};
    std::optional<uint32_t> dropKind;
    std::mutex mutex;
    std::string lastName;
};

TEST(Timer, ThreadIsNumberedByTheTimersBuiltBefore)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer first(target);
    zu::Timer second(target);
    const std::string a = first.thread_name();
    const std::string b = second.thread_name();
    ASSERT_EQ(a.rfind("TaskQueueTimer", 0), 0u) << a;
    ASSERT_EQ(b.rfind("TaskQueueTimer", 0), 0u) << b;
    EXPECT_EQ(std::stoi(b.substr(14)), std::stoi(a.substr(14)) + 1);
}

TEST(Timer, IdleTimerPostsNothingAndStopsAtOnce)
{
    Deadline deadline(30s);
    TestTarget target;
    {
        zu::Timer timer(target);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(timer.size(), 0u);
    } // the thread waits 1000 s at a time: destruction wakes it
    for (auto& n : target.posted)
        EXPECT_EQ(n.load(), 0);
}

TEST(Timer, EntryFiresRepeatedlyOnAWorkerThread)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer timer(target);
    std::atomic<int> fired{0};
    std::mutex mutex;
    std::string where;
    timer.add(zu::Timer::KIND_CPU, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        where = tasktest::current_thread_name();
        fired.fetch_add(1);
        return true;
    }, 0.02);
    EXPECT_TRUE(eventually([&] { return fired.load() >= 3; }));
    EXPECT_EQ(timer.size(), 1u);
    EXPECT_EQ(target.last_name(), "ZUCORESTATIC");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(where.rfind("TimerTest-", 0), 0u) << where;
}

TEST(Timer, EntryAnsweringFalseGoesAfterItsFirstFiring)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer timer(target);
    std::atomic<int> fired{0};
    timer.add(zu::Timer::KIND_IO, [&] {
        fired.fetch_add(1);
        return false;
    }, 0.01);
    EXPECT_TRUE(eventually([&] { return timer.size() == 0; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.load(), 1);
    EXPECT_EQ(target.posted[zu::Timer::KIND_IO].load(), 1);
}

TEST(Timer, RemovedEntryFiresNoMore)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer timer(target);
    std::atomic<int> fired{0};
    const uint64_t id = timer.add(zu::Timer::KIND_CPU_HIGH, [&] {
        fired.fetch_add(1);
        return true;
    }, 0.005);
    timer.add(zu::Timer::KIND_CPU, [] { return true; }, 100.0);
    ASSERT_TRUE(eventually([&] { return fired.load() >= 1; }));
    timer.remove(id);
    const int seen = fired.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.load(), seen);
    EXPECT_EQ(timer.size(), 1u);
    timer.remove(id);     // gone already
    timer.remove(12345);  // never there
    EXPECT_EQ(timer.size(), 1u);
}

TEST(Timer, RemoveWaitsForTheRunningCallback)
{
    Deadline deadline(30s);
    TestTarget target;
    tasktest::Gate started;
    std::atomic<bool> finished{false};
    zu::Timer timer(target);
    const uint64_t id = timer.add(zu::Timer::KIND_CPU, [&] {
        started.open();
        std::this_thread::sleep_for(30ms);
        finished = true;
        return true;
    }, 0.001);
    started.wait();
    timer.remove(id);
    EXPECT_TRUE(finished.load());
}

TEST(Timer, MainThreadEntriesRunWhereTheQueueRuns)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer timer(target);
    int fired = 0;
    const auto me = std::this_thread::get_id();
    bool here = true;
    timer.add(zu::Timer::KIND_MAIN_2, [&] {
        here = here && std::this_thread::get_id() == me;
        ++fired;
        return true;
    }, 0.005);
    EXPECT_TRUE(eventually([&] {
        target.run_main(zu::Timer::KIND_MAIN_2, 1.0);
        return fired >= 2;
    }));
    EXPECT_TRUE(here);
    EXPECT_EQ(target.posted[zu::Timer::KIND_MAIN_1].load(), 0);
}

// Destroying the timer waits out the callbacks it posted: one running on a
// worker, one still queued for the main thread (run by the destruction).
TEST(Timer, DestructionWaitsOutPostedCallbacks)
{
    Deadline deadline(30s);
    TestTarget target;
    std::atomic<bool> workerDone{false};
    bool mainDone = false;
    tasktest::Gate started;
    {
        zu::Timer timer(target);
        timer.add(zu::Timer::KIND_CPU, [&] {
            started.open();
            std::this_thread::sleep_for(30ms);
            workerDone = true;
            return true;
        }, 0.001);
        timer.add(zu::Timer::KIND_MAIN_1, [&] {
            mainDone = true;
            return true;
        }, 0.001);
        started.wait();
        ASSERT_TRUE(eventually([&] { return target.main[0].pending() >= 1; }));
    }
    EXPECT_TRUE(workerDone.load());
    EXPECT_TRUE(mainDone);
}

// A posting that is dropped unrun still ends: the entry is posted again and
// the timer can be destroyed.
TEST(Timer, DroppedPostingEndsWithItsBody)
{
    Deadline deadline(30s);
    TestTarget target;
    target.dropKind = zu::Timer::KIND_IO;
    zu::Timer timer(target);
    timer.add(zu::Timer::KIND_IO, [] { return true; }, 0.002);
    EXPECT_TRUE(eventually([&] { return target.posted[zu::Timer::KIND_IO].load() >= 3; }));
}

TEST(Timer, ThrowingCallbackKeepsItsEntry)
{
    Deadline deadline(30s);
    TestTarget target;
    zu::Timer timer(target);
    std::atomic<int> fired{0};
    testing::internal::CaptureStderr();
    timer.add(zu::Timer::KIND_CPU, [&]() -> bool {
        fired.fetch_add(1);
        throw std::runtime_error("timer callback failed");
    }, 0.005);
    EXPECT_TRUE(eventually([&] { return fired.load() >= 2; }));
    timer.remove(1);
    testing::internal::GetCapturedStderr();
}

TEST(Timer, KindAboveFourIsRefused)
{
    TestTarget target;
    zu::Timer timer(target);
    EXPECT_THROW(timer.add(5, [] { return true; }, 1.0), std::invalid_argument);
    EXPECT_EQ(timer.size(), 0u);
}

// Threads add and remove entries of every kind, due at every pass, while
// their callbacks finish on the workers and in the main-thread queues, one
// callback in four answers false and so removes its own entry, and the
// workers' pending postings are cancelled now and then; the main thread runs
// the main-thread queues all the while. Every round ends by
// destroying the timer with callbacks in flight. No callback runs on a freed
// entry (checked under the sanitizers); every entry goes back to the pool and
// every callback is destroyed with its timer.
TEST(TimerStress, EntriesChangeWhileCallbacksFinishAndTheTimerGoes)
{
    Deadline deadline(tasktest::stress_limit(), "TimerStress");
    constexpr int kChangers = 3;
    const uint32_t blocksBefore = zu::timer_pool.blocks_in_use();
    TestTarget target;
    std::unique_ptr<zu::Timer> timer;
    std::shared_ptr<int> token; // copied into every callback of the round
    std::atomic<uint64_t> round{0};
    tasktest::Turnstile turnstile;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> added{0}, removed{0}, fired{0}, declined{0}, firedInDestruction{0}, cancels{0};
    std::atomic<bool> destroying{false};
    stress::StartLine start(kChangers + 1);

    std::vector<std::thread> changers;
    for (int c = 0; c < kChangers; ++c)
        changers.emplace_back([&, c] {
            start.arrive_and_wait();
            // The entries of this thread, each with the count of its firings.
            std::vector<std::pair<uint64_t, std::shared_ptr<std::atomic<int>>>> ids;
            uint64_t idsRound = 0;
            uint64_t actions = 0;
            for (uint64_t i = 0; !stop.load(); ++i) {
                if (!turnstile.enter())
                    continue;
                if (idsRound != round.load()) {
                    idsRound = round.load();
                    ids.clear();
                }
                if (c == 0 && actions % 16 == 15) {
                    ++actions;
                    // Postings dropped unrun end when their bodies go.
                    target.executor->cancel_pending();
                    cancels.fetch_add(1);
                } else if (ids.size() < 16) {
                    auto hits = std::make_shared<std::atomic<int>>(0);
                    const auto callback = [&, n = added.fetch_add(1), hits, token] {
                        hits->fetch_add(1);
                        fired.fetch_add(1);
                        if (destroying.load())
                            firedInDestruction.fetch_add(1);
                        if (n % 4 != 0)
                            return true;
                        declined.fetch_add(1);
                        return false;
                    };
                    ids.emplace_back(timer->add(uint32_t(i + c) % 5, callback, 0.0), hits);
                    ++actions;
                } else {
                    // An entry that has fired is posted again at every pass:
                    // its removal meets a callback in flight more often than not.
                    const size_t k = i % ids.size();
                    if (ids[k].second->load() != 0) {
                        ++actions;
                        timer->remove(ids[k].first);
                        ids[k] = ids.back();
                        ids.pop_back();
                        removed.fetch_add(1);
                    }
                }
                turnstile.leave();
            }
        });

    auto begin_round = [&] {
        token = std::make_shared<int>(0);
        timer = std::make_unique<zu::Timer>(target);
        round.fetch_add(1);
    };
    begin_round();
    start.arrive_and_wait();
    stress::Clock clock;
    uint64_t rounds = 0;
    while (clock.running()) {
        const uint64_t due = fired.load() + 200;
        while (fired.load() < due && clock.running()) {
            target.run_main(zu::Timer::KIND_MAIN_1, 0.0);
            target.run_main(zu::Timer::KIND_MAIN_2, 0.0);
        }
        turnstile.close();
        destroying.store(true);
        timer.reset();
        destroying.store(false);
        ++rounds;
        EXPECT_EQ(token.use_count(), 1) << "a callback outlived its timer";
        EXPECT_EQ(zu::timer_pool.blocks_in_use(), blocksBefore);
        begin_round();
        turnstile.open();
    }
    turnstile.close();
    stop.store(true);
    for (auto& t : changers)
        t.join();
    timer.reset();
    stress::report("TimerStress.EntriesChangeWhileCallbacksFinishAndTheTimerGoes (" + std::to_string(added.load()) +
                       " added, " + std::to_string(removed.load()) + " removed, " + std::to_string(fired.load()) +
                       " fired, " + std::to_string(firedInDestruction.load()) + " during the destruction, " +
                       std::to_string(declined.load()) + " removed by their callback, " +
                       std::to_string(cancels.load()) + " cancels of the workers' postings)",
                   rounds, clock.elapsed());
    EXPECT_GT(rounds, 0u);
    EXPECT_EQ(zu::timer_pool.blocks_in_use(), blocksBefore);
}

} // namespace
