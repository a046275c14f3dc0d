#include "zu/MemBuffer.h"

#include "zu/BlockPool.h"
#include "zu/Memory.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <new>

namespace zu {

// Released buffers are parked here with their storage, up to 128 of them, and
// handed out again by the next create whatever size it asks. Two lock-free
// stacks share the slots: one lists the parked buffers, the other the free
// slots. A head is one 32-bit word: the index of the top slot in the low 16
// bits (SLOTS when the stack is empty) and a counter in the high 16 bits that
// every pop raises, so that a pop never succeeds on a head that was popped
// and pushed back underneath it.
class MemBufferCache {
public:
    static constexpr uint32_t SLOTS = 128;

    MemBufferCache() noexcept
    {
        for (uint32_t i = 0; i < SLOTS; ++i)
            push(freeSlots_, i); // slot 127 ends on top
    }
    ~MemBufferCache() { MemBuffer::release_cache(); }

    MemBufferCache(const MemBufferCache&) = delete;
    MemBufferCache& operator=(const MemBufferCache&) = delete;

    // Parks a buffer; false when every slot is taken.
    bool park(MemBuffer* buffer) noexcept
    {
        const uint32_t slot = pop(freeSlots_);
        if (slot == SLOTS)
            return false;
        slots_[slot].buffer = buffer;
        push(parked_, slot);
        return true;
    }

    // The most recently parked buffer, or null.
    MemBuffer* take() noexcept
    {
        const uint32_t slot = pop(parked_);
        if (slot == SLOTS)
            return nullptr;
        MemBuffer* buffer = slots_[slot].buffer;
        push(freeSlots_, slot);
        return buffer;
    }

private:
    struct Slot {
        std::atomic<uint16_t> link{SLOTS};
        MemBuffer* buffer = nullptr;
    };

    void push(std::atomic<uint32_t>& head, uint32_t slot) noexcept
    {
        uint32_t seen = head.load(std::memory_order_relaxed);
        do {
            slots_[slot].link.store(uint16_t(seen & 0xFFFF), std::memory_order_relaxed);
        } while (!head.compare_exchange_weak(seen, (seen & 0xFFFF0000u) | slot, std::memory_order_release,
                                             std::memory_order_relaxed));
    }

    uint32_t pop(std::atomic<uint32_t>& head) noexcept
    {
        uint32_t seen = head.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t top = seen & 0xFFFF;
            if (top == SLOTS)
                return SLOTS;
            const uint32_t next = slots_[top].link.load(std::memory_order_relaxed);
            const uint32_t counter = (seen >> 16) + 1;
            if (head.compare_exchange_weak(seen, (counter << 16) | next, std::memory_order_acquire,
                                           std::memory_order_acquire))
                return top;
        }
    }

    alignas(64) Slot slots_[SLOTS];
    alignas(64) std::atomic<uint32_t> parked_{SLOTS};
    std::atomic<uint32_t> freeSlots_{SLOTS};
};

namespace {

// The pool is ready before any dynamic initialiser runs and is torn down
// after the cache, which is emptied before the pool frees its chunks.
constinit BlockPool pool(__FILE__, sizeof(MemBuffer), 256);
MemBufferCache cache;

} // namespace

// Storage comes from malloc/realloc, which align to 16 bytes here.
static_assert(alignof(std::max_align_t) >= 16);

RefPtr<MemBuffer> MemBuffer::create(uint64_t size)
{
    if (MemBuffer* parked = cache.take()) {
        buffer_counters.memBuffersParked.fetch_sub(1, std::memory_order_relaxed);
        RefPtr<MemBuffer> buffer(parked);
        if (parked->capacity_ < size && !parked->grow(size))
            return {}; // the buffer goes back to the cache
        parked->size_ = size;
        return buffer;
    }

    void* block = pool.allocate();
    if (!block)
        return {};
    auto* fresh = new (block) MemBuffer();
    raise_peak(buffer_counters.memBuffersPeak,
               buffer_counters.memBuffers.fetch_add(1, std::memory_order_relaxed) + 1);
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
    buffer_counters.memBuffersParked.fetch_add(1, std::memory_order_relaxed);
    if (cache.park(this))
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
    pool.release(this);
}

void MemBuffer::release_cache()
{
    while (MemBuffer* buffer = cache.take()) {
        buffer_counters.memBuffersParked.fetch_sub(1, std::memory_order_relaxed);
        buffer->free_object();
    }
}

} // namespace zu
