// The data side of a mounted zucz archive: one descriptor of the archive,
// opened on first use and shared by every reader of its entries, which read
// at their own offsets (pread) and so need no lock; the reader that streams an
// entry's stored bytes; and the extraction of a whole entry into one buffer.
#pragma once

#include "zu/Buffer.h"
#include "zu/Memory.h"
#include "zu/Reader.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace zuvfs {

// One file entry of a zucz index, as the archive stores it (48 bytes,
// little-endian).
struct ZUCZEntry {
    uint64_t offset;   // of the stored bytes in the archive
    uint64_t stored;   // bytes in the archive
    uint64_t unpacked; // bytes of the entry
    uint64_t time;     // passed through as the status time
    uint64_t flags;    // ZUCZ_ZSTD set: the stored bytes are one zstd frame, else the entry itself
    uint64_t unused;
};
static_assert(sizeof(ZUCZEntry) == 48);

inline constexpr uint64_t ZUCZ_ZSTD = 1;

class ZUCZArchive {
public:
    // size: bytes of the archive when its index was read. Entries are read
    // within them only.
    ZUCZArchive(std::string_view path, uint64_t size);
    ~ZUCZArchive();
    ZUCZArchive(const ZUCZArchive&) = delete;
    ZUCZArchive& operator=(const ZUCZArchive&) = delete;

    // Opens the shared descriptor unless it is open: once, also when several
    // threads ask at the same time. A failure logs "CreateFile(OVERLAPPED)"
    // and is tried again by the next call.
    bool open();
    // Whether count bytes at offset lie inside the archive.
    bool holds(uint64_t offset, uint64_t count) const noexcept { return offset <= size_ && count <= size_ - offset; }

    const zu::string& path() const noexcept { return path_; }
    int descriptor() const noexcept { return fd_.load(std::memory_order_acquire); }

private:
    std::atomic<int> fd_;
    std::mutex openLock_;
    zu::string path_;
    uint64_t size_;
};

// Reads count bytes at offset of the archive's shared descriptor; the bytes
// read (fewer at the end of the file, 0 before the archive is open). A
// failed read logs "GetOverlappedResult(%d)".
uint64_t overlapped_read(const ZUCZArchive& archive, uint64_t offset, void* destination, uint64_t count);

// The stored bytes [start, end) of an entry, read through the shared
// descriptor. Stored bytes that the archive no longer holds raise
// zu::ReadFormatError, and so does every read after that.
class OverlappedFileReader final : public zu::ReaderWithBuffer {
public:
    OverlappedFileReader(const ZUCZArchive& archive, uint64_t start, uint64_t end) noexcept
        : archive_(&archive), current_(start), end_(end)
    {
    }

    const char* name() const override { return archive_->path().c_str(); }

protected:
    uint64_t refill(uint8_t* destination, uint64_t capacity) override;
    uint64_t raw_remaining() override { return end_ - current_; }
    uint64_t raw_skip(uint64_t count) override;

private:
    const ZUCZArchive* archive_;
    uint64_t current_;
    uint64_t end_;
    bool failed_ = false;
};

// The whole entry in one buffer, or empty. A zstd entry takes one buffer of
// stored + unpacked bytes: the stored frame is read into its tail and
// decompressed into its start. path names the entry in the log:
// ERROR "Can't extract file %s." when the frame does not declare the
// entry's size (or declares more than a frame of its stored size can hold),
// ERROR "Can't decompress file %s." when it does not decompress to exactly
// that size. Stored bytes outside the archive, or a short read, give empty
// without a message.
zu::RefPtr<zu::IBuffer> zucz_extract(const ZUCZArchive& archive, const ZUCZEntry& entry, const char* path);

} // namespace zuvfs
