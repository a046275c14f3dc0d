#include "zu/AtomicPtr.h"
#include "zu/Assert.h"

#include "StressSupport.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>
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
using Snapshot = zu::AtomicPtr<Value>::Snapshot;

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

// Snapshots held at once in numbers around the 16 bits of loans that the
// slot's word has room for. Given back while the object is still published,
// they leave the slot as it was: replacing it then frees the object at once.
// Held while a writer replaces the object, they keep it alive and readable
// until the last of them goes, whichever goes last, and it is freed then,
// once.
TEST(AtomicPtr, SnapshotsHeldAroundTheLoansLimit)
{
    const size_t counts[] = {32767, 32768, 32769, 65535, 65536, 65537, 3 * 65536 + 1};
    for (const size_t n : counts) {
        for (const bool lastLoadedGoesLast : {true, false}) {
            SCOPED_TRACE(testing::Message() << n << " snapshots, last loaded goes last: " << lastLoadedGoesLast);
            std::atomic<int> destroyed{0};
            zu::AtomicPtr<Value> slot(ValuePtr(new Value(destroyed, 1)));
            std::vector<Snapshot> held;
            held.reserve(n);
            for (size_t i = 0; i < n; ++i)
                held.push_back(slot.load());
            Value* first = held.front().get();
            held.clear();
            ASSERT_TRUE(slot.compare_exchange(first, ValuePtr(new Value(destroyed, 2))));
            ASSERT_EQ(destroyed.load(), 1);

            for (size_t i = 0; i < n; ++i)
                held.push_back(slot.load());
            Value* second = held.front().get();
            ASSERT_TRUE(slot.compare_exchange(second, ValuePtr(new Value(destroyed, 3))));
            EXPECT_EQ(slot.load()->n, 3u);
            EXPECT_EQ(second->refCount(), n);
            size_t wrong = 0;
            for (const Snapshot& s : held)
                wrong += s.get() != second || s->alive != Value::kAlive || s->n != 2;
            EXPECT_EQ(wrong, 0u);
            for (size_t i = 0; i + 1 < n; ++i) {
                Snapshot gone = std::move(held[lastLoadedGoesLast ? i : n - 1 - i]);
            }
            EXPECT_EQ(destroyed.load(), 1);
            EXPECT_EQ(second->alive, Value::kAlive);
            EXPECT_EQ(second->refCount(), 1u);
            held.clear();
            EXPECT_EQ(destroyed.load(), 2);
        }
    }
}

// A broken limit stops the process with its message, even when a handler
// takes the assertion (which lets an ordinary one go on). Two limits have no
// case here: an address beyond 48 bits needs five-level page tables or
// tagged pointers, which these machines do not have, and 2^16 loans at once
// need 2^15 threads between a load's add and its count (see AtomicPtr.h).
TEST(AtomicPtrDeathTest, BrokenLimitStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        void (*run)();
        const char* message;
    } cases[] = {
        {"a slot destroyed while a snapshot holds a loan",
         [] {
             std::atomic<int> destroyed{0};
             auto* slot = new zu::AtomicPtr<Value>(ValuePtr(new Value(destroyed)));
             new Snapshot(slot->load()); // outlives the slot
             delete slot;
         },
         "a zu::AtomicPtr is destroyed while snapshots hold 1 loans on it"},
        {"an unset object published", [] { zu::AtomicPtr<Value> slot{ValuePtr()}; },
         "a zu::AtomicPtr publishes a set object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                zu::add_assert_handler([](const zu::source_location_internal&, std::string_view, std::string_view) {
                    return true;
                });
                c.run();
                std::_Exit(0);
            },
            testing::KilledBySignal(SIGABRT), std::string("Assertion failed!(.|\n)*Message: \\[") + c.message);
    }
}

// A writer's step: publishes the count it read plus one, unless another
// writer came first (next is freed then).
void publishNext(zu::AtomicPtr<Value>& slot, std::atomic<int>& destroyed, std::atomic<int>& created,
                 std::atomic<uint64_t>& published)
{
    auto current = slot.load();
    ValuePtr next(new Value(destroyed, current->n + 1));
    created.fetch_add(1);
    if (slot.compare_exchange(current.get(), std::move(next)))
        published.fetch_add(1);
}

