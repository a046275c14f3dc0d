// zu::MemBuffer: a heap buffer whose objects come from a block pool and are
// recycled, storage and all, through a small lock-free cache.
#pragma once

#include "zu/Buffer.h"
#include "zu/SlotCache.h"

#include <cstdint>

namespace zu {

class MemBuffer final : public RefCountedImpl<IBuffer> {
public:
    // A buffer of size bytes (contents undefined): a parked buffer when the
    // cache holds one, else a new one with at least 1024 bytes of storage.
    // Empty when no object or storage could be had.
    static RefPtr<MemBuffer> create(uint64_t size);

    // Frees every parked buffer; run once at unload. Buffers still referenced
    // are not touched.
    static void release_cache();

    const uint8_t* data() const override { return data_; }
    uint64_t size() const override { return size_; }
    uint8_t* bytes() noexcept { return data_; }
    uint64_t capacity() const noexcept { return capacity_; }

    // Reallocates the storage to exactly capacity bytes. On failure (reported
    // as out of memory) the old storage and capacity stay, the size becomes 0
    // and the result is false.
    bool grow(uint64_t capacity);

    // size must not exceed the capacity.
    void set_size(uint64_t size) noexcept;

private:
    MemBuffer() = default;
    ~MemBuffer() override = default;
    void destroy() override;
    void free_object();

    uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
};

// Released buffers are parked here with their storage, up to 128 of them, and
// handed out again by the next create whatever size it asks. Its tear-down
// frees the parked buffers (release_cache).
class MemBufferCache : public SlotCache<MemBuffer, 128> {
public:
    constexpr MemBufferCache() noexcept = default;
    ~MemBufferCache() { MemBuffer::release_cache(); }
};

} // namespace zu
