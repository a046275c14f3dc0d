// zuvfs::DecompressContextQueue: the zstd decompression contexts of whole-entry
// extraction, shared by every archive and thread. A context is taken for one
// frame and put back, so that extraction creates one only when all existing
// ones are in use. Its tear-down frees every queued context.
#pragma once

#include <concurrentqueue/concurrentqueue.h>
#include <zstd.h>

namespace zuvfs {

class DecompressContextQueue {
public:
    DecompressContextQueue() = default;
    ~DecompressContextQueue();

    DecompressContextQueue(const DecompressContextQueue&) = delete;
    DecompressContextQueue& operator=(const DecompressContextQueue&) = delete;

    // A queued context, else a new one; raises std::bad_alloc when none can
    // be made.
    ZSTD_DCtx* take();
    // Queues the context, or frees it when the queue cannot take it.
    void put(ZSTD_DCtx* context);

private:
    moodycamel::ConcurrentQueue<ZSTD_DCtx*> queue_;
};

} // namespace zuvfs
