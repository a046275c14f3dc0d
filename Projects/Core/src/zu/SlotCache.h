// zu::SlotCache: a bounded lock-free cache of objects kept for reuse (buffers
// with their storage, read chunks, decompression contexts). Two lock-free
// stacks share N slots: one lists the parked objects, the other the free
// slots. A head is one 64-bit word: the index of the top slot in the low 16
// bits (N when the stack is empty) and a counter in the high 48 bits that
// every pop raises, so that a pop never succeeds on a head that was popped
// and pushed back underneath it. The counter is that wide because a pop that
// stalls between reading the head and swapping it (its thread preempted)
// may see other threads pop many times meanwhile: 16 bits come round again
// after 65,536 pops, a few milliseconds of busy threads, and the stalled pop
// would then install a link that is no longer the top slot's.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace zu {

template <class T, uint32_t N>
class SlotCache {
    static_assert(N > 0 && N < 0xFFFF);

public:
    // Every slot starts on the free stack, as if pushed in index order: slot
    // N - 1 on top. Constant, so that a static cache is ready before any
    // dynamic initialiser runs.
    constexpr SlotCache() noexcept : SlotCache(std::make_integer_sequence<uint32_t, N>()) {}

    SlotCache(const SlotCache&) = delete;
    SlotCache& operator=(const SlotCache&) = delete;

    // Parks an object; false when every slot is taken.
    bool park(T* item) noexcept
    {
        const uint32_t slot = pop(freeSlots_);
        if (slot == N)
            return false;
        slots_[slot].item = item;
        push(parked_, slot);
        return true;
    }

    // The most recently parked object, or null.
    T* take() noexcept
    {
        const uint32_t slot = pop(parked_);
        if (slot == N)
            return nullptr;
        T* item = slots_[slot].item;
        push(freeSlots_, slot);
        return item;
    }

private:
    struct Slot {
        std::atomic<uint16_t> link{N};
        T* item = nullptr;
    };

    template <uint32_t... I>
    constexpr explicit SlotCache(std::integer_sequence<uint32_t, I...>) noexcept
        : slots_{Slot{uint16_t(I == 0 ? N : I - 1), nullptr}...}, freeSlots_{N - 1}
    {
    }

    static constexpr uint64_t kIndexMask = 0xFFFF;

    void push(std::atomic<uint64_t>& head, uint32_t slot) noexcept
    {
        uint64_t seen = head.load(std::memory_order_relaxed);
        do {
            slots_[slot].link.store(uint16_t(seen & kIndexMask), std::memory_order_relaxed);
        } while (!head.compare_exchange_weak(seen, (seen & ~kIndexMask) | slot, std::memory_order_release,
                                             std::memory_order_relaxed));
    }

    uint32_t pop(std::atomic<uint64_t>& head) noexcept
    {
        uint64_t seen = head.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t top = uint32_t(seen & kIndexMask);
            if (top == N)
                return N;
            const uint64_t next = slots_[top].link.load(std::memory_order_relaxed);
            const uint64_t counted = (seen & ~kIndexMask) + (kIndexMask + 1);
            if (head.compare_exchange_weak(seen, counted | next, std::memory_order_acquire,
                                           std::memory_order_acquire))
                return top;
        }
    }

    alignas(64) Slot slots_[N];
    alignas(64) std::atomic<uint64_t> parked_{N};
    std::atomic<uint64_t> freeSlots_{N};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

} // namespace zu
