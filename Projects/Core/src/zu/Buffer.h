// zu::IBuffer: a reference-counted, read-mostly block of bytes. Whole-file
// reads hand their bytes out as buffers held through zu::RefPtr; the last
// release runs the buffer's own destroy operation, which recycles, pools or
// frees the object.
#pragma once

#include "zu/Shared.h"

#include <atomic>
#include <cstdint>

namespace zu {

class IBuffer : public RefCounted {
public:
    // First byte; may be null when the size is 0.
    virtual const uint8_t* data() const = 0;
    virtual uint64_t size() const = 0;
    virtual ~IBuffer() = default;

protected:
    // Called by release when the count drops from 1 to 0.
    virtual void destroy() { delete this; }
};

// Process-wide diagnostics, never reset.
struct BufferCounters {
    std::atomic<uint64_t> memBuffers{0};         // live MemBuffer objects
    std::atomic<uint64_t> memBuffersPeak{0};
    std::atomic<uint64_t> memBufferBytes{0};     // MemBuffer capacity in bytes
    std::atomic<uint64_t> memBufferBytesPeak{0};
    std::atomic<uint64_t> memBuffersParked{0};   // MemBuffers in the recycle cache
    std::atomic<uint64_t> sharedBuffers{0};      // live SharedBuffer objects
    std::atomic<uint64_t> sharedBufferBytes{0};  // their blocks, header included
};

extern BufferCounters buffer_counters;

// Raises a peak counter to value when value exceeds it.
inline void raise_peak(std::atomic<uint64_t>& peak, uint64_t value) noexcept
{
    uint64_t seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// A buffer whose bytes follow its header in one heap block.
class SharedBuffer final : public RefCountedImpl<IBuffer> {
public:
    // Empty on allocation failure (after the out-of-memory report).
    static RefPtr<SharedBuffer> create(uint64_t size);

    const uint8_t* data() const override { return data_; }
    uint64_t size() const override { return size_; }
    uint8_t* bytes() noexcept { return data_; }

private:
    SharedBuffer(uint8_t* data, uint64_t size) noexcept : data_(data), size_(size) {}
    ~SharedBuffer() override = default;
    void destroy() override;

    uint8_t* data_;
    uint64_t size_;
};

// The one shared empty buffer: no bytes, and releases never free it.
class EmptyBuffer final : public RefCountedImpl<IBuffer> {
public:
    static RefPtr<IBuffer> instance();

    const uint8_t* data() const override { return nullptr; }
    uint64_t size() const override { return 0; }

private:
    EmptyBuffer() = default;
    void destroy() override {}
};

} // namespace zu
