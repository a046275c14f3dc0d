// The readers' chunk cache raced from many threads: chunks taken and given
// back in tight loops, more of them in use at once than the cache keeps (so
// that parks find it full and takes find it empty), and chunks handed from
// the thread that took them to another one that gives them back. A chunk
// handed to two threads at once, or one that comes out of the cache
// unemptied, is a fault; afterwards the counts add up.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/ChunkCache.h"
#include "zu/Reader.h"
#include "zu_private/Statics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

void stamp(zu::ReadChunk* chunk, uint64_t mark)
{
    chunk->end = 16;
    chunk->position = mark & 15;
    std::memcpy(chunk->bytes(), &mark, sizeof mark);
}

bool stamped(zu::ReadChunk* chunk, uint64_t mark)
{
    uint64_t seen;
    std::memcpy(&seen, chunk->bytes(), sizeof seen);
    return seen == mark && chunk->end == 16 && chunk->position == (mark & 15) &&
           chunk->capacity == zu::ReaderWithBuffer::CHUNK_SIZE;
}

TEST(ChunkCacheStress, TakeAndGiveBackFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "ChunkCacheStress");
    const int threads = stress::racer_count();
    const uint64_t aliveBefore = zu::chunk_counters.alive.load();
    const uint64_t cachedBefore = zu::chunk_counters.cached.load();
    stress::ExclusiveUse inUse(size_t(threads) * 3);
    // One chunk in passing per thread: taken by one thread, given back by
    // the next one.
    std::vector<std::atomic<zu::ReadChunk*>> passing(static_cast<size_t>(threads));
    std::atomic<uint64_t> faults{0};
    std::atomic<uint64_t> iterations{0};
    stress::Clock clock;

    auto take = [&](uint64_t mark, uint64_t& bad) {
        zu::ReadChunk* chunk = zu::chunk_cache.acquire();
        bad += !inUse.claim(chunk);
        bad += chunk->position != 0 || chunk->end != 0;
        stamp(chunk, mark);
        return chunk;
    };
    auto give_back = [&](zu::ReadChunk* chunk, uint64_t mark, uint64_t& bad) {
        bad += !stamped(chunk, mark);
        bad += !inUse.release(chunk);
        zu::chunk_cache.give_back(chunk);
    };

    stress::race(threads, [&](int t) {
        uint64_t bad = 0;
        uint64_t n = 0;
        while (clock.running()) {
            const uint64_t a = (uint64_t(t) << 40) | (n << 1);
            const uint64_t b = a | 1;
            zu::ReadChunk* first = take(a, bad);
            zu::ReadChunk* second = take(b, bad);
            give_back(first, a, bad);
            // Hand the second one on; give back what the previous thread
            // handed on (its mark is in its bytes).
            zu::ReadChunk* handed = passing[size_t(t)].exchange(second);
            zu::ReadChunk* mine = passing[size_t((t + threads - 1) % threads)].exchange(nullptr);
            for (zu::ReadChunk* chunk : {handed, mine}) {
                if (!chunk)
                    continue;
                uint64_t mark;
                std::memcpy(&mark, chunk->bytes(), sizeof mark);
                give_back(chunk, mark, bad);
            }
            ++n;
        }
        faults += bad;
        iterations += n;
    });
    for (std::atomic<zu::ReadChunk*>& slot : passing) {
        if (zu::ReadChunk* chunk = slot.exchange(nullptr)) {
            uint64_t bad = 0, mark;
            std::memcpy(&mark, chunk->bytes(), sizeof mark);
            give_back(chunk, mark, bad);
            faults += bad;
        }
    }

    EXPECT_EQ(faults.load(), 0u) << "a chunk was handed to two threads, or out of the cache unemptied";
    // Every chunk is back: the cache keeps at most 16, and they are all the
    // chunks still alive.
    const uint64_t cached = zu::chunk_counters.cached.load() - cachedBefore;
    EXPECT_LE(cached, 16u);
    EXPECT_EQ(zu::chunk_counters.alive.load() - aliveBefore, cached);
    std::vector<zu::ReadChunk*> drained;
    for (uint64_t i = 0; i < cached; ++i)
        drained.push_back(zu::chunk_cache.acquire());
    EXPECT_EQ(zu::chunk_counters.alive.load() - aliveBefore, cached) << "the cache held fewer chunks than it counted";
    std::sort(drained.begin(), drained.end());
    EXPECT_EQ(std::adjacent_find(drained.begin(), drained.end()), drained.end()) << "a chunk was cached twice";
    for (zu::ReadChunk* chunk : drained)
        zu::chunk_cache.give_back(chunk);
    stress::report("ChunkCacheStress", iterations.load(), clock.elapsed());
}

} // namespace
