#include "zu/Reader.h"

#include "zu/Memory.h"
#include "zu/ReadError.h"
#include "zu/SlotCache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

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

ChunkCounters chunk_counters;

namespace {

// Returned chunks wait here for the next reader, up to 16 of them.
class ChunkCache : public SlotCache<ReadChunk, 16> {
public:
    ~ChunkCache()
    {
        while (ReadChunk* chunk = take())
            free_chunk(chunk);
    }

    ReadChunk* acquire()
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

    void give_back(ReadChunk* chunk) noexcept
    {
        chunk->position = chunk->end = 0;
        chunk_counters.cached.fetch_add(1, std::memory_order_relaxed);
        if (park(chunk))
            return;
        chunk_counters.cached.fetch_sub(1, std::memory_order_relaxed);
        free_chunk(chunk);
    }

private:
    static void free_chunk(ReadChunk* chunk) noexcept
    {
        chunk_counters.alive.fetch_sub(1, std::memory_order_relaxed);
        zu_free(chunk);
    }
};

ChunkCache chunk_cache;

} // namespace

uint64_t BufferReader::read(void* destination, uint64_t count)
{
    const uint64_t n = std::min(count, remaining());
    if (n != 0)
        memcpy(destination, buffer_->data() + position_, n);
    position_ += n;
    return n;
}

uint64_t BufferReader::skip(uint64_t count)
{
    const uint64_t n = std::min(count, remaining());
    position_ += n;
    return n;
}

ReadSpan BufferReader::span()
{
    if (!buffer_)
        return {};
    return {buffer_->data() + position_, buffer_->size() - position_};
}

ReaderWithBuffer::~ReaderWithBuffer()
{
    if (chunk_)
        chunk_cache.give_back(chunk_);
}

ReadChunk& ReaderWithBuffer::chunk()
{
    if (!chunk_)
        chunk_ = chunk_cache.acquire();
    return *chunk_;
}

bool ReaderWithBuffer::fill_chunk()
{
    ReadChunk& c = chunk();
    assert(c.held() == 0);
    c.position = c.end = 0;
    c.end = refill(c.bytes(), std::min(c.capacity, fillSize_));
    return c.end != 0;
}

uint64_t ReaderWithBuffer::read(void* destination, uint64_t count)
{
    auto* out = static_cast<uint8_t*>(destination);
    if (count < DIRECT_READ) {
        ReadChunk& c = chunk();
        if (c.held() == 0 && count < c.capacity / 2)
            fill_chunk();
    }
    uint64_t done = 0;
    if (chunk_) {
        done = std::min(count, chunk_->held());
        if (done != 0)
            memcpy(out, chunk_->bytes() + chunk_->position, done);
        chunk_->position += done;
    }
    if (done == count)
        return count;

    // The chunk is empty now: what is left comes through the chunk again
    // when it is small, else straight from the source.
    const uint64_t rest = count - done;
    if (chunk_ && rest < chunk_->capacity / 2) {
        while (done < count && fill_chunk()) {
            const uint64_t n = std::min(count - done, chunk_->end);
            memcpy(out + done, chunk_->bytes(), n);
            chunk_->position = n;
            done += n;
        }
        return done;
    }
    return done + refill(out + done, rest);
}

uint64_t ReaderWithBuffer::skip(uint64_t count)
{
    uint64_t done = 0;
    if (chunk_) {
        done = std::min(count, chunk_->held());
        chunk_->position += done;
    }
    if (done < count)
        done += raw_skip(count - done);
    return done;
}

uint64_t ReaderWithBuffer::remaining()
{
    return raw_remaining() + (chunk_ ? chunk_->held() : 0);
}

ReadSpan ReaderWithBuffer::span()
{
    if (!chunk_ || chunk_->held() == 0)
        fill_chunk();
    return {chunk_->bytes() + chunk_->position, chunk_->held()};
}

uint64_t ReaderWithBuffer::skip_by_refill(uint64_t count)
{
    ReadChunk& c = chunk();
    assert(c.held() == 0);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t n = refill(c.bytes(), std::min(count - done, c.capacity));
        if (n == 0)
            break;
        done += n;
    }
    c.position = c.end = 0;
    return done;
}

void DecodingReader::consume(uint64_t n)
{
    if (n != 0 && input_->skip(n) != n)
        throw ReadFormatError();
}

uint64_t DecodingReader::refill(uint8_t* destination, uint64_t capacity)
{
    if (failure_)
        std::rethrow_exception(failure_);
    try {
        return decode(destination, capacity);
    } catch (const ReadError&) {
        failure_ = std::current_exception();
        throw;
    }
}

} // namespace zu
