// zuvfs::ZstdContext: a zstd decompression context with the input span that
// a streaming reader feeds it. Streaming readers take their record from a
// small lock-free pool (at most 8 cached) and give it back, reset, when they
// are destroyed, so that a new reader costs no context allocation.
#pragma once

#include "zu/SlotCache.h"

#include <zstd.h>

namespace zuvfs {

struct ZstdContext {
    ZSTD_DCtx* context;
    ZSTD_inBuffer input; // the input reader's span and how far it is used
    bool finished;       // the frame is complete, or decoding failed
};

// The records that streaming readers gave back, up to 8; its tear-down frees
// them.
class ReaderContextPool : public zu::SlotCache<ZstdContext, 8> {
public:
    constexpr ReaderContextPool() noexcept = default;
    ~ReaderContextPool();
};

// A cached record, else a new one; raises std::bad_alloc when none can be
// made.
ZstdContext* acquire_reader_context();
// Resets the record completely and caches it, or frees it when the cache is
// full.
void release_reader_context(ZstdContext* record) noexcept;

} // namespace zuvfs
