/*
 * Tests the buffers behind zu::IBuffer: MemBuffer with its shared cache of parked buffers,
 * SharedBuffer holding its header and bytes in one allocation, the single EmptyBuffer, and
 * MappedFileBuffer over a file descriptor. Counts are read from the process-wide
 * zu::buffer_counters before and after each step and compared as differences, since buffers from
 * earlier tests may still be alive. The MemBuffer fixture empties the cache before and after each
 * test, so reuse and parked counts start from nothing. Out-of-memory paths are driven with
 * 2^62-byte requests and checked through the lines they log.
 */
#include "zu/Buffer.h"
#include "zu/MemBuffer.h"
#include "zuvfs/MappedFileBuffer.h"

#include "FileTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using filetest::expect_messages;
using filetest::logged_lines;

// A reference, so every read sees the counters as they are at that moment.
zu::BufferCounters& counters = zu::buffer_counters;

// Each test starts with no parked buffer.
class MemBufferTest : public testing::Test {
protected:
    // With the cache not emptied first, create could return a buffer parked by an earlier test and
    // the identity and parked-count checks would not hold.
    void SetUp() override { zu::MemBuffer::release_cache(); }
    void TearDown() override { zu::MemBuffer::release_cache(); }
};

TEST_F(MemBufferTest, NewBufferHasAtLeast1024BytesOfAlignedStorage)
{
    const uint64_t live = counters.memBuffers;
    // A request below 1024 bytes still gets capacity 1024 while size reports the request; 5000
    // bytes gets exactly 5000. Both storages start on a 16-byte boundary.
    zu::RefPtr<zu::MemBuffer> small = zu::MemBuffer::create(10);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), 10u);
    EXPECT_EQ(small->capacity(), 1024u);
    EXPECT_EQ(small->ref_count(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small->data()) % 16, 0u);

    zu::RefPtr<zu::MemBuffer> large = zu::MemBuffer::create(5000);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), 5000u);
    EXPECT_EQ(large->capacity(), 5000u);
    EXPECT_EQ(counters.memBuffers, live + 2);
    // The peak is only bounded below: it may already exceed the current count.
    EXPECT_GE(counters.memBuffersPeak, live + 2);
}

TEST_F(MemBufferTest, ReleasedBufferIsReusedWithItsStorage)
{
    zu::RefPtr<zu::MemBuffer> first = zu::MemBuffer::create(5000);
    ASSERT_TRUE(first);
    zu::MemBuffer* object = first.get();
    const uint8_t* storage = first->data();
    const uint64_t bytes = counters.memBufferBytes;
    // Dropping the only reference parks the buffer instead of freeing it, so memBufferBytes still
    // counts its 5000 bytes.
    first.reset();
    EXPECT_EQ(counters.memBuffersParked, 1u);
    EXPECT_EQ(counters.memBufferBytes, bytes); // the storage stays with it

    // A smaller request takes the parked buffer as it is: same object and storage, capacity still
    // 5000, size set to 100, reference count back to 1.
    zu::RefPtr<zu::MemBuffer> again = zu::MemBuffer::create(100);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), object);
    EXPECT_EQ(again->data(), storage);
    EXPECT_EQ(again->capacity(), 5000u);
    EXPECT_EQ(again->size(), 100u);
    EXPECT_EQ(again->ref_count(), 1);
    EXPECT_EQ(counters.memBuffersParked, 0u);

    // A larger request grows the parked buffer to exactly its size.
    again.reset();
    zu::RefPtr<zu::MemBuffer> grown = zu::MemBuffer::create(70000);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown.get(), object);
    EXPECT_EQ(grown->capacity(), 70000u);
    EXPECT_EQ(grown->size(), 70000u);
}

TEST_F(MemBufferTest, CacheParks128BuffersAndFreesTheRest)
{
    std::vector<zu::RefPtr<zu::MemBuffer>> buffers;
    // All 129 buffers are alive at once, so the cache can park at most 128 of them once they are
    // released.
    for (int i = 0; i < 129; ++i)
        buffers.push_back(zu::MemBuffer::create(16));
    const uint64_t live = counters.memBuffers;
    // Clearing releases all 129: 128 are parked and the last finds the cache full and is freed, so
    // memBuffers drops by 1.
    buffers.clear();
    EXPECT_EQ(counters.memBuffersParked, 128u);
    EXPECT_EQ(counters.memBuffers, live - 1);

    // release_cache frees the 128 parked buffers, taking memBuffers to live - 129.
    zu::MemBuffer::release_cache();
    EXPECT_EQ(counters.memBuffersParked, 0u);
    EXPECT_EQ(counters.memBuffers, live - 129);
}

