/*
 * Tests the reader stack, checking every reader against the source byte for byte and each failure
 * against the exception type it raises. It covers zu::BufferReader over an in-memory buffer and
 * zu::ReaderWithBuffer with its chunk. It also covers the file readers, which read up to 1 MiB
 * into memory and stream anything larger, and the zlib and zstd readers, which decompress an input
 * reader up to a declared total. Helpers make the test data, compress it in one call, and read a
 * reader to its end in repeating piece sizes, where a short read marks the end. RecordingSource
 * logs every refill's destination and capacity, so a test can tell reads through the chunk from
 * reads straight into the caller's memory.
 */
#include "zu/MemBuffer.h"
#include "zu/ReadError.h"
#include "zu/Reader.h"
#include "zu/ZlibInflateReader.h"
#include "zu/ZstdDecompressReader.h"
#include "zuvfs/FileReader.h"
#include "zuvfs/WinFileRaw.h"

#include "FileTestSupport.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using filetest::pattern;
using filetest::write_bytes;

// One mebibyte, the size up to which the file tests expect make_file_reader to read a file into
// memory.
constexpr uint64_t MiB = 1 << 20;
constexpr uint64_t CHUNK = zu::ReaderWithBuffer::CHUNK_SIZE;

// Copies the bytes into a MemBuffer of exactly their size; an empty string gives an empty buffer.
zu::RefPtr<zu::IBuffer> buffer_of(const std::string& bytes)
{
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(bytes.size());
    memcpy(buffer->bytes(), bytes.data(), bytes.size());
    return buffer;
}

// Bytes that compress, but not too well: runs of random bytes and repeats of
// earlier text.
std::string compressible(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string out;
    out.reserve(n);
    while (out.size() < n) {
        // Each run is 1 to 200 bytes long.
        const size_t run = 1 + rng() % 200;
        // Once the output passes 1000 bytes, about half the runs repeat an earlier stretch, which
        // gives the compressors matches to find.
        if (out.size() > 1000 && rng() % 2) {
            // from stays below out.size() - run, so the whole copied stretch lies in bytes already
            // written. With at least 1000 bytes written and a run of at most 200, the subtraction
            // cannot wrap.
            const size_t from = rng() % (out.size() - run);
            for (size_t i = 0; i < run; ++i)
                out.push_back(out[from + i]);
        } else {
            for (size_t i = 0; i < run; ++i)
                out.push_back(char(rng() % 64 + 32));
        }
    }
    // The last run can overshoot n, so this cuts the output back to exactly n bytes.
    out.resize(n);
    return out;
}

