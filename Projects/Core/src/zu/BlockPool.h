// zu::BlockPool: a lock-free stack of fixed-size blocks carved out of larger
// chunks, for small objects that are created and destroyed often. A pooled
// class takes its blocks from one static pool:
//
//     constinit zu::BlockPool pool("MemBuffer", sizeof(MemBuffer), 256);
//     MemBuffer* b = zu::pool_new<MemBuffer>(pool, ...);
//     zu::pool_delete(pool, b);
//
// The constructor is constexpr, so a static pool is ready before any dynamic
// initialiser runs; its destructor frees every chunk (release_all). The
// library's own pools are defined in zu_private/Statics.cpp, which orders
// their tear-down after that of every object holding their blocks.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

namespace zu {

class BlockPool {
public:
    // Blocks are aligned to 8 bytes.
    static constexpr uint32_t kAlignmentMask = 7;
    // A longer source path keeps its last 59 characters.
    static constexpr size_t kMaxNameLength = 59;

    // The block size is rounded up to a multiple of 8 (a free block holds an
    // 8-byte link, and every block stays aligned); at least one block per chunk.
    constexpr BlockPool(const char* name, uint32_t blockSize, uint32_t blocksPerChunk) noexcept
        : m_alignmentMask(kAlignmentMask),
          m_blockSize(((blockSize < 8 ? 8 : blockSize) + kAlignmentMask) & ~kAlignmentMask),
          m_blocksPerChunk(blocksPerChunk ? blocksPerChunk : 1),
          m_chunkCount(0),
          m_chunks(nullptr),
          m_free(nullptr),
          m_blocksInUse(0),
          m_name{}
    {
        size_t len = name ? std::char_traits<char>::length(name) : 0;
        size_t skip = len > kMaxNameLength ? len - kMaxNameLength : 0;
        for (size_t i = skip; i < len; ++i)
            m_name[i - skip] = name[i];
    }

    ~BlockPool() { release_all(); }

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // One block of block_size() uninitialised bytes; null when a new chunk
    // cannot be allocated (the failure is reported).
    void* allocate();

    // Gives a block of this pool back; null is ignored.
    void release(void* block);

    // Adds one chunk; its first block is returned in use, the others go onto
    // the free list so that they are handed out in ascending address order.
    void* grow();

    // Adds n chunks whose blocks are all free.
    void reserve(uint64_t chunks);

    // Frees every chunk. Meant for unload: no block may be in use, and no
    // other thread may use the pool meanwhile.
    void release_all();

    // Around fork: the forking thread takes the free list, waiting out a pop
    // in progress, so that no thread leaves it busy in the copy; other
    // threads wait until end_fork_hold(head) gives it back, in the parent
    // and in the child alike.
    void* begin_fork_hold() noexcept;
    void end_fork_hold(void* head) noexcept;

    const char* name() const { return m_name; }
    uint32_t block_size() const { return m_blockSize; }
    uint32_t blocks_per_chunk() const { return m_blocksPerChunk; }
    // Statistics only: they gate nothing.
    uint32_t chunk_count() const { return m_chunkCount.load(std::memory_order_relaxed); }
    uint32_t blocks_in_use() const { return m_blocksInUse.load(std::memory_order_relaxed); }

private:
    uint32_t m_alignmentMask;
    uint32_t m_blockSize;
    uint32_t m_blocksPerChunk;
    std::atomic<uint32_t> m_chunkCount;
    std::atomic<void*> m_chunks; // stack of chunks, linked through their first 8 bytes
    std::atomic<void*> m_free;   // stack of free blocks; all ones while a pop runs
    std::atomic<uint32_t> m_blocksInUse;
    char m_name[kMaxNameLength + 1];
};

// Allocates a block of pool and constructs a T in it. Throws std::bad_alloc
// when the pool has no memory; a throwing constructor gives the block back.
template <class T, class... Args>
T* pool_new(BlockPool& pool, Args&&... args)
{
    static_assert(alignof(T) <= BlockPool::kAlignmentMask + 1, "pooled blocks are aligned to 8 bytes");
    assert(sizeof(T) <= pool.block_size());
    void* block = pool.allocate();
    if (!block)
        throw std::bad_alloc();
    try {
        return ::new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        pool.release(block);
        throw;
    }
}

// Destroys an object of pool_new (of exactly type T) and gives its block back.
template <class T>
void pool_delete(BlockPool& pool, T* object) noexcept
{
    if (!object)
        return;
    object->~T();
    pool.release(object);
}

} // namespace zu
