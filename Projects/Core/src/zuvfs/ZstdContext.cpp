/*
 * Hands out zstd decompression records, reusing one cached in reader_contexts before creating a
 * new one. Each record is reset on return so the next reader starts a clean session. The pool's
 * destructor frees whatever is still cached.
 */
#include "zuvfs/ZstdContext.h"

#include "zu/Memory.h"
#include "zu_private/Statics.h"

#include <new>

namespace zuvfs {

namespace {

void free_record(ZstdContext* record) noexcept
{
    ZSTD_freeDCtx(record->context);
    delete record;
}

} // namespace

ReaderContextPool::~ReaderContextPool()
{
    while (ZstdContext* record = take())
        free_record(record);
}

ZstdContext* acquire_reader_context()
{
    if (ZstdContext* record = reader_contexts.take())
        return record;
    auto* record = new ZstdContext{nullptr, {nullptr, 0, 0}, false};
    record->context = ZSTD_createDCtx();
    if (!record->context) {
        delete record;
        // The half-built record is freed before the out-of-memory report and the throw, so nothing
        // leaks.
        zu::report_out_of_memory("ZSTD_createDCtx", -1);
        throw std::bad_alloc();
    }
    return record;
}

void release_reader_context(ZstdContext* record) noexcept
{
    // Both the session and the parameters are reset, so a cached record carries no state from its
    // previous reader.
    ZSTD_DCtx_reset(record->context, ZSTD_reset_session_and_parameters);
    record->input = {nullptr, 0, 0};
    record->finished = false;
    if (!reader_contexts.park(record))
        free_record(record);
}

} // namespace zuvfs
