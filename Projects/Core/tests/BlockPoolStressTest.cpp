// A block pool raced from many threads at once: blocks allocated and given
// back in tight loops, so that a block is freed and handed out again while
// other threads are in the middle of a pop (the ABA window that the busy
// head closes), chunks added while the free list changes (small chunks grow
// often, reserve pushes whole chains), and release_all from another thread
// once the pool is idle. Each block is filled with its holder's mark
// and checked before it goes back: a block handed to two threads, or a link
// written into a block in use, breaks the mark.
#include "RaceSupport.h"
#include "StressSupport.h"
#include "TaskTestSupport.h"
#include "zu/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBlockWords = 4;
constexpr uint32_t kBlocksPerChunk = 4;
constexpr int kHeld = 6;            // blocks a thread holds at once
constexpr int kStepsPerRound = 4000;

uint64_t mark_of(int thread, uint64_t step) { return (uint64_t(thread + 1) << 48) ^ step; }

void fill(void* block, uint64_t mark)
{
    uint64_t words[kBlockWords];
    std::fill(std::begin(words), std::end(words), mark);
    std::memcpy(block, words, sizeof words);
}

bool holds(const void* block, uint64_t mark)
{
    uint64_t words[kBlockWords];
    std::memcpy(words, block, sizeof words);
    return std::all_of(std::begin(words), std::end(words), [&](uint64_t w) { return w == mark; });
}

TEST(BlockPoolStress, AllocateReleaseGrowAndReleaseAllFromManyThreads)
{
    tasktest::Deadline deadline(std::chrono::seconds(int(stress::seconds()) + 120), "BlockPoolStress");
    zu::BlockPool pool("stress", kBlockWords * 8, kBlocksPerChunk);
    const int threads = stress::racer_count();
    std::atomic<uint64_t> faults{0};
    uint64_t steps = 0;
    uint64_t rounds = 0;
    stress::Clock clock;

    do {
        // Allocate, mark, check and give back; now and then add a chunk of
        // free blocks while the others pop and push.
        stress::race(threads, [&](int t) {
            void* held[kHeld] = {};
            uint64_t marks[kHeld] = {};
            uint64_t bad = 0;
            for (uint64_t step = 0; step < kStepsPerRound; ++step) {
                const int slot = int(step % kHeld);
                if (held[slot]) {
                    bad += !holds(held[slot], marks[slot]);
                    pool.release(held[slot]);
                }
                if (step % 997 == uint64_t(t))
                    pool.reserve(1);
                void* block = pool.allocate();
                if (!block) {
                    ++bad;
                    held[slot] = nullptr;
                    continue;
                }
                marks[slot] = mark_of(t, step);
                fill(block, marks[slot]);
                held[slot] = block;
            }
            for (int slot = 0; slot < kHeld; ++slot) {
                if (held[slot]) {
                    bad += !holds(held[slot], marks[slot]);
                    pool.release(held[slot]);
                }
            }
            faults += bad;
        });
        steps += uint64_t(threads) * kStepsPerRound;
        ++rounds;

        // Idle again: every block of every chunk is free exactly once.
        const uint32_t chunks = pool.chunk_count();
        ASSERT_EQ(pool.blocks_in_use(), 0u);
        std::set<void*> blocks;
        for (uint32_t i = 0; i < chunks * kBlocksPerChunk; ++i)
            blocks.insert(pool.allocate());
        ASSERT_EQ(blocks.size(), size_t(chunks) * kBlocksPerChunk) << "a block was on the free list twice";
        ASSERT_EQ(blocks.count(nullptr), 0u);
        ASSERT_EQ(pool.chunk_count(), chunks) << "a block was lost from the free list";
        for (void* block : blocks)
            pool.release(block);

        // Another thread empties the idle pool (release_all is meant for
        // unload: nothing else may use the pool meanwhile, not even a second
        // release_all); the next allocation starts a new chunk.
        std::thread([&] { pool.release_all(); }).join();
        ASSERT_EQ(pool.chunk_count(), 0u);
        void* first = pool.allocate();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(pool.chunk_count(), 1u);
        pool.release(first);
        pool.release_all();
    } while (clock.running() && faults.load() == 0);

    EXPECT_EQ(faults.load(), 0u) << "a block held by one thread was changed by another";
    stress::report("BlockPoolStress (" + std::to_string(rounds) + " rounds)", steps, clock.elapsed());
}

} // namespace
