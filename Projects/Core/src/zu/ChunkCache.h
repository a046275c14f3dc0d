// zu::ChunkCache: the 8 MiB chunks of zu::ReaderWithBuffer, kept for the
// next reader when one gives its chunk back, up to 16 of them. Its tear-down
// frees the cached chunks.
#pragma once

#include "zu/SlotCache.h"

#include <cstdint>

namespace zu {

// One heap block: this header, then capacity bytes.
struct ReadChunk {
    uint64_t capacity;
    uint64_t position; // next byte to hand out
    uint64_t end;      // bytes held
    uint64_t unused;   // keeps the bytes 16-byte aligned

    uint8_t* bytes() noexcept { return reinterpret_cast<uint8_t*>(this + 1); }
    uint64_t held() const noexcept { return end - position; }
};
static_assert(sizeof(ReadChunk) % 16 == 0);

class ChunkCache : public SlotCache<ReadChunk, 16> {
public:
    constexpr ChunkCache() noexcept = default;
    ~ChunkCache();

    // A cached chunk, else a new one; raises std::bad_alloc when none can be
    // had.
    ReadChunk* acquire();
    // Empties the chunk and caches it, or frees it when the cache is full.
    void give_back(ReadChunk* chunk) noexcept;

private:
    static void free_chunk(ReadChunk* chunk) noexcept;
};

} // namespace zu
