/*
 * Hands out pooled MemBuffer objects and recycles them. create takes a parked buffer from
 * mem_buffer_cache, or else builds a new one in a block from mem_buffer_pool. destroy parks a
 * released buffer together with its storage, and frees it through free_object when parking fails.
 * grow is the only place the storage changes size, and it keeps buffer_counters' byte total and
 * peak in step. release_cache drains the cache through free_object as well.
 */
#include "zu/MemBuffer.h"

#include "zu/BlockPool.h"
#include "zu/Memory.h"
#include "zu_private/Statics.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>

namespace zu {

// Storage comes from malloc/realloc, which align to 16 bytes here.
static_assert(alignof(std::max_align_t) >= 16);

RefPtr<MemBuffer> MemBuffer::create(uint64_t size)
{
    if (MemBuffer* parked = mem_buffer_cache.take()) {
        buffer_counters.memBuffersParked.fetch_sub(1, std::memory_order_relaxed);
        RefPtr<MemBuffer> buffer(parked);
        // A parked buffer keeps its old storage and grows only when too small, so a small request
        // may be handed a large block.
        if (parked->capacity_ < size && !parked->grow(size))
            return {}; // the buffer goes back to the cache
        parked->size_ = size;
        return buffer;
    }

    void* block = mem_buffer_pool.allocate();
    if (!block)
        return {};
    auto* fresh = new (block) MemBuffer();
    raise_peak(buffer_counters.memBuffersPeak,
               buffer_counters.memBuffers.fetch_add(1, std::memory_order_relaxed) + 1);
    // The reference is taken before grow, so a failed grow drops the new buffer through destroy
    // like any other release.
    RefPtr<MemBuffer> buffer(fresh);
    if (!fresh->grow(std::max<uint64_t>(size, 1024)))
        return {};
    fresh->size_ = size;
    return buffer;
}

bool MemBuffer::grow(uint64_t capacity)
{
    uint8_t* storage = nullptr;
    if (capacity != 0) {
        if (capacity > SIZE_MAX) {
            report_out_of_memory("zu_realloc", -1);
            size_ = 0;
            return false;
        }
        storage = static_cast<uint8_t*>(zu_realloc(data_, size_t(capacity)));
        if (!storage) {
            size_ = 0;
            return false;
        }
    } else {
        zu_free(data_);
    }
    // On a shrink, capacity - capacity_ wraps in unsigned arithmetic, so the add lowers the total:
    // going from 4096 to 1024 adds the wrapped value of -3072.
    const uint64_t bytes =
        buffer_counters.memBufferBytes.fetch_add(capacity - capacity_, std::memory_order_relaxed) + capacity -
        capacity_;
    raise_peak(buffer_counters.memBufferBytesPeak, bytes);
    data_ = storage;
    capacity_ = capacity;
    size_ = std::min(size_, capacity_);
    return true;
}

void MemBuffer::set_size(uint64_t size) noexcept
{
    assert(size <= capacity_);
    size_ = size;
}

void MemBuffer::destroy()
{
    size_ = 0;
    // The count is raised before park because another thread may take the parked buffer and lower
    // the count at once.
    buffer_counters.memBuffersParked.fetch_add(1, std::memory_order_relaxed);
    if (mem_buffer_cache.park(this))
        return;
    buffer_counters.memBuffersParked.fetch_sub(1, std::memory_order_relaxed);
    free_object();
}

void MemBuffer::free_object()
{
    zu_free(data_);
    buffer_counters.memBufferBytes.fetch_sub(capacity_, std::memory_order_relaxed);
    buffer_counters.memBuffers.fetch_sub(1, std::memory_order_relaxed);
    this->~MemBuffer();
    mem_buffer_pool.release(this);
}

void MemBuffer::release_cache()
{
    while (MemBuffer* buffer = mem_buffer_cache.take()) {
        buffer_counters.memBuffersParked.fetch_sub(1, std::memory_order_relaxed);
        buffer->free_object();
    }
}

} // namespace zu
