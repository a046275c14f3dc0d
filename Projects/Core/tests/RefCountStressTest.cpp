// Counted objects raced from many threads: the shared empty buffer made by
// threads that all ask for it first at the same moment and then take and
// drop it in tight loops, and buffers and counted objects whose last
// references are dropped by many threads at once, so that exactly one of
// them destroys the object; and a process that exits while its threads still
// take and drop the empty buffer.
#include "ChildProcessSupport.h"
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/Buffer.h"
#include "zu/Ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// In the child process of the exit test (this binary started again with
// ZU_EMPTY_BUFFER_CHILD set): threads that take and drop the empty buffer in
// a tight loop, still at it while the process exits through the library's
// tear-down, which must leave the buffer to them.
const int g_empty_buffer_child = [] {
    if (!std::getenv("ZU_EMPTY_BUFFER_CHILD"))
        return 0;
    constexpr int kThreads = 8;
    static std::atomic<int> started{0};
    for (int i = 0; i < kThreads; ++i) {
        std::thread([] {
            zu::RefPtr<zu::IBuffer> kept = zu::EmptyBuffer::instance();
            ++started;
            for (;;) {
                zu::RefPtr<zu::IBuffer> taken = zu::EmptyBuffer::instance();
                if (taken.get() != kept.get() || taken->size() != 0)
                    std::abort();
                kept = std::move(taken);
            }
        }).detach();
    }
    while (started.load() < kThreads)
        std::this_thread::yield();
    std::exit(0);
}();

TEST(EmptyBufferStress, FirstUseAndReleasesFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "EmptyBufferStress");
    const int threads = stress::racer_count();
    std::vector<const zu::IBuffer*> first(static_cast<size_t>(threads));
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> iterations{0};
    stress::Clock clock;
    stress::race(threads, [&](int t) {
        // The first use in this test's process, by every thread at once.
        zu::RefPtr<zu::IBuffer> mine = zu::EmptyBuffer::instance();
        first[size_t(t)] = mine.get();
        uint64_t bad = 0;
        uint64_t n = 0;
        while (clock.running()) {
            zu::RefPtr<zu::IBuffer> a = zu::EmptyBuffer::instance();
            zu::RefPtr<zu::IBuffer> b = a;
            bad += a.get() != mine.get() || b->size() != 0 || b->data() != nullptr || a->ref_count() < 1;
            a.reset();
            // Now and then every other reference of this thread goes too,
            // so that the count falls to 0 and rises again under the others.
            if (n % 64 == 0)
                mine.reset();
            b.reset();
            if (!mine)
                mine = zu::EmptyBuffer::instance();
            ++n;
        }
        faults += bad;
        iterations += n;
    });

    EXPECT_EQ(faults.load(), 0u);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [&](const zu::IBuffer* b) { return b && b == first[0]; }))
        << "threads asking first at once got different buffers";
    zu::RefPtr<zu::IBuffer> after = zu::EmptyBuffer::instance();
    EXPECT_EQ(after.get(), first[0]);
    EXPECT_EQ(after->ref_count(), 1) << "references were lost or counted twice";
    stress::report("EmptyBufferStress", iterations.load(), clock.elapsed());
}

TEST(EmptyBufferStress, UsedByThreadsThroughTheExit)
{
    tasktest::Deadline deadline(std::chrono::seconds(300), "EmptyBufferStress exit");
    const int runs = stress::long_run() ? int(stress::seconds()) : 3;
    stress::Clock clock;
    for (int run = 0; run < runs; ++run) {
        const childtest::Run child =
            childtest::run_child("ZU_EMPTY_BUFFER_CHILD", "1", childtest::Input::null, childtest::Output::pipe);
        ASSERT_TRUE(childtest::exited_cleanly(child.status)) << "status " << child.status << "\n" << child.output;
        ASSERT_EQ(child.output, "");
    }
    stress::report("EmptyBufferStress exits", uint64_t(runs), clock.elapsed());
}

// A counted object that tells how often it was destroyed.
struct Counted : zu::SharedLite {
    explicit Counted(std::atomic<int>& deaths) : deaths(deaths) {}
    ~Counted() { ++deaths; }
    std::atomic<int>& deaths;
};

TEST(RefCountStress, LastReferencesDroppedByManyThreadsAtOnce)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "RefCountStress");
    const int threads = stress::racer_count();
    const uint64_t sharedBefore = zu::buffer_counters.sharedBuffers.load();
    std::atomic<uint64_t> faults{0};
    stress::Clock clock;

    // Each round: a buffer held through RefPtr (whose release destroys it at
    // 0) and an object held through Ptr (whose deleter runs at 0), shared by
    // every thread, which drop their references all at once.
    uint64_t rounds = 0;
    do {
        std::atomic<int> deaths{0};
        zu::RefPtr<zu::SharedBuffer> buffer = zu::SharedBuffer::create(64);
        zu::Ptr<Counted> object(new Counted(deaths));
        // Every reference is a racing thread's: the last one to drop its
        // own destroys the object.
        std::vector<std::vector<zu::RefPtr<zu::IBuffer>>> buffers(size_t(threads),
                                                                std::vector<zu::RefPtr<zu::IBuffer>>(8, buffer));
        std::vector<std::vector<zu::Ptr<Counted>>> objects(size_t(threads), std::vector<zu::Ptr<Counted>>(8, object));
        buffer.reset();
        object.reset();
        stress::race(threads, [&](int t) {
            buffers[size_t(t)].clear();
            objects[size_t(t)].clear();
        });
        faults += deaths.load() != 1;
        faults += zu::buffer_counters.sharedBuffers.load() != sharedBefore;
        ++rounds;
    } while (clock.running());

    EXPECT_EQ(faults.load(), 0u) << "an object was destroyed twice or never";
    stress::report("RefCountStress", rounds * uint64_t(threads), clock.elapsed());
}

} // namespace
