/*
 * Pools zstd decompression contexts: take reuses a queued one or creates it, put returns it, and
 * destruction frees whatever is still queued.
 */
#include "zuvfs/Drivers/DataProviders/DecompressContextQueue.h"

#include "zu/Memory.h"

#include <new>

namespace zuvfs {

DecompressContextQueue::~DecompressContextQueue()
{
    ZSTD_DCtx* context;
    while (queue_.try_dequeue(context))
        ZSTD_freeDCtx(context);
}

ZSTD_DCtx* DecompressContextQueue::take()
{
    ZSTD_DCtx* context;
    if (queue_.try_dequeue(context))
        return context;
    context = ZSTD_createDCtx();
    if (!context) {
        zu::report_out_of_memory("ZSTD_createDCtx", -1);
        throw std::bad_alloc();
    }
    return context;
}

void DecompressContextQueue::put(ZSTD_DCtx* context)
{
    // A failed enqueue would otherwise leak the context, so it is freed here instead.
    if (!queue_.enqueue(context))
        ZSTD_freeDCtx(context);
}

} // namespace zuvfs
