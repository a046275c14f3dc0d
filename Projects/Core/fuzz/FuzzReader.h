// Helpers of the reader fuzz targets. An input is a small header and the
// stream to decode:
//
//   bytes 0-3  declared size of the decoded stream (little-endian, cut to
//              MAX_TOTAL; half a chunk and more is left to the unit tests, to
//              keep runs fast)
//   bytes 4-5  seed of the sequence of reads, skips and spans
//   bytes 6-7  largest span the input reader hands out (0: all at once)
//   then       the compressed stream
//
// The target decodes the stream through the reader under test, in the mixed
// steps the seed picks, and checks it against the library's own decoder
// (see check): they must succeed or fail together, and agree byte for byte.
#pragma once

#include "zu/ReadError.h"
#include "zu/Reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

constexpr uint64_t MAX_TOTAL = 1 << 20;
constexpr size_t HEADER = 8;

struct Input {
    uint64_t total;
    uint16_t seed;
    uint16_t piece;
    const uint8_t* stream;
    size_t size;
};

inline bool parse(const uint8_t* data, size_t size, Input* in)
{
    if (size < HEADER)
        return false;
    uint32_t total;
    memcpy(&total, data, 4);
    in->total = total % (MAX_TOTAL + 1);
    memcpy(&in->seed, data + 4, 2);
    memcpy(&in->piece, data + 6, 2);
    in->stream = data + HEADER;
    in->size = size - HEADER;
    return true;
}

// Hands out the input in spans of at most piece bytes, so that the decoders
// meet input boundaries everywhere.
class PieceReader final : public zu::Reader {
public:
    PieceReader(const uint8_t* data, size_t size, uint16_t piece) : data_(data), size_(size), piece_(piece) {}

    uint64_t read(void* destination, uint64_t count) override
    {
        const uint64_t n = std::min<uint64_t>(count, size_ - position_);
        memcpy(destination, data_ + position_, n);
        position_ += n;
        return n;
    }
    uint64_t skip(uint64_t count) override
    {
        const uint64_t n = std::min<uint64_t>(count, size_ - position_);
        position_ += n;
        return n;
    }
    uint64_t remaining() override { return size_ - position_; }
    zu::ReadSpan span() override
    {
        uint64_t n = size_ - position_;
        if (piece_ != 0)
            n = std::min<uint64_t>(n, piece_);
        return {data_ + position_, n};
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;
    uint16_t piece_;
};

[[noreturn]] inline void fail(const char* what)
{
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

// Takes the reader's bytes in steps that the seed picks (reads of odd sizes
// on both sides of the direct-read limit, skips, spans), keeping what it
// read in out (total bytes; skipped ranges stay unchecked, as known[] says).
// Raises what the reader raises.
inline void drain(zu::Reader& reader, uint64_t total, uint16_t seed, std::vector<uint8_t>& out,
                  std::vector<bool>& known)
{
    static const uint64_t sizes[] = {1, 7, 100, 4096, 65535, 0x1FFFF, 0x20000, 200000, 1 << 20};
    out.assign(total, 0);
    known.assign(total, false);
    std::vector<uint8_t> spill(1);
    uint32_t x = seed * 2654435761u + 1;
    uint64_t at = 0;
    for (int step = 0; step < 64; ++step) {
        x = x * 1664525u + 1013904223u;
        const uint64_t size = sizes[(x >> 8) % std::size(sizes)] + ((x >> 20) & 3);
        if (reader.remaining() != total - at)
            fail("remaining");
        switch (x >> 30) {
        case 0: { // skip
            const uint64_t n = reader.skip(size);
            if (n > size || at + n > total || (n < size && at + n != total))
                fail("skip count");
            at += n;
            break;
        }
        case 1: { // span, then skip part of it
            const zu::ReadSpan span = reader.span();
            if (span.size > total - at || (span.size == 0 && at != total))
                fail("span size");
            const uint64_t take = std::min(span.size, size);
            if (take != 0)
                memcpy(out.data() + at, span.data, take);
            std::fill(known.begin() + at, known.begin() + at + take, true);
            if (reader.skip(take) != take)
                fail("skip after span");
            at += take;
            break;
        }
        default: { // read
            const uint64_t room = total - at;
            uint8_t* to = out.data() + at;
            if (size > room) { // a read past the end lands in a spill area
                spill.resize(size);
                to = spill.data();
            }
            const uint64_t n = reader.read(to, size);
            if (n > size || n > room || (n < size && n != room))
                fail("read count");
            if (to == spill.data() && n != 0)
                memcpy(out.data() + at, spill.data(), n);
            std::fill(known.begin() + at, known.begin() + at + n, true);
            at += n;
            break;
        }
        }
        if (at == total) {
            uint8_t byte;
            if (reader.read(&byte, 1) != 0 || reader.remaining() != 0)
                fail("past the end");
            return;
        }
    }
    // Out of steps: the rest in one go.
    const uint64_t n = reader.read(out.data() + at, total - at); // at < total: not null
    if (n != total - at)
        fail("final read");
    std::fill(known.begin() + at, known.end(), true);
}

// What a reference decode by the library alone gave: ok when it decoded
// exactly the declared size, into bytes.
struct Reference {
    bool ok;
    std::vector<uint8_t> bytes;
};

// Runs the reader over the input and compares with the reference decodes:
// when the reader succeeds, a reference that succeeded must hold the same
// bytes; when every reference succeeds, so must the reader. (A library may
// judge a damaged stream differently depending on how it is fed; the reader
// may then side with either.)
template <class MakeReader>
void check(const Input& in, MakeReader make, const std::vector<Reference>& references)
{
    PieceReader input(in.stream, in.size, in.piece);
    std::vector<uint8_t> out;
    std::vector<bool> known;
    bool ok = true;
    try {
        auto reader = make(&input, in.total);
        drain(*reader, in.total, in.seed, out, known);
    } catch (const zu::ReadError&) {
        ok = false; // every failure must be one of these; anything else ends the run
    }
    bool allOk = true;
    const Reference* agreeing = nullptr;
    for (const Reference& r : references) {
        allOk = allOk && r.ok;
        if (r.ok && !agreeing)
            agreeing = &r;
    }
    if (!ok) {
        if (allOk)
            fail("the reader refused what the library accepts");
        return;
    }
    if (!agreeing)
        fail("the reader accepted what the library refuses");
    for (uint64_t i = 0; i < in.total; ++i) {
        if (known[i] && out[i] != agreeing->bytes[i])
            fail("bytes differ");
    }
}

} // namespace fuzz
