// Threads started and joined from many threads at once, in tight loops: the
// start record passes from its creator to the new thread, which names itself
// from it and frees it once its body has returned, while the creator names
// the thread from outside and may already be joining it. Every body runs
// once, under its own full name.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ThreadStress, StartAndJoinFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "ThreadStress");
    const int creators = int(std::clamp(std::thread::hardware_concurrency(), 4u, 8u));
    constexpr int kAtOnce = 4; // threads each creator has running at once
    std::atomic<uint64_t> ran{0};
    std::atomic<uint64_t> misnamed{0};
    std::atomic<uint64_t> started{0};
    stress::Clock clock;
    stress::race(creators, [&](int c) {
        uint64_t n = 0;
        while (clock.running()) {
            zu::thread threads[kAtOnce];
            for (zu::thread& t : threads) {
                std::string name = "stress " + std::to_string(c) + "-" + std::to_string(n++);
                // Every eighth name is longer than the start record keeps (127 bytes).
                if (n % 8 == 0)
                    name.resize(200, 'x');
                t = zu::thread(
                    [&, name] {
                        const std::string seen = tasktest::current_thread_name();
                        misnamed += seen != name.substr(0, 127);
                        ++ran;
                    },
                    zu::thread::PRIORITY_NORMAL, 0, name.c_str());
            }
            for (zu::thread& t : threads)
                t.join();
            started += kAtOnce;
        }
    });

    EXPECT_EQ(ran.load(), started.load()) << "a body ran twice or never";
    EXPECT_EQ(misnamed.load(), 0u) << "a thread did not carry its own name";
    stress::report("ThreadStress", started.load(), clock.elapsed());
}

} // namespace