TEST_F(MemBufferTest, CacheHandsOutTheLastParkedBufferFirst)
{
    zu::RefPtr<zu::MemBuffer> a = zu::MemBuffer::create(1);
    zu::RefPtr<zu::MemBuffer> b = zu::MemBuffer::create(1);
    zu::MemBuffer* pa = a.get();
    zu::MemBuffer* pb = b.get();
    a.reset();
    b.reset();
    // b was parked after a, so it comes out first.
    EXPECT_EQ(zu::MemBuffer::create(1).get(), pb);
    // The first one went back to the cache when the temporary above died.
    zu::RefPtr<zu::MemBuffer> c = zu::MemBuffer::create(1);
    zu::RefPtr<zu::MemBuffer> d = zu::MemBuffer::create(1);
    EXPECT_EQ(c.get(), pb);
    // a, parked before b, comes out next.
    EXPECT_EQ(d.get(), pa);
}

TEST_F(MemBufferTest, FailedGrowKeepsTheOldStorageAndClaimsNoSize)
{
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(100);
    ASSERT_TRUE(buffer);
    memcpy(buffer->bytes(), "kept", 4);
    const uint8_t* storage = buffer->data();
    const uint64_t bytes = counters.memBufferBytes;
    // A 2^62-byte request makes the reallocation fail.
    const uint64_t huge = uint64_t(1) << 62;

    bool grown = true;
    const auto lines = logged_lines([&] { grown = buffer->grow(huge); });
    EXPECT_FALSE(grown);
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    // Searching for "ut of memory" matches the line whether it reads Out of memory or More out of
    // memory.
    EXPECT_NE(lines[0].find("ut of memory in zu_realloc for 4611686018427387904 bytes."), std::string::npos)
        << lines[0];
    // The failed grow sets size to 0 but keeps the old storage, its address and contents, and the
    // byte count; capacity is 1024 because create(100) rounded up to the minimum.
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer->capacity(), 1024u);
    EXPECT_EQ(buffer->data(), storage);
    EXPECT_EQ(memcmp(buffer->data(), "kept", 4), 0);
    EXPECT_EQ(counters.memBufferBytes, bytes);

    // A create that cannot grow the buffer it would reuse gives nothing, and
    // the buffer goes back to the cache.
    buffer.reset();
    zu::RefPtr<zu::MemBuffer> none;
    // create reuses the parked buffer, fails to grow it to 2^62 bytes, returns null and parks the
    // buffer again.
    logged_lines([&] { none = zu::MemBuffer::create(huge); });
    EXPECT_FALSE(none);
    EXPECT_EQ(counters.memBuffersParked, 1u);
    zu::RefPtr<zu::MemBuffer> reused = zu::MemBuffer::create(8);
    ASSERT_TRUE(reused);
    // create(8) gets that same buffer back with its first storage.
    EXPECT_EQ(reused->data(), storage);
    EXPECT_EQ(reused->size(), 8u);
}

TEST_F(MemBufferTest, ThreadsShareTheCacheSafely)
{
    const uint64_t live = counters.memBuffers;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            std::vector<zu::RefPtr<zu::MemBuffer>> held;
            for (int i = 0; i < 2000; ++i) {
                // Sizes cycle through 0, 300, ..., 1800, so requests fall both below and above the
                // capacities of parked buffers; each buffer is written in full.
                zu::RefPtr<zu::MemBuffer> b = zu::MemBuffer::create(uint64_t(i % 7) * 300);
                ASSERT_TRUE(b);
                memset(b->bytes(), t, size_t(b->size()));
                held.push_back(std::move(b));
                // held is cleared once it grows past i % 40, so buffers are released in batches of
                // varying size while other threads create.
                if (held.size() > size_t(i % 40))
                    held.clear();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // With every buffer released, each MemBuffer still alive beyond the starting count must be
    // parked, and the cache parks at most 128.
    EXPECT_LE(counters.memBuffersParked, 128u);
    EXPECT_EQ(counters.memBuffers - live, counters.memBuffersParked);
}

TEST(SharedBuffer, BytesFollowTheHeaderInOneBlock)
{
    const uint64_t live = counters.sharedBuffers;
    const uint64_t bytes = counters.sharedBufferBytes;
    zu::RefPtr<zu::SharedBuffer> buffer = zu::SharedBuffer::create(100);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->size(), 100u);
    EXPECT_EQ(buffer->ref_count(), 1);
    // The bytes start right after the SharedBuffer header in the same block, on a 16-byte
    // boundary.
    EXPECT_EQ(buffer->data(), reinterpret_cast<const uint8_t*>(buffer.get()) + sizeof(zu::SharedBuffer));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % 16, 0u);
    memset(buffer->bytes(), 0xAB, 100);
    EXPECT_EQ(counters.sharedBuffers, live + 1);
    // sharedBufferBytes counts the header plus the 100 bytes.
    EXPECT_EQ(counters.sharedBufferBytes, bytes + sizeof(zu::SharedBuffer) + 100);

    // The RefPtr<IBuffer> shares the same reference count, which rises to 2.
    zu::RefPtr<zu::IBuffer> other = buffer;
    EXPECT_EQ(buffer->ref_count(), 2);
    buffer.reset();
    // The bytes stay readable through the IBuffer reference after the typed one is gone.
    EXPECT_EQ(other->data()[99], 0xAB);
    other.reset();
    // The last release frees the block and both counters return to their start.
    EXPECT_EQ(counters.sharedBuffers, live);
    EXPECT_EQ(counters.sharedBufferBytes, bytes);

    // A size of 0 still gives a buffer.
    zu::RefPtr<zu::SharedBuffer> empty = zu::SharedBuffer::create(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
}

