// The two stacks under the buffer, chunk and context caches, raced so that a
// pop stalls between reading the head and swapping it while other threads
// pop and push many times; its swap must then fail, or it installs a link
// that is no longer the top slot's.
//
// The stall is placed exactly: the cache lies across a page boundary, its
// slots on one page and its two heads on the next, and that page is made
// read-only at a random moment. The victim thread's next swap of a head
// faults after it has read the head and the top slot's link; its handler
// makes the page writable again and waits while helper threads take and
// park, racing each other so that the slots change their order, exactly as
// many times as a 16-bit change counter has values. A head that counts too
// few pops then looks unchanged to the resumed swap. Afterwards every object
// is in the cache exactly once.
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/SlotCache.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Few slots and enough helpers that their takes and parks interleave and
// change the slots' order, while the stalled pop's top slot often comes back
// on top.
constexpr uint32_t kSlots = 8;
constexpr int kObjects = 6;
constexpr int kHelpers = 4;
// Pops that bring a 16-bit change counter back to its value.
constexpr int64_t kWrap = int64_t(1) << 16;
constexpr int64_t kBatch = 64;

using Cache = zu::SlotCache<int, kSlots>;

struct Race {
    Cache* cache = nullptr;
    void* headsPage = nullptr;
    size_t pageSize = 0;
    int objects[kObjects] = {};
    std::atomic<bool> stalled{false}; // the victim is in its fault handler
    std::atomic<bool> resume{false};  // the helpers are done: the victim goes on
    std::atomic<bool> stop{false};    // the victim stops
    std::atomic<uint64_t> victimSteps{0};
    alignas(64) std::atomic<int64_t> owed{0}; // takes and parks the helpers owe
};

Race* g_race = nullptr;

// The victim's swap of a head hit the read-only page: let the page be
// written again, and wait for the helpers.
void stall(int, siginfo_t*, void*)
{
    mprotect(g_race->headsPage, g_race->pageSize, PROT_READ | PROT_WRITE);
    g_race->stalled.store(true);
    while (!g_race->resume.load())
        ;
    g_race->resume.store(false);
}

// Tries op until it succeeds (another thread may hold what it needs, and
// may have lost its processor); false when it does not within seconds: the
// cache broke down.
template <class Op>
bool retry(Op op)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        for (int i = 0; i < 1024; ++i)
            if (op())
                return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void run_victim(Race& race)
{
    while (!race.stop.load()) {
        if (int* object = race.cache->take())
            retry([&] { return race.cache->park(object); });
        race.victimSteps.fetch_add(1, std::memory_order_relaxed);
    }
}

// Takes and parks until the helpers together have done it kWrap times;
// false when the cache broke down.
bool mix(Race& race)
{
    while (race.owed.fetch_sub(kBatch) > 0) {
        for (int64_t i = 0; i < kBatch; ++i) {
            int* object = nullptr;
            if (!retry([&] { return (object = race.cache->take()) != nullptr; }) ||
                !retry([&] { return race.cache->park(object); }))
                return false;
        }
    }
    return true;
}

// With every thread stopped: each object is in the cache exactly once; they
// go back in for the next round.
bool each_object_once(Race& race)
{
    std::multiset<int*> held;
    for (int* object; held.size() <= kSlots && (object = race.cache->take());)
        held.insert(object);
    std::multiset<int*> expected;
    for (int& object : race.objects)
        expected.insert(&object);
    bool ok = held == expected;
    for (int& object : race.objects)
        ok &= race.cache->park(&object);
    return ok;
}

TEST(SlotCacheStress, PopStalledWhileOthersPopAndPushEveryCounterValue)
{
#if defined(__SANITIZE_THREAD__)
    // The faulting swap is made inside ThreadSanitizer's own atomic operation,
    // whose internal lock the helpers would then wait for.
    GTEST_SKIP() << "the stall by a page fault does not work under ThreadSanitizer";
#endif
    // Longer than the other stress tests by default: each stall gives the
    // fault one chance, and a stall costs the helpers a few hundred
    // thousand operations.
    stress::Clock clock(2.0);
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds(2.0)) * 4 + 120), "SlotCacheStress");
    Race race;
    race.pageSize = size_t(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * race.pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // The heads are the cache's last 64 bytes: they begin the second page.
    static_assert(sizeof(Cache) % 64 == 0);
    race.headsPage = static_cast<char*>(pages) + race.pageSize;
    race.cache = new (static_cast<char*>(race.headsPage) - (sizeof(Cache) - 64)) Cache;
    g_race = &race;
    struct sigaction action = {};
    action.sa_sigaction = stall;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    struct sigaction previous;
    ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
    for (int& object : race.objects)
        ASSERT_TRUE(race.cache->park(&object));

    std::thread victim(run_victim, std::ref(race));
    std::atomic<int> round{0};
    std::atomic<int> helpersDone{0};
    std::atomic<bool> helpersStop{false};
    std::atomic<uint64_t> broken{0};
    std::vector<std::thread> helpers;
    for (int h = 0; h < kHelpers; ++h) {
        helpers.emplace_back([&] {
            for (int seen = 0;;) {
                while (round.load() == seen && !helpersStop.load())
                    std::this_thread::yield();
                if (helpersStop.load())
                    return;
                seen = round.load();
                broken += !mix(race);
                ++helpersDone;
            }
        });
    }

    uint64_t stalls = 0;
    uint64_t wait = 1;
    do {
        // Let the victim run a little, then stop it at its next swap.
        const uint64_t from = race.victimSteps.load();
        wait = wait * 7 % 101 + 1;
        while (race.victimSteps.load() < from + wait)
            std::this_thread::yield();
        mprotect(race.headsPage, race.pageSize, PROT_READ);
        while (!race.stalled.load())
            std::this_thread::yield();
        race.stalled.store(false);
        race.owed.store(kWrap);
        const int r = round.fetch_add(1) + 1;
        while (helpersDone.load() != r * kHelpers)
            std::this_thread::yield();
        race.resume.store(true);
        ++stalls;

        if (stalls % 8 == 0) {
            race.stop.store(true);
            victim.join();
            broken += !each_object_once(race);
            race.stop.store(false);
            victim = std::thread(run_victim, std::ref(race));
        }
    } while (clock.running() && broken.load() == 0);

    race.stop.store(true);
    victim.join();
    helpersStop.store(true);
    for (std::thread& helper : helpers)
        helper.join();
    broken += !each_object_once(race);
    sigaction(SIGSEGV, &previous, nullptr);
    g_race = nullptr;
    race.cache->~Cache();
    munmap(pages, 2 * race.pageSize);

    EXPECT_EQ(broken.load(), 0u) << "a stalled pop installed a stale link: objects were lost or doubled";
    stress::report("SlotCacheStress (" + std::to_string(stalls) + " stalls)", stalls * uint64_t(kWrap),
                   clock.elapsed());
}

} // namespace
