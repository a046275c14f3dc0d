/*
 * Exercises zu::BlockPool, which hands out fixed-size blocks carved from chunks of
 * blocks_per_chunk blocks and keeps given-back blocks on a free list. The tests check what the
 * constructor keeps of the name and block size, the order in which a fresh chunk and the free list
 * hand out blocks, reserve and release_all, concurrent allocate and release from eight threads,
 * the pool_new and pool_delete helpers, and a child process in which every chunk allocation fails.
 * Apart from the file-scope pool, each test builds its own pool, so its counts start at zero.
 */
#include "zu/BlockPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A static pool is constant-initialised: usable from any dynamic initialiser.
constinit zu::BlockPool s_static_pool(__FILE__, 24, 16);

// Block addresses are checked by byte offset, so tests turn the void* from allocate into char*
// before adding multiples of the block size.
char* as_bytes(void* p) { return static_cast<char*>(p); }

// Construction allocates nothing: no chunk exists until an allocate or reserve, and the name read
// back is __FILE__ as given.
TEST(BlockPool, StaticPoolIsNamedAfterItsFile)
{
    EXPECT_STREQ(s_static_pool.name(), "Projects/Core/tests/BlockPoolTest.cpp");
    EXPECT_EQ(s_static_pool.block_size(), 24u);
    EXPECT_EQ(s_static_pool.blocks_per_chunk(), 16u);
    EXPECT_EQ(s_static_pool.chunk_count(), 0u);
}

TEST(BlockPool, NamesAndSizes)
{
    struct Case {
        const char* name;
        uint32_t blockSize;
        const char* keptName;
        uint32_t keptBlockSize;
    };
    // Each case pairs the name and block size passed in with what the pool keeps. A name longer
    // than 59 characters loses characters from its front, a null name reads back as "", and the
    // block size rises to a multiple of 8 with 8 as the least: 12 becomes 16, 1 becomes 8, 40
    // stays 40.
    const Case cases[] = {
        {"Projects/Core/src/zu/MemBuffer.cpp", 40, "Projects/Core/src/zu/MemBuffer.cpp", 40},
        // 60 characters: the first one goes; 59 are kept whole.
        {"012345678901234567890123456789012345678901234567890123456789", 8,
         "12345678901234567890123456789012345678901234567890123456789", 8},
        {"01234567890123456789012345678901234567890123456789012345678", 8,
         "01234567890123456789012345678901234567890123456789012345678", 8},
        {"", 12, "", 16}, // a block keeps every block after it aligned
        {nullptr, 1, "", 8}, // and holds the 8-byte link of the free list
    };
    for (const Case& c : cases) {
        zu::BlockPool pool(c.name, c.blockSize, 4);
        EXPECT_STREQ(pool.name(), c.keptName);
        EXPECT_EQ(std::strlen(pool.name()), std::strlen(c.keptName));
        EXPECT_EQ(pool.block_size(), c.keptBlockSize) << c.blockSize;
    }
}

TEST(BlockPool, FirstChunkIsHandedOutInAddressOrder)
{
    constexpr uint32_t kBlocks = 8;
    zu::BlockPool pool("order", 24, kBlocks);
    char* first = as_bytes(pool.allocate());
    ASSERT_NE(first, nullptr);
    // The first block, and so every block 24 bytes after it, sits on an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(pool.chunk_count(), 1u);
    EXPECT_EQ(pool.blocks_in_use(), 1u);
    // A fresh chunk is handed out from its lowest address upward: the i-th allocation is first +
    // 24 * i.
    for (uint32_t i = 1; i < kBlocks; ++i) {
        EXPECT_EQ(as_bytes(pool.allocate()), first + i * 24) << i;
        EXPECT_EQ(pool.chunk_count(), 1u);
    }
    EXPECT_EQ(pool.blocks_in_use(), kBlocks);

    // The chunk is used up: the next block comes from a second chunk.
    char* next = as_bytes(pool.allocate());
    // The ninth block must lie outside the first chunk's 8 * 24 = 192 bytes, wherever the second
    // chunk was placed.
    EXPECT_TRUE(next < first || next >= first + kBlocks * 24);
    EXPECT_EQ(pool.chunk_count(), 2u);
    EXPECT_EQ(pool.blocks_in_use(), kBlocks + 1);
    // The second chunk is handed out in address order as well.
    EXPECT_EQ(as_bytes(pool.allocate()), next + 24);
}

