#include "zu/Buffer.h"

#include "zu/Memory.h"

#include <new>

namespace zu {

constinit BufferCounters buffer_counters;

RefPtr<SharedBuffer> SharedBuffer::create(uint64_t size)
{
    // The bytes start right after the header, which keeps them 16-byte aligned.
    static_assert(sizeof(SharedBuffer) % 16 == 0);
    const uint64_t header = sizeof(SharedBuffer);
    void* block = size <= SIZE_MAX - header ? zu_malloc(size_t(header + size)) : nullptr;
    if (!block) {
        if (size > SIZE_MAX - header)
            report_out_of_memory("zu_malloc", -1);
        report_out_of_memory("SharedBuffer", static_cast<long long>(size));
        return {};
    }
    auto* buffer = new (block) SharedBuffer(static_cast<uint8_t*>(block) + header, size);
    buffer_counters.sharedBuffers.fetch_add(1, std::memory_order_relaxed);
    buffer_counters.sharedBufferBytes.fetch_add(header + size, std::memory_order_relaxed);
    return RefPtr<SharedBuffer>(buffer);
}

void SharedBuffer::destroy()
{
    const uint64_t bytes = sizeof(SharedBuffer) + size_;
    this->~SharedBuffer();
    zu_free(this);
    buffer_counters.sharedBuffers.fetch_sub(1, std::memory_order_relaxed);
    buffer_counters.sharedBufferBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

RefPtr<IBuffer> EmptyBuffer::instance()
{
    // Made at first use and never destroyed, so that a holder may release it
    // at any point of the exit, after the objects made on first use are gone.
    alignas(EmptyBuffer) static unsigned char storage[sizeof(EmptyBuffer)];
    static EmptyBuffer* const empty = new (storage) EmptyBuffer;
    return RefPtr<IBuffer>(empty);
}

} // namespace zu
