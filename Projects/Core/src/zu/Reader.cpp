/*
 * Defines the readers declared in zu/Reader.h and the process-wide chunk_counters. BufferReader
 * serves bytes straight from a shared buffer by moving one position. ReaderWithBuffer takes a
 * chunk from chunk_cache on first use and hands it back when destroyed. Its reads, skips and spans
 * drain the chunk's held bytes before asking the subclass's refill or raw_skip for more.
 * DecodingReader routes refill through decode and keeps the first ReadError.
 */
#include "zu/Reader.h"

#include "zu/ChunkCache.h"
#include "zu/ReadError.h"
#include "zu_private/Statics.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace zu {

ChunkCounters chunk_counters;

uint64_t BufferReader::read(void* destination, uint64_t count)
{
    // Clamped to what is left, so a read past the end returns the shorter count, and a null buffer
    // gives 0 without touching data().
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
    // Emptied before refill, so that if refill throws, the chunk holds nothing stale.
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
    // A remainder under half the chunk is cut from fresh fills, and the surplus of the last fill
    // is kept for later reads. For example, with 8 MiB fills, 3 MiB left takes one fill and leaves
    // 5 MiB held. A larger remainder goes to the destination in one refill.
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
    // The chunk serves as scratch for the discarded bytes, so it must hold no unread bytes, which
    // would be overwritten.
    assert(c.held() == 0);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t n = refill(c.bytes(), std::min(count - done, c.capacity));
        if (n == 0)
            break;
        done += n;
    }
    // Emptied afterwards so that the discarded bytes are never served as data.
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
    // Once a ReadError has left decode, every later refill rethrows that same exception object;
    // other exception types are not kept.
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
