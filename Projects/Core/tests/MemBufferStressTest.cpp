// Heap buffers and their recycle cache raced from many threads: buffers made
// (from the cache or the pool) and filled in tight loops, references copied
// and the last two released at the same moment by two threads, so that
// release decides once who parks the buffer, and parks that find the cache
// full racing takes that find it empty. A buffer handed out while another
// holder still has it shows as a changed fill; afterwards the live, parked
// and pooled counts add up and the cache frees what it kept.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/BlockPool.h"
#include "zu/MemBuffer.h"
#include "zu_private/Statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// More buffers alive at once than the cache parks, so that it fills up.
constexpr int kHeld = 12;

void fill(zu::MemBuffer& buffer, uint8_t value) { std::memset(buffer.bytes(), value, buffer.size()); }

bool filled(const zu::MemBuffer& buffer, uint8_t value)
{
    const uint8_t* bytes = buffer.data();
    return std::all_of(bytes, bytes + buffer.size(), [&](uint8_t b) { return b == value; });
}

TEST(MemBufferStress, MakeShareAndReleaseFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "MemBufferStress");
    const int threads = stress::racer_count();
    const uint64_t liveBefore = zu::buffer_counters.memBuffers.load();
    const uint64_t parkedBefore = zu::buffer_counters.memBuffersParked.load();
    stress::ExclusiveUse inUse(size_t(threads) * (kHeld + 2));
    // Each thread hands one buffer to the next, keeping its own reference
    // until the other one has taken it; both then drop theirs at once.
    struct Handover {
        std::atomic<zu::MemBuffer*> buffer{nullptr}; // holds one reference
        std::atomic<uint8_t> value{0};
    };
    std::vector<Handover> handovers(static_cast<size_t>(threads));
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> iterations{0};
    stress::Clock clock;

    stress::race(threads, [&](int t) {
        zu::RefPtr<zu::MemBuffer> held[kHeld];
        uint8_t values[kHeld] = {};
        uint64_t bad = 0;
        uint64_t n = 0;
        Handover& out = handovers[size_t(t)];
        Handover& in = handovers[size_t((t + threads - 1) % threads)];
        while (clock.running()) {
            const int slot = int(n % kHeld);
            if (held[slot]) {
                bad += !filled(*held[slot], values[slot]);
                // The last reference: claim and release are bracketed so
                // that a buffer parked while still held shows.
                bad += !inUse.release(held[slot].get());
                held[slot].reset();
            }
            const uint64_t size = 1 + (n * 7919 + uint64_t(t) * 131) % 3000;
            held[slot] = zu::MemBuffer::create(size);
            if (!held[slot] || held[slot]->size() != size || held[slot]->capacity() < size) {
                ++bad;
                held[slot].reset();
                continue;
            }
            bad += !inUse.claim(held[slot].get());
            values[slot] = uint8_t(t * 16 + n % 16);
            fill(*held[slot], values[slot]);

            // Pass a copy of this buffer on, keep the original.
            if (!out.buffer.load()) {
                zu::RefPtr<zu::MemBuffer> copy = held[slot];
                out.value.store(values[slot]);
                out.buffer.store(copy.get());
                copy.get()->add_ref();
            }
            // Take what the previous thread passed on: check it, then
            // drop it while that thread may drop its own.
            if (zu::MemBuffer* passed = in.buffer.load()) {
                const uint8_t value = in.value.load();
                bad += !filled(*passed, value);
                in.buffer.store(nullptr);
                passed->release();
            }
            ++n;
        }
        for (int slot = 0; slot < kHeld; ++slot) {
            if (held[slot]) {
                bad += !filled(*held[slot], values[slot]);
                bad += !inUse.release(held[slot].get());
            }
        }
        faults += bad;
        iterations += n;
    });
    for (Handover& h : handovers)
        if (zu::MemBuffer* passed = h.buffer.exchange(nullptr))
            passed->release();

    EXPECT_EQ(faults.load(), 0u) << "a buffer was handed out while another holder still had it";
    // Nothing is held any more: every live buffer is parked, at most 128.
    const uint64_t parked = zu::buffer_counters.memBuffersParked.load() - parkedBefore;
    EXPECT_LE(parked, 128u);
    EXPECT_EQ(zu::buffer_counters.memBuffers.load() - liveBefore, parked);
    zu::MemBuffer::release_cache();
    EXPECT_EQ(zu::buffer_counters.memBuffersParked.load(), 0u);
    EXPECT_EQ(zu::buffer_counters.memBuffers.load(), liveBefore - parkedBefore);
    EXPECT_EQ(zu::mem_buffer_pool.blocks_in_use(), liveBefore - parkedBefore);
    stress::report("MemBufferStress", iterations.load(), clock.elapsed());
}

} // namespace