TEST(BlockPool, BlocksComeBackLastInFirstOut)
{
    zu::BlockPool pool("lifo", 16, 8);
    void* a = pool.allocate();
    void* b = pool.allocate();
    void* c = pool.allocate();
    // After releasing a and then c, the free list reads c, a, so allocate returns c, then a, and
    // only then the unused fourth block at offset 3 * 16 = 48.
    pool.release(a);
    pool.release(c);
    EXPECT_EQ(pool.blocks_in_use(), 1u);
    EXPECT_EQ(pool.allocate(), c);
    EXPECT_EQ(pool.allocate(), a);
    EXPECT_EQ(as_bytes(pool.allocate()), as_bytes(a) + 3 * 16);
    pool.release(nullptr); // ignored
    // b, c, a and the fourth block are in use; the null release changed no count.
    EXPECT_EQ(pool.blocks_in_use(), 4u);
    (void)b;
}

TEST(BlockPool, ReserveAddsFreeChunks)
{
    constexpr uint32_t kBlocks = 4;
    zu::BlockPool pool("reserve", 32, kBlocks);
    // reserve(0) adds nothing, and reserve(n) adds n whole chunks whose blocks all count as free.
    pool.reserve(0);
    EXPECT_EQ(pool.chunk_count(), 0u);

    pool.reserve(2);
    EXPECT_EQ(pool.chunk_count(), 2u);
    EXPECT_EQ(pool.blocks_in_use(), 0u);

    // The chunk reserved last is handed out first, each in address order;
    // no chunk is added for the 2 x 4 blocks.
    std::vector<char*> blocks;
    for (uint32_t i = 0; i < 2 * kBlocks; ++i)
        blocks.push_back(as_bytes(pool.allocate()));
    EXPECT_EQ(pool.chunk_count(), 2u);
    EXPECT_EQ(pool.blocks_in_use(), 2 * kBlocks);
    for (uint32_t i = 1; i < kBlocks; ++i) {
        EXPECT_EQ(blocks[i], blocks[0] + i * 32);
        EXPECT_EQ(blocks[kBlocks + i], blocks[kBlocks] + i * 32);
    }
    EXPECT_NE(blocks[0], blocks[kBlocks]);
    // The ninth allocation finds both reserved chunks used up and grows a third.
    pool.allocate();
    EXPECT_EQ(pool.chunk_count(), 3u);
}

TEST(BlockPool, ReleaseAllEmptiesThePool)
{
    zu::BlockPool pool("all", 16, 4);
    pool.reserve(3);
    void* a = pool.allocate();
    pool.release(a);
    // release_all drops every chunk, taking both chunk_count and blocks_in_use back to zero.
    pool.release_all();
    EXPECT_EQ(pool.chunk_count(), 0u);
    EXPECT_EQ(pool.blocks_in_use(), 0u);

    // The next allocate grows a new chunk and starts over.
    void* b = pool.allocate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool.chunk_count(), 1u);
    EXPECT_EQ(pool.blocks_in_use(), 1u);
    // The new chunk again starts at its lowest address.
    EXPECT_EQ(as_bytes(pool.allocate()), as_bytes(b) + 16);
    pool.release_all();
    pool.release_all(); // twice is harmless
    EXPECT_EQ(pool.chunk_count(), 0u);
}