// Readers load, check and drop while several writers replace: every object
// read is alive, every object replaced is freed exactly once, and no update
// is lost (each writer publishes the count it read plus one, so the last
// count equals the writers' successful compare-exchanges).
TEST(AtomicPtrStress, ReadersAndWritersRace)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "AtomicPtrStress.ReadersAndWritersRace");
    constexpr int kReaders = 8;
    constexpr int kWriters = 3;
    std::atomic<int> destroyed{0};
    std::atomic<int> created{1};
    std::atomic<int> dead{0};
    std::atomic<unsigned long long> loads{0};
    std::atomic<uint64_t> published{0};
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
                    publishNext(slot, destroyed, created, published);
                }
            });
        for (auto& t : threads)
            t.join();
        stress::report("AtomicPtrStress.ReadersAndWritersRace (loads)", loads.load(), clock.elapsed());
        EXPECT_EQ(dead.load(), 0);
        EXPECT_GT(published.load(), 0u);
        EXPECT_EQ(slot.load()->n, published.load());
        EXPECT_EQ(destroyed.load(), created.load() - 1); // the published one stays
    }
    EXPECT_EQ(destroyed.load(), created.load());
}

// Readers each hold a batch of snapshots, so that together they hold more
// than the word's 16 bits of loans, while writers replace the object after
// every few batches loaded (so that loads of one object keep crossing the
// mark where they take counts instead of loans): every snapshot's object is
// alive when it is loaded and when it goes, a reader never sees an older
// object after a newer one, no update is lost, and every object replaced is
// freed exactly once.
TEST(AtomicPtrStress, ReadersHoldingManySnapshotsRace)
{
    tasktest::Deadline deadline(tasktest::stress_limit(), "AtomicPtrStress.ReadersHoldingManySnapshotsRace");
    constexpr int kReaders = 8;
    constexpr int kWriters = 2;
    constexpr size_t kBatch = 16384; // 8 x 16,384 held at once: twice 2^16
    constexpr uint64_t kLoadsBetweenReplacements = 4 * kBatch;
    std::atomic<int> destroyed{0};
    std::atomic<int> created{1};
    std::atomic<int> dead{0};
    std::atomic<int> backwards{0};
    std::atomic<uint64_t> loads{0}; // in steps of 1024
    std::atomic<uint64_t> counted{0};
    std::atomic<uint64_t> published{0};
    {
        zu::AtomicPtr<Value> slot(ValuePtr(new Value(destroyed)));
        stress::StartLine line(kReaders + kWriters);
        stress::Clock clock;
        std::vector<std::thread> threads;
        for (int r = 0; r < kReaders; ++r)
            threads.emplace_back([&] {
                line.arrive_and_wait();
                std::vector<Snapshot> held;
                held.reserve(kBatch);
                uint64_t last = 0;
                uint64_t seenCounted = 0;
                while (clock.running()) {
                    for (size_t i = 0; i < kBatch; ++i) {
                        held.push_back(slot.load());
                        const Value& v = *held.back();
                        if (v.alive != Value::kAlive)
                            dead.fetch_add(1);
                        if (v.n < last)
                            backwards.fetch_add(1);
                        last = v.n;
                        // More than the slot's 2^16 on a published object's
                        // count: some loads took counts.
                        seenCounted += v.refCount() > 65536;
                        if (i % 1024 == 1023)
                            loads.fetch_add(1024);
                    }
                    for (const Snapshot& s : held)
                        if (s->alive != Value::kAlive)
                            dead.fetch_add(1);
                    held.clear();
                }
                counted.fetch_add(seenCounted);
            });
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&] {
                line.arrive_and_wait();
                uint64_t due = kLoadsBetweenReplacements;
                while (clock.running()) {
                    if (loads.load() < due) {
                        std::this_thread::yield();
                        continue;
                    }
                    due = loads.load() + kLoadsBetweenReplacements;
                    publishNext(slot, destroyed, created, published);
                }
            });
        for (auto& t : threads)
            t.join();
        stress::report("AtomicPtrStress.ReadersHoldingManySnapshotsRace (loads)", loads.load(), clock.elapsed());
        stress::report("AtomicPtrStress.ReadersHoldingManySnapshotsRace (replacements)", published.load(),
                       clock.elapsed());
        stress::report("AtomicPtrStress.ReadersHoldingManySnapshotsRace (loads seeing counts)", counted.load(),
                       clock.elapsed());
        EXPECT_EQ(dead.load(), 0);
        EXPECT_EQ(backwards.load(), 0);
        EXPECT_GT(published.load(), 0u);
        EXPECT_EQ(slot.load()->n, published.load());
        EXPECT_EQ(destroyed.load(), created.load() - 1);
    }
    EXPECT_EQ(destroyed.load(), created.load());
}

} // namespace