std::string deflate_raw(const std::string& bytes, int level = 6)
{
    z_stream s{};
    // Negative window bits give a raw deflate stream, with no zlib header or trailer, which is
    // what is later fed to ZlibInflateReader.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is large enough for the whole output, so one deflate call with Z_FINISH must
    // end the stream.
    std::string out(deflateBound(&s, uLong(bytes.size())), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // total_out is the compressed size; the unused rest of the bound is cut off.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A zstd frame; with declareSize false its header names no content size, so
// that only the frame's end tells where it ends.
std::string zstd_frame(const std::string& bytes, bool declareSize = true)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
    // The frame carries a checksum, so damaged content can be caught at the end of the frame.
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // With ZSTD_e_end, a result of 0 means the whole frame was flushed into the bound-sized
    // output.
    EXPECT_EQ(ZSTD_compressStream2(context, &o, &in, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(context);
    out.resize(o.pos);
    return out;
}

// Reads the rest of the reader in pieces of the given sizes (repeated).
std::string read_in_pieces(zu::Reader& reader, const std::vector<uint64_t>& sizes)
{
    std::string out;
    for (size_t i = 0;; ++i) {
        // Sizes are taken in turn, starting over after the last one.
        const uint64_t want = sizes[i % sizes.size()];
        const size_t at = out.size();
        out.resize(at + want);
        // out grows by want first, so the reader writes straight into the string, which is then
        // cut back to what actually came.
        const uint64_t got = reader.read(out.data() + at, want);
        out.resize(at + got);
        // A read shorter than asked is taken as the end of the reader.
        if (got < want)
            return out;
    }
}

std::string read_all(zu::Reader& reader)
{
    return read_in_pieces(reader, {4096});
}

// A source of n pattern bytes that records every refill: where it wrote and
// how much it was asked for.
class RecordingSource final : public zu::ReaderWithBuffer {
public:
    // fillSize goes to ReaderWithBuffer; the smaller-fills test shows it becomes the capacity of
    // each chunk refill.
    explicit RecordingSource(std::string bytes, uint64_t fillSize = CHUNK)
        : ReaderWithBuffer(fillSize), bytes_(std::move(bytes))
    {
    }

    struct Refill {
        const uint8_t* destination;
        uint64_t capacity;
    };
    // Public, so a test can inspect every refill after its reads.
    std::vector<Refill> refills;

protected:
    // Copies at most capacity bytes from the current position, so the last refill comes back short
    // and any refill after the end returns 0.
    uint64_t refill(uint8_t* destination, uint64_t capacity) override
    {
        refills.push_back({destination, capacity});
        const uint64_t n = std::min<uint64_t>(capacity, bytes_.size() - position_);
        memcpy(destination, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    // raw_remaining and raw_skip count and pass over source bytes that no refill has taken yet,
    // without touching the chunk.
    uint64_t raw_remaining() override { return bytes_.size() - position_; }
    uint64_t raw_skip(uint64_t count) override
    {
        const uint64_t n = std::min<uint64_t>(count, bytes_.size() - position_);
        position_ += n;
        return n;
    }

private:
    std::string bytes_;
    uint64_t position_ = 0;
};

// --- buffer reader -----------------------------------------------------------

TEST(BufferReader, ReadsSkipsAndSpansTheBuffer)
{
    zu::BufferReader reader(buffer_of("0123456789"));
    char out[8] = {};
    EXPECT_EQ(reader.remaining(), 10u);
    EXPECT_EQ(reader.read(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "012");
    EXPECT_EQ(reader.skip(2), 2u);
    // After 3 bytes read and 2 skipped, the span shows the last 5 bytes where they lie.
    const zu::ReadSpan span = reader.span();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.data), size_t(span.size)), "56789");
    EXPECT_EQ(reader.remaining(), 5u); // a span consumes nothing
    EXPECT_EQ(reader.skip(100), 5u);
    EXPECT_EQ(reader.read(out, 8), 0u);
    EXPECT_EQ(reader.span().size, 0u);
    // A buffer reader has an empty name.
    EXPECT_STREQ(reader.name(), "");

    // An empty buffer pointer gives a reader that is already at its end.
    zu::BufferReader none({});
    EXPECT_EQ(none.remaining(), 0u);
    EXPECT_EQ(none.read(out, 8), 0u);
    EXPECT_EQ(none.span().size, 0u);
}

// --- buffered reader ---------------------------------------------------------

TEST(ReaderWithBuffer, SmallReadsGoThroughTheChunkAndLargeOnesStraightToTheDestination)
{
    struct Case {
        const char* what;
        std::vector<uint64_t> reads;
        // Per refill: true when it filled the chunk, and its capacity.
        std::vector<std::pair<bool, uint64_t>> refills;
    };
    const uint64_t size = 3 * CHUNK;
    // The cases expect reads of 0x20000 bytes or more to refill straight into the destination with
    // the read's own size, while smaller reads fill a whole chunk first. Once the chunk is used
    // up, what a read still lacks goes direct when it is at least half a chunk; otherwise a fresh
    // chunk is filled. For example, 10 then CHUNK takes CHUNK - 10 from the chunk and lacks only
    // 10, so the chunk refills; 10 then CHUNK + CHUNK / 2 lacks CHUNK / 2 + 10, which goes direct.
    const Case cases[] = {
        {"a small read fills a chunk", {10}, {{true, CHUNK}}},
        {"a read just below 128 KiB fills a chunk", {0x1FFFF}, {{true, CHUNK}}},
        {"a read of 128 KiB goes direct", {0x20000}, {{false, 0x20000}}},
        {"a read of 200,000 bytes goes direct", {200000}, {{false, 200000}}},
        {"a large read after a small one takes the chunk first, then a new chunk for the rest",
         {10, CHUNK},
         {{true, CHUNK}, {true, CHUNK}}},
        {"what is left beyond half a chunk goes direct",
         {10, CHUNK + CHUNK / 2},
         {{true, CHUNK}, {false, CHUNK / 2 + 10}}},
        {"what is left below half a chunk refills the chunk",
         {CHUNK / 2, CHUNK / 2 + 10, 10},
         {{false, CHUNK / 2}, {false, CHUNK / 2 + 10}, {true, CHUNK}}},
    };
    const std::string bytes = pattern(size, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a fresh source, so the refill logs of different cases never mix.
        RecordingSource reader(bytes);
        std::string out;
        out.reserve(size); // refills are told apart by where they wrote
        for (uint64_t n : c.reads) {
            const size_t at = out.size();
            out.resize(at + n);
            // ASSERT stops the case at the first short read, since every later check would compare
            // the wrong bytes.
            ASSERT_EQ(reader.read(out.data() + at, n), n);
        }
        EXPECT_EQ(out, bytes.substr(0, out.size()));
        // remaining counts the bytes still in the chunk as well as those still in the source.
        EXPECT_EQ(reader.remaining(), size - out.size());
        ASSERT_EQ(reader.refills.size(), c.refills.size());
        for (size_t i = 0; i < c.refills.size(); ++i) {
            const auto& r = reader.refills[i];
            // A refill that wrote inside out was a direct read, and any other destination is the
            // chunk. Because out was reserved up front, its data pointer did not move as it grew,
            // so the recorded destinations still compare against it.
            const bool intoOut = r.destination >= reinterpret_cast<const uint8_t*>(out.data()) &&
                                 r.destination < reinterpret_cast<const uint8_t*>(out.data()) + out.size();
            EXPECT_EQ(!intoOut, c.refills[i].first) << "refill " << i;
            EXPECT_EQ(r.capacity, c.refills[i].second) << "refill " << i;
        }
    }
}

TEST(ReaderWithBuffer, SmallerFillsRefillTheChunkUntilTheReadIsServed)
{
    // Decoders fill the chunk in smaller steps; a read still gets every byte.
    const std::string bytes = pattern(10000, 5);
    // A fillSize of 1000 makes each refill ask for 1000 bytes, far below a chunk.
    RecordingSource reader(bytes, 1000);
    std::string out(5010, '\0');
    ASSERT_EQ(reader.read(out.data(), 10), 10u);
    // The 10-byte read left 990 bytes in the chunk. This read takes those and needs 4010 more,
    // which five further 1000-byte refills supply, leaving 990 again: six refills in all.
    ASSERT_EQ(reader.read(out.data() + 10, 5000), 5000u);
    EXPECT_EQ(out, bytes.substr(0, 5010));
    ASSERT_EQ(reader.refills.size(), 6u);
    for (const auto& r : reader.refills)
        EXPECT_EQ(r.capacity, 1000u);
    EXPECT_EQ(reader.remaining(), 10000u - 5010u);
    // The span shows the 990 bytes still in the chunk without refilling it.
    EXPECT_EQ(reader.span().size, 990u);
    std::string rest(10000, '\0');
    // Asking for more than is left returns only the remaining 4990 bytes.
    EXPECT_EQ(reader.read(rest.data(), rest.size()), 10000u - 5010u);
    EXPECT_EQ(rest.substr(0, 4990), bytes.substr(5010));
}

TEST(ReaderWithBuffer, SkipAndSpanUseTheChunkBeforeTheSource)
{
    const std::string bytes = pattern(CHUNK + 1000, 3);
    RecordingSource reader(bytes);
    // The first span fills the chunk and shows all of it.
    zu::ReadSpan span = reader.span();
    ASSERT_EQ(span.size, CHUNK);
    EXPECT_EQ(memcmp(span.data, bytes.data(), CHUNK), 0);
    EXPECT_EQ(reader.skip(CHUNK - 5), CHUNK - 5);
    span = reader.span(); // the chunk's last 5 bytes
    ASSERT_EQ(span.size, 5u);
    EXPECT_EQ(memcmp(span.data, bytes.data() + CHUNK - 5, 5), 0);
    // The skip that passes the chunk's end takes its rest through raw_skip, so no second refill
    // happens yet.
    EXPECT_EQ(reader.skip(10), 10u); // 5 from the chunk, 5 from the source
    EXPECT_EQ(reader.refills.size(), 1u);
    EXPECT_EQ(reader.remaining(), 995u);
    // With the chunk empty, a span refills it. The source has only 995 bytes left, so that refill
    // comes back short.
    span = reader.span(); // refills
    ASSERT_EQ(span.size, 995u);
    EXPECT_EQ(memcmp(span.data, bytes.data() + CHUNK + 5, 995), 0);
    EXPECT_EQ(reader.skip(5000), 995u);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(reader.span().size, 0u);
}

TEST(ReaderWithBuffer, ChunksAreRecycledThroughTheCache)
{
    const std::string bytes = pattern(100, 1);
    {
        // This reader's chunk goes into the cache when the reader is destroyed, so at least one
        // cached chunk exists afterwards.
        RecordingSource warm(bytes);
        char c;
        warm.read(&c, 1);
    }
    // The counters are process-wide, so the test compares against their values at this point
    // rather than against fixed numbers.
    const uint64_t alive = zu::chunk_counters.alive.load();
    const uint64_t cached = zu::chunk_counters.cached.load();
    ASSERT_GE(cached, 1u);
    {
        RecordingSource reader(bytes);
        char c;
        reader.read(&c, 1);
        // The new reader's first read takes the cached chunk: the cached count drops by one and no
        // new chunk comes alive.
        EXPECT_EQ(zu::chunk_counters.cached.load(), cached - 1);
        EXPECT_EQ(zu::chunk_counters.alive.load(), alive); // taken from the cache, not allocated
    }
    // Destroying the reader puts its chunk back into the cache.
    EXPECT_EQ(zu::chunk_counters.cached.load(), cached);
}

// --- file readers ------------------------------------------------------------

class FileReaderTest : public testing::Test {
protected:
    zuvfs::FilePtr open(const std::string& bytes)
    {
        // Each call writes a file under a new name, so files opened earlier in the same test stay
        // as they were.
        const std::string path = dir / ("file" + std::to_string(++count));
        write_bytes(path, bytes);
        return zuvfs::FilePtr(zuvfs::WinFileRaw::open_read(path, false, zuvfs::WinFileRaw::SEQUENTIAL_SCAN));
    }

    filetest::ScratchDir dir;
    int count = 0;
};

TEST_F(FileReaderTest, OneMebibyteIsReadIntoMemoryAndMoreIsStreamed)
{
    // The sizes lie on both sides of the 1 MiB line, and include an empty file.
    for (uint64_t size : {uint64_t(0), uint64_t(10), MiB, MiB + 1}) {
        SCOPED_TRACE(size);
        const std::string bytes = pattern(size, 5);
        zuvfs::FilePtr file = open(bytes);
        ASSERT_TRUE(file);
        zu::ReaderPtr reader = zuvfs::make_file_reader(file.get());
        ASSERT_TRUE(reader);
        // A BufferReader means the file was read into memory; a FileReaderImpl means it streams.
        const bool inMemory = dynamic_cast<zu::BufferReader*>(reader.get()) != nullptr;
        EXPECT_EQ(inMemory, size <= MiB);
        EXPECT_EQ(dynamic_cast<zuvfs::FileReaderImpl*>(reader.get()) != nullptr, size > MiB);
        EXPECT_EQ(reader->remaining(), size);
        EXPECT_EQ(read_all(*reader), bytes);
    }
}

TEST_F(FileReaderTest, ReaderStartsAtTheFilePosition)
{
    const std::string bytes = pattern(MiB + 100, 9);
    zuvfs::FilePtr file = open(bytes);
    // Only the bytes from the file's position onward count: MiB + 100 - 101 is one byte under 1
    // MiB.
    ASSERT_TRUE(file->seek(101)); // the rest is 1 MiB - 1: read into memory
    zu::ReaderPtr reader = zuvfs::make_file_reader(file.get());
    EXPECT_NE(dynamic_cast<zu::BufferReader*>(reader.get()), nullptr);
    EXPECT_EQ(read_all(*reader), bytes.substr(101));
}

// An archive's entry: the reader stops after limit bytes, wherever the file
// ends, in memory or streamed.
TEST_F(FileReaderTest, LimitEndsTheReaderBeforeTheEndOfTheFile)
{
    const std::string bytes = pattern(3 * MiB, 21);
    for (uint64_t limit : {uint64_t(0), uint64_t(1000), MiB, 2 * MiB + 5}) {
        SCOPED_TRACE(limit);
        zuvfs::FilePtr file = open(bytes);
        ASSERT_TRUE(file->seek(7));
        zu::ReaderPtr reader = zuvfs::make_file_reader(file.get(), limit);
        ASSERT_TRUE(reader);
        // The limit, not the 3 MiB file, decides between memory and streaming.
        EXPECT_EQ(dynamic_cast<zu::BufferReader*>(reader.get()) != nullptr, limit <= MiB);
        EXPECT_EQ(reader->remaining(), limit);
        EXPECT_EQ(read_all(*reader), bytes.substr(7, limit));
        EXPECT_EQ(reader->remaining(), 0u);
    }
    zuvfs::FilePtr file = open(bytes);
    zuvfs::FileReaderImpl reader(file.get(), 2 * MiB);
    // With a 2 MiB limit, a skip of MiB + 3 leaves MiB - 3, a larger skip stops at the limit, and
    // then nothing is left to read.
    EXPECT_EQ(reader.skip(MiB + 3), MiB + 3);
    EXPECT_EQ(reader.remaining(), MiB - 3);
    EXPECT_EQ(reader.skip(5 * MiB), MiB - 3);
    char c;
    EXPECT_EQ(reader.read(&c, 1), 0u);

    // A limit beyond the end of the file ends with the file.
    zuvfs::FileReaderImpl beyond(file.get(), 5 * MiB);
    // The file is moved after the reader was built, and remaining is expected to follow it: 10
    // bytes to the end of the file, well under the 5 MiB limit.
    ASSERT_TRUE(file->seek(3 * MiB - 10));
    EXPECT_EQ(beyond.remaining(), 10u);
}

TEST_F(FileReaderTest, ReadOf200000BytesGoesStraightToTheDestination)
{
    const std::string bytes = pattern(2 * MiB, 11);
    zuvfs::FilePtr file = open(bytes);
    zuvfs::FileReaderImpl reader(file.get());
    std::string out(200000, '\0');
    // 200000 bytes is at least the direct-read size, so the read bypasses the chunk.
    ASSERT_EQ(reader.read(out.data(), out.size()), out.size());
    EXPECT_EQ(out, bytes.substr(0, out.size()));
    // Nothing went through a chunk: the file is exactly where the read ended.
    EXPECT_EQ(file->tell(), 200000u);
    EXPECT_EQ(reader.remaining(), 2 * MiB - 200000);
}

TEST_F(FileReaderTest, RemainingCountsTheChunkAfterPartialReads)
{
    const std::string bytes = pattern(100, 13);
    zuvfs::FilePtr file = open(bytes);
    zuvfs::FileReaderImpl reader(file.get());
    EXPECT_STREQ(reader.name(), file->name());
    char out[10];
    ASSERT_EQ(reader.read(out, 10), 10u);
    // The first small read filled the chunk with the whole 100-byte file.
    EXPECT_EQ(file->tell(), 100u); // the chunk took the whole file
    // remaining adds the chunk's unread bytes to whatever the file still holds.
    EXPECT_EQ(reader.remaining(), 90u);
    ASSERT_EQ(reader.skip(30), 30u);
    EXPECT_EQ(reader.remaining(), 60u);
    EXPECT_EQ(reader.read(out, 7), 7u);
    // 10 bytes were read and 30 skipped, so the next bytes start at offset 40.
    EXPECT_EQ(std::string(out, 7), bytes.substr(40, 7));
    EXPECT_EQ(reader.remaining(), 53u);
}

TEST_F(FileReaderTest, SkipStopsAtTheEndOfTheFile)
{
    const std::string bytes = pattern(2 * MiB, 17);
    zuvfs::FilePtr file = open(bytes);
    zuvfs::FileReaderImpl reader(file.get());
    EXPECT_EQ(reader.skip(MiB), MiB);
    EXPECT_EQ(reader.remaining(), MiB);
    // Only MiB bytes remain, so a skip of 5 MiB stops at the end of the file.
    EXPECT_EQ(reader.skip(5 * MiB), MiB);
    EXPECT_EQ(reader.remaining(), 0u);
    char c;
    EXPECT_EQ(reader.read(&c, 1), 0u);
}

TEST_F(FileReaderTest, FileReaderOwnsItsFileAndForwardsToItsReader)
{
    const std::string bytes = pattern(3000, 19);
    zuvfs::FilePtr file = open(bytes);
    const std::string name = file->name();
    // The inner reader borrows the file through file.get() before FileReader takes ownership of
    // it. FileReader then answers name, remaining, skip and span through that inner reader.
    zu::ReaderPtr inner(new zuvfs::FileReaderImpl(file.get()));
    zu::ReaderPtr reader(new zuvfs::FileReader(std::move(file), std::move(inner)));
    EXPECT_EQ(reader->name(), name);
    EXPECT_EQ(reader->remaining(), 3000u);
    EXPECT_EQ(reader->skip(1000), 1000u);
    const zu::ReadSpan span = reader->span();
    ASSERT_EQ(span.size, 2000u);
    EXPECT_EQ(memcmp(span.data, bytes.data() + 1000, 2000), 0);
    // Destroying the reader releases the file (the sanitizer build sees a
    // leak otherwise).
}

// --- random data read in odd sizes -----------------------------------------

// Every reader kind over the same data must hand out the same bytes, whatever
// the sizes of the reads, skips and spans.
TEST_F(FileReaderTest, OddSizedReadsMatchTheSourceByteForByte)
{
    // The size is neither a multiple of the chunk nor under the 1 MiB line, so the file-based
    // readers stream, and the data ends partway through a chunk.
    const std::string bytes = compressible(CHUNK + 3 * MiB + 12345, 23);
    const std::string deflated = deflate_raw(bytes);
    const std::string zstd = zstd_frame(bytes);
    zuvfs::FilePtr plainFile = open(bytes);
    zuvfs::FilePtr deflatedFile = open(deflated);
    // This file's zstd frame names no content size, so the reader must find the end from the frame
    // itself.
    zuvfs::FilePtr zstdFile = open(zstd_frame(bytes, false));

    // The first pattern steps around the 0x20000 direct-read size and the second around half a
    // chunk. The third asks for more than the whole data in one read, so read_in_pieces ends right
    // after it.
    const std::vector<std::vector<uint64_t>> patterns = {
        {1, 7, 4093, 0x1FFFF, 0x20000, 200001, 13},
        {CHUNK / 2 - 1, 3, CHUNK / 2 + 1, 65536},
        {5 * MiB + 3, 1},
    };
    struct Kind {
        const char* what;
        std::function<zu::ReaderPtr()> make;
    };
    // Holds the compressed input of the current decompressing reader. make replaces it only after
    // the previous reader is gone, since each reader lives in a loop body that ends before the
    // next make.
    std::unique_ptr<zu::Reader> input;
    const Kind kinds[] = {
        {"buffer", [&] { return zu::ReaderPtr(new zu::BufferReader(buffer_of(bytes))); }},
        {"file",
         [&] {
             // The plain file is reused for every round, so each make rewinds it; a file reader
             // starts at the file's position.
             plainFile->seek(0);
             return zu::ReaderPtr(new zuvfs::FileReaderImpl(plainFile.get()));
         }},
        {"inflate over a buffer",
         [&] {
             input = std::make_unique<zu::BufferReader>(buffer_of(deflated));
             return zu::ReaderPtr(new zu::ZlibInflateReader(input.get(), bytes.size()));
         }},
        {"inflate over a file",
         [&] {
             deflatedFile->seek(0);
             input = std::make_unique<zuvfs::FileReaderImpl>(deflatedFile.get());
             return zu::ReaderPtr(new zu::ZlibInflateReader(input.get(), bytes.size()));
         }},
        {"zstd over a buffer",
         [&] {
             input = std::make_unique<zu::BufferReader>(buffer_of(zstd));
             return zu::ReaderPtr(new zu::ZstdDecompressReader(input.get(), bytes.size()));
         }},
        {"zstd without a declared size over a file",
         [&] {
             zstdFile->seek(0);
             input = std::make_unique<zuvfs::FileReaderImpl>(zstdFile.get());
             return zu::ReaderPtr(new zu::ZstdDecompressReader(input.get(), bytes.size()));
         }},
    };
    for (const Kind& kind : kinds) {
        for (const auto& sizes : patterns) {
            SCOPED_TRACE(testing::Message() << kind.what << ", first read " << sizes[0]);
            zu::ReaderPtr reader = kind.make();
            // remaining reports the declared total before anything has been decompressed.
            EXPECT_EQ(reader->remaining(), bytes.size());
            const std::string out = read_in_pieces(*reader, sizes);
            ASSERT_EQ(out.size(), bytes.size());
            // Comparing with EXPECT_TRUE keeps a failure from printing both multi-megabyte
            // strings.
            EXPECT_TRUE(out == bytes);
            EXPECT_EQ(reader->remaining(), 0u);
        }
        // Skips and spans between the reads.
        SCOPED_TRACE(testing::Message() << kind.what << ", with skips and spans");
        zu::ReaderPtr reader = kind.make();
        // A fixed seed repeats the same sequence of reads, skips and spans on every run.
        std::mt19937 rng(29);
        uint64_t at = 0;
        while (at < bytes.size()) {
            // Each step covers 1 to 300000 bytes, cut to what is left, so steps fall on both sides
            // of the direct-read size.
            const uint64_t n = std::min<uint64_t>(1 + rng() % 300000, bytes.size() - at);
            switch (rng() % 3) {
            case 0: {
                std::string out(n, '\0');
                ASSERT_EQ(reader->read(out.data(), n), n);
                ASSERT_TRUE(out == bytes.substr(at, n)) << "read at " << at;
                break;
            }
            case 1:
                ASSERT_EQ(reader->skip(n), n);
                break;
            default: {
                const zu::ReadSpan span = reader->span();
                // While any bytes remain, a span must show at least one of them.
                ASSERT_GT(span.size, 0u);
                const uint64_t take = std::min(span.size, n);
                ASSERT_EQ(memcmp(span.data, bytes.data() + at, take), 0) << "span at " << at;
                ASSERT_EQ(reader->skip(take), take);
                at += take;
                // Only take bytes were consumed, so continue jumps past the at += n and the
                // remaining check below.
                continue;
            }
            }
            at += n;
            ASSERT_EQ(reader->remaining(), bytes.size() - at);
        }
        char c;
        // After the last byte, a read returns 0.
        EXPECT_EQ(reader->read(&c, 1), 0u);
    }
}

// --- compressed streams ------------------------------------------------------

// Makes a decompressing reader over input for a declared total.
using MakeReader = std::function<zu::ReaderPtr(zu::Reader* input, uint64_t total)>;

struct Codec {
    const char* what;
    std::function<std::string(const std::string&)> compress;
    MakeReader make;
    // What a stream that holds more than the declared size raises (the
    // whole-entry decompression into a buffer of that size fails the same).
    const char* overlongMessage;
};

// The zstd frames name no content size, so the reader depends on the declared total and on the end
// of the frame. Each overlong message is the library's own text.
const Codec codecs[] = {
    {"deflate", [](const std::string& b) { return deflate_raw(b); },
     [](zu::Reader* in, uint64_t total) { return zu::ReaderPtr(new zu::ZlibInflateReader(in, total)); },
     "buffer error"},
    {"zstd", [](const std::string& b) { return zstd_frame(b, false); },
     [](zu::Reader* in, uint64_t total) { return zu::ReaderPtr(new zu::ZstdDecompressReader(in, total)); },
     "Destination buffer is too small"},
};

TEST(CompressedReader, StreamCutShortRaisesReadFormatError)
{
    const std::string bytes = compressible(300000, 31);
    for (const Codec& codec : codecs) {
        const std::string packed = codec.compress(bytes);
        // The cuts range from nothing to one byte short of the whole stream, and each must raise
        // ReadFormatError before the declared size is reached.
        for (size_t keep : {size_t(0), size_t(1), packed.size() / 2, packed.size() - 1}) {
            SCOPED_TRACE(testing::Message() << codec.what << " keeping " << keep << " of " << packed.size());
            zu::BufferReader input(buffer_of(packed.substr(0, keep)));
            zu::ReaderPtr reader = codec.make(&input, bytes.size());
            std::string out(bytes.size(), '\0');
            EXPECT_THROW(reader->read(out.data(), out.size()), zu::ReadFormatError);
            // The reader stays failed: it never reports the entry as whole.
            EXPECT_THROW(reader->read(out.data(), out.size()), zu::ReadFormatError);
        }
        SCOPED_TRACE(codec.what);
        // Read in direct pieces, the bytes before the cut come out first; the
        // read that meets the cut raises (never a short count that a caller
        // could take for the end).
        const std::string large = compressible(1000000, 33);
        const std::string packedLarge = codec.compress(large);
        zu::BufferReader input(buffer_of(packedLarge.substr(0, packedLarge.size() / 2)));
        zu::ReaderPtr reader = codec.make(&input, large.size());
        std::string out;
        // Pieces of DIRECT_READ bytes go straight to the destination, so decoded bytes are handed
        // over piece by piece.
        std::string piece(zu::ReaderWithBuffer::DIRECT_READ, '\0');
        try {
            for (;;) {
                const uint64_t n = reader->read(piece.data(), piece.size());
                out.append(piece.data(), n);
                // A short count would be taken for the end, so any piece shorter than asked before
                // the exception fails the test.
                ASSERT_EQ(n, piece.size()) << "the reader ended quietly";
            }
        } catch (const zu::ReadFormatError&) {
        }
        // Half the stream yields some but not all of the bytes, and what did come is a prefix of
        // the source.
        EXPECT_GT(out.size(), 0u);
        EXPECT_LT(out.size(), large.size());
        EXPECT_TRUE(out == large.substr(0, out.size()));
        // So does a skip over the cut.
        zu::BufferReader skipped(buffer_of(packed.substr(0, packed.size() / 2)));
        reader = codec.make(&skipped, bytes.size());
        // A skip has to decompress too, so it meets the cut and raises.
        EXPECT_THROW(reader->skip(bytes.size()), zu::ReadFormatError);
    }
}

TEST(CompressedReader, DeclaredSizeBoundsTheStream)
{
    const std::string bytes = compressible(50000, 37);
    for (const Codec& codec : codecs) {
        SCOPED_TRACE(codec.what);
        const std::string packed = codec.compress(bytes);
        {
            // A complete stream shorter than declared is cut short.
            zu::BufferReader input(buffer_of(packed));
            // The declared size is one byte more than the stream holds, so reaching the stream's
            // end early is a format error.
            zu::ReaderPtr reader = codec.make(&input, bytes.size() + 1);
            EXPECT_THROW(read_all(*reader), zu::ReadFormatError);
        }
        {
            // A longer one fails when the reader reaches the declared size.
            zu::BufferReader input(buffer_of(packed));
            zu::ReaderPtr reader = codec.make(&input, 1000);
            EXPECT_EQ(reader->remaining(), 1000u);
            std::string out(1000, '\0');
            // ReadFormatError is caught before the plain ReadError, so a reader that mistakes an
            // overlong stream for a short one fails here instead of passing.
            try {
                reader->read(out.data(), out.size());
                ADD_FAILURE() << "no exception";
            } catch (const zu::ReadFormatError&) {
                ADD_FAILURE() << "taken for a short stream";
            } catch (const zu::ReadError& e) {
                EXPECT_STREQ(e.what(), codec.overlongMessage);
            }
            // Once failed, every later read raises as well.
            EXPECT_THROW(reader->read(out.data(), out.size()), zu::ReadError); // and stays failed
        }
        {
            // Exactly the declared size ends quietly, with the stream's end.
            zu::BufferReader input(buffer_of(packed));
            zu::ReaderPtr reader = codec.make(&input, bytes.size());
            std::string out(bytes.size(), '\0');
            EXPECT_EQ(reader->read(out.data(), out.size()), bytes.size());
            EXPECT_TRUE(out == bytes);
            EXPECT_EQ(reader->remaining(), 0u);
            EXPECT_EQ(reader->read(out.data(), 1), 0u);
            // Reading exactly the total also consumed the end of the stream, so nothing of the
            // input is left over.
            EXPECT_EQ(input.remaining(), 0u); // the whole stream was taken
        }
        {
            // An empty entry.
            const std::string none = codec.compress("");
            zu::BufferReader input(buffer_of(none));
            // A compressed empty input with a total of 0 reads as empty, without error.
            zu::ReaderPtr reader = codec.make(&input, 0);
            EXPECT_EQ(read_all(*reader), "");
        }
    }
}

TEST(CompressedReader, ZstdFrameNamingAnotherSizeRaisesZstdError)
{
    const std::string bytes = compressible(20000, 39);
    const std::string packed = zstd_frame(bytes);
    // The frame names 20000 bytes, so zstd refuses a total of 0, one fewer or one more as
    // corruption.
    for (uint64_t total : {uint64_t(0), uint64_t(19999), uint64_t(20001)}) {
        SCOPED_TRACE(total);
        zu::BufferReader input(buffer_of(packed));
        zu::ZstdDecompressReader reader(&input, total);
        try {
            read_all(reader);
            FAIL() << "no exception";
        } catch (const zu::ZstdError& e) {
            EXPECT_STREQ(e.what(), "Data corruption detected");
        }
    }
    // The same frame with the size it names reads through, also when its
    // header arrives a byte at a time.
    struct ByteSpans final : zu::Reader {
        explicit ByteSpans(const std::string& b) : bytes(b) {}
        // read always returns 0, so the decompressor must take its input through span and skip.
        uint64_t read(void*, uint64_t) override { return 0; }
        uint64_t skip(uint64_t n) override
        {
            n = std::min<uint64_t>(n, bytes.size() - at);
            at += n;
            return n;
        }
        uint64_t remaining() override { return bytes.size() - at; }
        zu::ReadSpan span() override
        {
            // Each span shows at most one byte, so even the frame header arrives split across many
            // spans.
            return {reinterpret_cast<const uint8_t*>(bytes.data()) + at, std::min<uint64_t>(1, bytes.size() - at)};
        }
        const std::string& bytes;
        uint64_t at = 0;
    } input(packed);
    zu::ZstdDecompressReader reader(&input, bytes.size());
    EXPECT_TRUE(read_all(reader) == bytes);
}

TEST(CompressedReader, CorruptDeflateRaisesZlibError)
{
    // Block type 3 does not exist.
    zu::BufferReader input(buffer_of(std::string("\x07\x00\x00\x00", 4)));
    zu::ZlibInflateReader reader(&input, 100);
    char out[100];
    try {
        reader.read(out, sizeof(out));
        FAIL() << "no exception";
    } catch (const zu::ZlibError& e) {
        EXPECT_EQ(e.code, Z_DATA_ERROR);
        EXPECT_STREQ(e.what(), "invalid block type");
    }
}

TEST(CompressedReader, CorruptZstdRaisesZstdErrorWithTheLibrarysName)
{
    const std::string bytes = compressible(100000, 41);
    std::string packed = zstd_frame(bytes);
    struct Case {
        const char* what;
        std::string data;
    };
    std::string badMagic = packed;
    // Flipping bits of the first byte spoils the frame's magic number.
    badMagic[0] ^= 0x55;
    std::string badBlock = packed;
    // Every 7th byte from offset 20 on is inverted, damaging the data past the start of the frame.
    for (size_t i = 20; i < badBlock.size(); i += 7)
        badBlock[i] = char(~badBlock[i]);
    for (const Case& c : {Case{"bad magic", badMagic}, Case{"damaged blocks", badBlock}}) {
        SCOPED_TRACE(c.what);
        zu::BufferReader input(buffer_of(c.data));
        zu::ZstdDecompressReader reader(&input, bytes.size());
        try {
            read_all(reader);
            FAIL() << "no exception";
        } catch (const zu::ZstdError& e) {
            // code holds zstd's error code, and what() is that code's name exactly as zstd gives
            // it.
            EXPECT_TRUE(ZSTD_isError(size_t(e.code)));
            EXPECT_STREQ(e.what(), ZSTD_getErrorName(size_t(e.code)));
        }
    }
}

TEST(CompressedReader, ErrorsAreReadErrors)
{
    EXPECT_STREQ(zu::ReadFormatError().what(), "Not enough input data");
    const zu::ReadError& format = zu::ReadFormatError();
    // Each temporary is bound to a const ReadError reference, which keeps it alive for the scope
    // and proves that each type derives from ReadError.
    const zu::ReadError& zlib = zu::ZlibError(Z_DATA_ERROR, nullptr);
    const zu::ReadError& zstd = zu::ZstdError(uint64_t(-1));
    EXPECT_STREQ(format.what(), "Not enough input data");
    // With a null stream message, ZlibError falls back to zlib's own text for the code.
    EXPECT_STREQ(zlib.what(), zError(Z_DATA_ERROR)); // no stream message: zlib's text
    EXPECT_STREQ(zstd.what(), ZSTD_getErrorName(size_t(-1)));
}

TEST(CompressedReader, ZstdContextGivenBackMidFrameDecodesTheNextFrameFromItsStart)
{
    const std::string first = compressible(400000, 43);
    const std::string second = compressible(300000, 47);
    const std::string packedFirst = zstd_frame(first);
    const std::string packedSecond = zstd_frame(second);
    for (int round = 0; round < 20; ++round) {
        zu::BufferReader input(buffer_of(packedFirst));
        auto reader = std::make_unique<zu::ZstdDecompressReader>(&input, first.size());
        std::string out(1000, '\0');
        // After 1000 bytes, the context is partway through the first frame.
        ASSERT_EQ(reader->read(out.data(), out.size()), out.size());
        EXPECT_EQ(out, first.substr(0, 1000));
        // Destroying the reader here gives up its context with the first frame unfinished.
        reader.reset(); // mid-frame

        zu::BufferReader next(buffer_of(packedSecond));
        // The next reader must decode the second frame from its start, not carry on from the
        // first; the twenty rounds repeat this handover.
        zu::ZstdDecompressReader again(&next, second.size());
        EXPECT_TRUE(read_all(again) == second);
    }
}

} // namespace
