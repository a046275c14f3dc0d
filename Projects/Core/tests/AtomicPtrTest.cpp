#include "zu/AtomicPtr.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A published object that counts its destructions and checks that nobody
// reads it once it is gone.
struct Value : zu::SharedLite {
    static constexpr uint64_t kAlive = 0xA11CE;
    explicit Value(std::atomic<int>& destroyed, uint64_t n = 0) : n(n), destroyed(destroyed) {}
    ~Value()
    {
        alive = 0;
        destroyed.fetch_add(1);
    }
    uint64_t alive = kAlive;
    uint64_t n;
    std::atomic<int>& destroyed;
};
using ValuePtr = zu::Ptr<Value>;

TEST(AtomicPtr, ReplacedObjectLivesUntilItsLastHolderGoes)
{
    std::atomic<int> destroyed{0};
    {
        zu::AtomicPtr<Value> slot(ValuePtr(new Value(destroyed, 1)));
        auto first = slot.load();
        auto second = slot.load();
        ValuePtr held(first.get());
        Value* old = first.get();

        EXPECT_TRUE(slot.compare_exchange(old, ValuePtr(new Value(destroyed, 2))));
        EXPECT_EQ(slot.load()->n, 2u);
        // The two loans taken along and the Ptr are the old object's count.
        EXPECT_EQ(old->refCount(), 3u);
        { auto gone = std::move(first); }
        { auto gone = std::move(second); }
        EXPECT_EQ(old->refCount(), 1u);
        EXPECT_EQ(destroyed.load(), 0);
        held = nullptr;
        EXPECT_EQ(destroyed.load(), 1);

        // A stale expected publishes nothing and frees what it was given.
        EXPECT_FALSE(slot.compare_exchange(old, ValuePtr(new Value(destroyed, 3))));
        EXPECT_EQ(destroyed.load(), 2);
        EXPECT_EQ(slot.load()->n, 2u);
    }
    EXPECT_EQ(destroyed.load(), 3);
}

TEST(AtomicPtr, LoanGivenBackWhileStillPublished)
{
    std::atomic<int> destroyed{0};
    zu::AtomicPtr<Value> slot(ValuePtr(new Value(destroyed)));
    Value* published = nullptr;
    for (int i = 0; i < 1000; ++i) {
        auto snapshot = slot.load();
        published = snapshot.get();
    }
    // No loan left on the word: replacing it hands the old object nothing.
    auto snapshot = slot.load();
    ASSERT_TRUE(slot.compare_exchange(published, ValuePtr(new Value(destroyed))));
    EXPECT_EQ(published->refCount(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    { auto gone = std::move(snapshot); }
    EXPECT_EQ(destroyed.load(), 1);
}

// Readers load, check and drop while several writers replace: every object
// read is alive, and every object replaced is freed exactly once.
TEST(AtomicPtrStress, ReadersAndWritersRace)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "AtomicPtrStress.ReadersAndWritersRace");
    constexpr int kReaders = 8;
    constexpr int kWriters = 3;
    std::atomic<int> destroyed{0};
    std::atomic<int> created{1};
    std::atomic<int> dead{0};
    std::atomic<unsigned long long> loads{0};
    {
        zu::AtomicPtr<Value> slot(ValuePtr(new Value(destroyed)));
        stress::StartLine line(kReaders + kWriters);
        stress::Clock clock;
        std::vector<std::thread> threads;
        for (int r = 0; r < kReaders; ++r)
            threads.emplace_back([&] {
                line.arrive_and_wait();
                unsigned long long n = 0;
                while (clock.running()) {
                    auto snapshot = slot.load();
                    if (snapshot->alive != Value::kAlive)
                        dead.fetch_add(1);
                    ++n;
                }
                loads.fetch_add(n);
            });
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&] {
                line.arrive_and_wait();
                while (clock.running()) {
                    auto current = slot.load();
                    ValuePtr next(new Value(destroyed, current->n + 1));
                    created.fetch_add(1);
                    // Another writer may have come first: next is freed then.
                    slot.compare_exchange(current.get(), std::move(next));
                }
            });
        for (auto& t : threads)
            t.join();
        stress::report("AtomicPtrStress.ReadersAndWritersRace (loads)", loads.load(), clock.elapsed());
        EXPECT_EQ(dead.load(), 0);
        EXPECT_EQ(destroyed.load(), created.load() - 1); // the published one stays
    }
    EXPECT_EQ(destroyed.load(), created.load());
}

} // namespace
