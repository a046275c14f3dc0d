// zu::Reader: a forward-only byte stream. The file system hands one out when
// a caller wants an entry without loading it whole, and the archive drivers
// stack readers to decompress entries on the fly. Failures inside a stream
// are raised as exceptions of the zu::ReadError family (zu/ReadError.h).
//
// Most readers derive from zu::ReaderWithBuffer, which keeps an 8 MiB chunk
// of bytes in front of a raw source and asks the subclass for three things
// only: refill, raw_remaining and raw_skip.
#pragma once

#include "zu/Buffer.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

namespace zu {

// Bytes a reader can hand out without copying.
struct ReadSpan {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

class Reader {
public:
    virtual ~Reader() = default;

    // Gives the reader back: deletes it, or returns a pooled one to its pool.
    virtual void destroy() { delete this; }
    // Bytes copied to destination; fewer than count only at the end.
    virtual uint64_t read(void* destination, uint64_t count) = 0;
    // Bytes skipped; fewer than count only at the end.
    virtual uint64_t skip(uint64_t count) = 0;
    // Bytes still to come.
    virtual uint64_t remaining() = 0;
    virtual const char* name() const { return ""; }
    // The bytes that can be taken next without copying; empty at the end. It
    // consumes nothing: a following skip of its size does.
    virtual ReadSpan span() = 0;
};

struct ReaderDestroy {
    void operator()(Reader* reader) const noexcept { reader->destroy(); }
};

// The owner of a reader: destroys it through its destroy operation.
using ReaderPtr = std::unique_ptr<Reader, ReaderDestroy>;

// A reader over a buffer: every span is the rest of the buffer.
class BufferReader final : public Reader {
public:
    explicit BufferReader(RefPtr<IBuffer> buffer) noexcept : buffer_(std::move(buffer)) {}

    uint64_t read(void* destination, uint64_t count) override;
    uint64_t skip(uint64_t count) override;
    uint64_t remaining() override { return buffer_ ? buffer_->size() - position_ : 0; }
    ReadSpan span() override;

private:
    RefPtr<IBuffer> buffer_;
    uint64_t position_ = 0;
};

// The storage of a ReaderWithBuffer, recycled through a process-wide cache.
struct ReadChunk;

// Chunks and their cache, for diagnostics.
struct ChunkCounters {
    std::atomic<uint64_t> alive{0};  // chunks allocated and not freed, cached ones included
    std::atomic<uint64_t> cached{0}; // chunks parked in the cache
};
extern ChunkCounters chunk_counters;

class ReaderWithBuffer : public Reader {
public:
    // Bytes of every chunk the readers take: 8 MiB.
    static constexpr uint64_t CHUNK_SIZE = 8 << 20;
    // Reads of this size and more never fill the chunk first.
    static constexpr uint64_t DIRECT_READ = 0x20000;
    // What decoders produce into the chunk at once.
    static constexpr uint64_t DECODE_FILL = 256 << 10;

    // fillSize: bytes the chunk asks the source for at once (at most the
    // chunk). Decoders ask for less than the whole chunk, so that the bytes
    // they produce are still in the processor's cache when reads copy them
    // out; a file asks for the whole chunk, to make few system calls.
    explicit ReaderWithBuffer(uint64_t fillSize = CHUNK_SIZE) noexcept : fillSize_(fillSize) {}
    ReaderWithBuffer(const ReaderWithBuffer&) = delete;
    ReaderWithBuffer& operator=(const ReaderWithBuffer&) = delete;
    // Returns the chunk to the cache.
    ~ReaderWithBuffer() override;

    // Small reads are served from the chunk; reads of DIRECT_READ bytes and
    // more, and what is left of a read beyond half a chunk, go straight to the
    // destination. Fewer bytes than asked only at the end.
    uint64_t read(void* destination, uint64_t count) override;
    uint64_t skip(uint64_t count) override;
    uint64_t remaining() override;
    ReadSpan span() override;

protected:
    // Up to capacity bytes from the raw source into destination; fewer only
    // at its end (0 there).
    virtual uint64_t refill(uint8_t* destination, uint64_t capacity) = 0;
    // Bytes the raw source can still produce.
    virtual uint64_t raw_remaining() = 0;
    // Skips count bytes of the raw source; the bytes skipped.
    virtual uint64_t raw_skip(uint64_t count) = 0;

    // A raw skip for sources that can only produce their bytes: refills the
    // (empty) chunk until count bytes are gone or the source ends.
    uint64_t skip_by_refill(uint64_t count);

private:
    // The chunk, taken from the cache when there is none yet.
    ReadChunk& chunk();
    // Refills the chunk with up to fillSize_ bytes; false when the source has
    // ended.
    bool fill_chunk();

    ReadChunk* chunk_ = nullptr;
    uint64_t fillSize_;
};

// What the decompressing readers share: an input reader (not owned) that
// holds the compressed stream, the declared size of the decoded stream, and
// a failure that sticks: once decode has raised a zu::ReadError, every later
// refill raises the same.
class DecodingReader : public ReaderWithBuffer {
protected:
    DecodingReader(Reader* input, uint64_t total) noexcept
        : ReaderWithBuffer(DECODE_FILL), input_(input), total_(total)
    {
    }

    // Up to capacity decoded bytes, never beyond the total (produced_ counts
    // them); fewer only at the end. The call that reaches the total also makes
    // sure that the stream ends there.
    virtual uint64_t decode(uint8_t* destination, uint64_t capacity) = 0;
    // Skips n bytes of the input (what the decoder has taken of its span);
    // fewer raises zu::ReadFormatError.
    void consume(uint64_t n);

    uint64_t refill(uint8_t* destination, uint64_t capacity) final;
    uint64_t raw_remaining() final { return total_ - produced_; }
    uint64_t raw_skip(uint64_t count) final { return skip_by_refill(count); }

    Reader* input_;
    uint64_t produced_ = 0;
    uint64_t total_;

private:
    std::exception_ptr failure_;
};

} // namespace zu
