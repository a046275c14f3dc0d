/*
 * Reads zucz archive entries through one lazily opened descriptor. open publishes it once under a
 * lock, and overlapped_read reads at absolute offsets through it. OverlappedFileReader streams an
 * entry's stored range, and zucz_extract loads a whole entry, decompressing a zstd frame with a
 * context borrowed from the shared queue. Until open succeeds, every read returns 0 bytes.
 */
#include "zuvfs/Drivers/DataProviders/ZUCZArchive.h"

#include "zu/Log.h"
#include "zu/MemBuffer.h"
#include "zu/ReadError.h"
#include "zu_private/Statics.h"
#include "zu_private/platform/File.h"
#include "zuvfs/Drivers/DataProviders/DecompressContextQueue.h"
#include "zuvfs/WinFileRaw.h"

#include <zstd.h>

#include <algorithm>
#include <new>

namespace zuvfs {

namespace platform = zu::platform;

namespace {

// A zstd block holds at most 128 KiB and takes at least 4 bytes (a block
// header and one byte to repeat), so no frame decompresses to more than
// this many times its own size.
constexpr uint64_t MAX_ZSTD_EXPANSION = (128 << 10) / 4;

} // namespace

ZUCZArchive::ZUCZArchive(std::string_view path, uint64_t size) : fd_(platform::invalid_fd), path_(path), size_(size)
{
}

ZUCZArchive::~ZUCZArchive()
{
    // Relaxed is enough here only because no other thread may use the archive while it is
    // destroyed.
    const int fd = fd_.load(std::memory_order_relaxed);
    if (fd != platform::invalid_fd)
        platform::close_fd(fd);
}

bool ZUCZArchive::open()
{
    // The acquire pairs with the release store below, so a thread that sees the descriptor also
    // sees it fully opened.
    if (fd_.load(std::memory_order_acquire) != platform::invalid_fd)
        return true;
    std::lock_guard lock(openLock_);
    if (fd_.load(std::memory_order_relaxed) != platform::invalid_fd)
        return true; // another thread opened it meanwhile
    const int fd = platform::open_read(path_, false);
    if (fd == platform::invalid_fd) {
        log_file_error(path_, "CreateFile(OVERLAPPED)");
        return false;
    }
    fd_.store(fd, std::memory_order_release);
    return true;
}

uint64_t overlapped_read(const ZUCZArchive& archive, uint64_t offset, void* destination, uint64_t count)
{
    const int fd = archive.descriptor();
    if (fd == platform::invalid_fd)
        return 0;
    uint64_t done = 0;
    // On failure done still holds the bytes read, so callers detect the failure by comparing it
    // with count.
    if (!platform::read_at(fd, offset, destination, count, &done))
        log_file_error(archive.path(), "GetOverlappedResult(%d)", int(uint32_t(count)));
    return done;
}

uint64_t OverlappedFileReader::refill(uint8_t* destination, uint64_t capacity)
{
    if (failed_)
        throw zu::ReadFormatError();
    // Clamped to the entry's end: current_ 90, end_ 100 and capacity 64 read 10 bytes.
    const uint64_t want = std::min(capacity, end_ - current_);
    if (want == 0)
        return 0;
    const uint64_t got = overlapped_read(*archive_, current_, destination, want);
    current_ += got;
    // A shortfall means the archive no longer holds the range; failed_ makes every later refill
    // throw too.
    if (got < want) {
        failed_ = true;
        throw zu::ReadFormatError();
    }
    return got;
}

uint64_t OverlappedFileReader::raw_skip(uint64_t count)
{
    // Only moves the position, clamped at end_; nothing is read.
    const uint64_t n = std::min(count, end_ - current_);
    current_ += n;
    return n;
}

namespace {

zu::RefPtr<zu::IBuffer> extract_frame(const ZUCZArchive& archive, const ZUCZEntry& entry, const char* path)
{
    if (!archive.holds(entry.offset, entry.stored))
        return {};
    // Dividing avoids overflowing a product: with stored 100, unpacked 3,276,800 gives 100 and
    // passes, while 3,309,568 gives 101 and is refused.
    if (entry.unpacked / MAX_ZSTD_EXPANSION > entry.stored) {
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Can't extract file %s.", path);
        return {};
    }
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(entry.stored + entry.unpacked);
    if (!buffer)
        return {};
    // The frame sits after the output area, so input and output never overlap and one allocation
    // serves both.
    uint8_t* tail = buffer->bytes() + entry.unpacked;
    if (overlapped_read(archive, entry.offset, tail, entry.stored) != entry.stored)
        return {};

    const unsigned long long declared = ZSTD_getFrameContentSize(tail, entry.stored);
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR || declared != entry.unpacked) {
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Can't extract file %s.", path);
        return {};
    }
    ZSTD_DCtx* context = decompress_contexts.take();
    const size_t result = ZSTD_decompressDCtx(context, buffer->bytes(), entry.unpacked, tail, entry.stored);
    // The context goes back before the result is checked, so an error does not lose it.
    decompress_contexts.put(context);
    if (ZSTD_isError(result) || result != entry.unpacked) {
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Can't decompress file %s.", path);
        return {};
    }
    // The size is cut to the decompressed prefix, leaving the frame bytes in the tail outside it.
    buffer->set_size(entry.unpacked);
    return buffer;
}

} // namespace

zu::RefPtr<zu::IBuffer> zucz_extract(const ZUCZArchive& archive, const ZUCZEntry& entry, const char* path)
{
    if (entry.flags & ZUCZ_ZSTD)
        return extract_frame(archive, entry, path);
    // An uncompressed entry is its stored bytes, so unpacked is the length read here.
    if (!archive.holds(entry.offset, entry.unpacked))
        return {};
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(entry.unpacked);
    if (!buffer || overlapped_read(archive, entry.offset, buffer->bytes(), entry.unpacked) != entry.unpacked)
        return {};
    return buffer;
}

} // namespace zuvfs