// Threads allocate and give back at once; afterwards every block of every
// chunk is on the free list exactly once.
TEST(BlockPool, ManyThreadsAllocateAndRelease)
{
    constexpr uint32_t kBlocks = 32;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    constexpr int kHeld = 12;
    zu::BlockPool pool("threads", 32, kBlocks);
    std::atomic<int> faults{0};
    std::atomic<bool> go{false};

    // Each thread visits its kHeld slots in turn (slot = round % 12), so a block stays held for
    // twelve rounds while other threads allocate and release, then is checked and given back.
    auto work = [&](int id) {
        // Threads spin until all are created, so their calls overlap from the start.
        while (!go.load())
            std::this_thread::yield();
        void* held[kHeld] = {};
        for (int round = 0; round < kRounds; ++round) {
            int slot = round % kHeld;
            if (held[slot]) {
                // Nobody else wrote into the block while this thread held it.
                uint64_t words[4];
                // All four 64-bit words of the 32-byte block must still carry this thread's mark
                // for this slot; another value means a second thread was given the same block.
                std::memcpy(words, held[slot], sizeof(words));
                for (uint64_t w : words)
                    faults += w != uint64_t(id) * 1000003u + uint64_t(slot);
                pool.release(held[slot]);
            }
            void* block = pool.allocate();
            // A null block counts as a fault and ends this thread's rounds; the blocks it holds
            // are still released below.
            if (!block) {
                ++faults;
                break;
            }
            uint64_t words[4];
            for (uint64_t& w : words)
                w = uint64_t(id) * 1000003u + uint64_t(slot);
            std::memcpy(block, words, sizeof(words));
            held[slot] = block;
        }
        // Slots never filled are null, which release ignores.
        for (void* block : held)
            pool.release(block);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(work, i);
    go = true;
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(pool.blocks_in_use(), 0u);
    const uint32_t chunks = pool.chunk_count();
    EXPECT_GE(chunks, 1u);

    std::set<void*> seen;
    // With nothing in use, exactly chunks * kBlocks allocations must give distinct non-null blocks
    // with no new chunk; a block on the free list twice, or one lost from it, would show as a
    // duplicate or as growth.
    for (uint32_t i = 0; i < chunks * kBlocks; ++i)
        EXPECT_TRUE(seen.insert(pool.allocate()).second);
    EXPECT_EQ(seen.count(nullptr), 0u);
    EXPECT_EQ(pool.chunk_count(), chunks);
    // One more allocation then needs a new chunk, so the free list was used up exactly.
    pool.allocate();
    EXPECT_EQ(pool.chunk_count(), chunks + 1);
}

struct Pooled {
    // live counts Pooled objects constructed and not yet destroyed; the throwing constructor
    // leaves it unchanged, so live reaching 0 after pool_delete also shows no destructor ran for
    // the failed pool_new.
    static inline int live = 0;
    explicit Pooled(int v, bool fail = false) : value(v)
    {
        if (fail)
            throw std::runtime_error("constructor failed");
        ++live;
    }
    ~Pooled() { --live; }
    int value;
    double other = 0.0;
};

TEST(BlockPool, ConstructAndDestroyInPlace)
{
    // A function-local static pool whose blocks are exactly sizeof(Pooled) bytes.
    static zu::BlockPool pool(__FILE__, sizeof(Pooled), 256);
    Pooled* p = zu::pool_new<Pooled>(pool, 7);
    EXPECT_EQ(p->value, 7);
    EXPECT_EQ(Pooled::live, 1);
    EXPECT_EQ(pool.blocks_in_use(), 1u);
    // The constructor's exception passes through pool_new and its block goes back to the pool:
    // blocks_in_use stays 1.
    EXPECT_THROW(zu::pool_new<Pooled>(pool, 8, true), std::runtime_error);
    EXPECT_EQ(pool.blocks_in_use(), 1u);
    zu::pool_delete(pool, p);
    EXPECT_EQ(Pooled::live, 0);
    EXPECT_EQ(pool.blocks_in_use(), 0u);
    // pool_delete with a null pointer releases nothing.
    zu::pool_delete<Pooled>(pool, nullptr);
    EXPECT_EQ(pool.blocks_in_use(), 0u);
}

// A chunk that cannot be allocated is reported like any failed allocation
// (in a fresh process, whose out-of-memory state is still clear).
TEST(BlockPoolDeathTest, FailedChunkLeavesThePoolAsItWas)
{
    // The threadsafe style runs the death test in a fresh run of the test binary rather than a
    // plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        // 2^31 blocks of 2^31 bytes: 2^62 + 7 + 9 bytes for the chunk.
        zu::BlockPool pool("huge", 0x80000000u, 0x80000000u);
        // A chunk that cannot be allocated makes allocate return nullptr and leaves both counts at
        // zero.
        bool ok = pool.allocate() == nullptr && pool.chunk_count() == 0 && pool.blocks_in_use() == 0;
        // reserve gives no result to check: the failed chunk simply adds none.
        pool.reserve(1);
        ok = ok && pool.chunk_count() == 0 && pool.blocks_in_use() == 0;
        try {
            // pool_new turns the failed allocation into std::bad_alloc; returning at all fails the
            // test.
            zu::pool_new<Pooled>(pool, 1);
            ok = false;
        } catch (const std::bad_alloc&) {
        }
        // std::_Exit flushes no stdio stream, so stderr is flushed first for the logged lines to
        // reach the parent.
        std::fflush(stderr);
        std::_Exit(ok ? 0 : 1);
    };
    // Each of the three failed chunk allocations logs a line: the first begins with Out of memory,
    // the later two with More out of memory, all for the same byte count.
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                "Out of memory in zu_malloc for 4611686018427387920 bytes\\."
                "(.|\n)*More out of memory in zu_malloc for 4611686018427387920 bytes\\."
                "(.|\n)*More out of memory in zu_malloc for 4611686018427387920 bytes\\.");
}

} // namespace
