/*
 * Hands out read chunks of header plus CHUNK_SIZE bytes, reusing a parked chunk before allocating
 * a new one; give_back empties a chunk and parks it, or frees it when parking fails, while the
 * counters track live and parked chunks.
 */
#include "zu/ChunkCache.h"

#include "zu/Memory.h"
#include "zu/Reader.h"

#include <new>

namespace zu {

ChunkCache::~ChunkCache()
{
    while (ReadChunk* chunk = take())
        free_chunk(chunk);
}

ReadChunk* ChunkCache::acquire()
{
    if (ReadChunk* chunk = take()) {
        chunk_counters.cached.fetch_sub(1, std::memory_order_relaxed);
        return chunk;
    }
    void* block = zu_malloc(sizeof(ReadChunk) + ReaderWithBuffer::CHUNK_SIZE);
    if (!block)
        throw std::bad_alloc();
    chunk_counters.alive.fetch_add(1, std::memory_order_relaxed);
    return new (block) ReadChunk{ReaderWithBuffer::CHUNK_SIZE, 0, 0, 0};
}

void ChunkCache::give_back(ReadChunk* chunk) noexcept
{
    chunk->position = chunk->end = 0;
    // Counted before parking: once parked, another thread may take the chunk and decrement the
    // count first.
    chunk_counters.cached.fetch_add(1, std::memory_order_relaxed);
    if (park(chunk))
        return;
    chunk_counters.cached.fetch_sub(1, std::memory_order_relaxed);
    free_chunk(chunk);
}

void ChunkCache::free_chunk(ReadChunk* chunk) noexcept
{
    chunk_counters.alive.fetch_sub(1, std::memory_order_relaxed);
    zu_free(chunk);
}

} // namespace zu