TEST(SharedBuffer, FailedAllocationIsReportedTwiceAndGivesNothing)
{
    const uint64_t size = uint64_t(1) << 62;
    zu::RefPtr<zu::SharedBuffer> buffer;
    // The failed create logs two lines: zu_malloc asked for 2^62 + sizeof(SharedBuffer) bytes,
    // header included, then SharedBuffer reports the 2^62 bytes asked of it.
    const auto lines = logged_lines([&] { buffer = zu::SharedBuffer::create(size); });
    EXPECT_FALSE(buffer);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ut of memory in zu_malloc for " + std::to_string(size + sizeof(zu::SharedBuffer)) +
                            " bytes."),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("ut of memory in SharedBuffer for 4611686018427387904 bytes."), std::string::npos)
        << lines[1];
}

TEST(EmptyBuffer, OneSharedInstanceSurvivesAnyNumberOfReleases)
{
    zu::RefPtr<zu::IBuffer> a = zu::EmptyBuffer::instance();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->size(), 0u);
    // The empty buffer has no storage: size 0 and a null data pointer.
    EXPECT_EQ(a->data(), nullptr);
    for (int i = 0; i < 5; ++i) {
        zu::RefPtr<zu::IBuffer> b = zu::EmptyBuffer::instance();
        // Every call returns the same object.
        EXPECT_EQ(b.get(), a.get());
    }
    a.reset();
    // After its last reference is dropped, instance still gives a usable empty buffer.
    zu::RefPtr<zu::IBuffer> c = zu::EmptyBuffer::instance();
    EXPECT_EQ(c->ref_count(), 1); // the count went to 0 and rose again
    EXPECT_EQ(c->size(), 0u);
}

class MappedFileBufferTest : public testing::Test {
protected:
    // gtest builds the fixture anew for each test, so each test writes its files under a directory
    // of its own.
    filetest::ScratchDir dir;
};

TEST_F(MappedFileBufferTest, MapsTheFileAndClosesTheDescriptor)
{
    const std::string bytes = filetest::pattern(5000);
    filetest::write_bytes(dir / "f", bytes);
    const int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // create takes the descriptor and the length to map.
    zu::RefPtr<zu::IBuffer> buffer = zuvfs::MappedFileBuffer::create(fd, bytes.size());
    ASSERT_TRUE(buffer);
    // F_GETFD answers -1 for a descriptor that is no longer open.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // taken over and closed
    ASSERT_EQ(buffer->size(), bytes.size());
    // The mapping holds the file's 5000 bytes as written.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), bytes.size()), bytes);
}

TEST_F(MappedFileBufferTest, SizeZeroOrAFailedMappingReadsAsEmpty)
{
    filetest::write_bytes(dir / "f", "abc");
    const int fd = open((dir / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A size of 0 gives an empty buffer with null data rather than no buffer.
    zu::RefPtr<zu::IBuffer> none = zuvfs::MappedFileBuffer::create(fd, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);
    EXPECT_EQ(none->data(), nullptr);

    // A descriptor opened for writing only cannot be mapped for reading.
    const int writeOnly = open((dir / "f").c_str(), O_WRONLY);
    ASSERT_GE(writeOnly, 0);
    // The mapping fails, yet create still returns a non-null, empty buffer and closes the
    // descriptor.
    zu::RefPtr<zu::IBuffer> failed = zuvfs::MappedFileBuffer::create(writeOnly, 3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->size(), 0u);
    EXPECT_EQ(failed->data(), nullptr);
    EXPECT_EQ(fcntl(writeOnly, F_GETFD), -1);
}

} // namespace
