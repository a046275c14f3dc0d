// zuvfs::ZUCZDriver: a zucz archive mounted as it was at mount time. A zucz
// archive holds its entries stored raw or as one zstd frame each, an index of
// names and entry records near its end, and a trailer of 40 bytes at the very
// end:
//
//   trailer (offsets from the end of the file)
//     -40  u64  index size S
//     -32  u64  (not read)
//     -24  u64  (not read)
//     -16  u64  encryption: must be 0
//      -8  4    tag "ZUCZ"
//      -4  u32  format version: 3
//
//   index, the S bytes in front of the trailer
//     u32 flag (must be 0); u64 length + blob (unused); u64 length + name blob;
//     three tables of u64 count + count x 16 bytes (unused);
//     u64 folder count D, D name spans, D x u64 folder times;
//     u64 file count M, M file entries (ZUCZEntry), M x 24 bytes (unused),
//     M name spans, M x 32 bytes (unused)
//
// A name span is a u64 offset into the name blob and a u64 length. Names are
// relative paths below the mount point ('/' and '\\' both separate). Entry
// numbers: files 0 to M - 1 in index order, then folders M to M + D - 1.
//
// Everything the index says is checked against the archive before it is
// used: an index that ends before its tables do raises zu::ReadFormatError
// (nothing is allocated for a count that the index cannot hold), names must
// stay inside the mount point, and entries are read only within the archive.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"
#include "zuvfs/Driver.h"
#include "zuvfs/Drivers/DataProviders/ZUCZArchive.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

// The name and paths of one folder or file of the archive.
struct ZUCZPath {
    uint64_t nameOffset;          // of the name in ZUCZIndex::names
    uint64_t nameLength;
    zu::InlineString<255> path;   // virtual: mount point + name, normalised
    zu::InlineString<255> key;    // path lower-cased
};

// What the index of an archive holds, as the driver keeps it.
struct ZUCZIndex {
    zu::vector<ZUCZPath> folders;
    zu::vector<uint64_t> folderTimes;
    zu::vector<ZUCZPath> files;
    zu::vector<ZUCZEntry> entries;
    zu::string names; // every name of folders and files, each followed by a NUL
};

class ZUCZDriver final : public zu::RefCountedImpl<IDriver> {
public:
    // archivePath: the archive file (the driver's second source);
    // archiveSize: its size when the index was read.
    ZUCZDriver(uint64_t id, std::string_view firstSource, std::string_view archivePath, std::string_view mountPoint,
               std::string_view tag, ZUCZIndex&& index, uint64_t archiveSize);

    void enumerate(EnumerateCallback callback, void* user) override;
    bool stat(uint64_t entry, FileStat* record) override;
    IFile* open_file(uint64_t entry) override;
    const char* name() const override { return "ZUCZDriver"; }
    zu::RefPtr<zu::IBuffer> read_file(uint64_t entry) override;
    zu::ReaderPtr open_reader(uint64_t entry) override;

    uint64_t file_count() const noexcept { return index_.files.size(); }
    // The whole file (number below file_count()); empty on failure.
    zu::RefPtr<zu::IBuffer> extract(uint64_t file);
    const ZUCZEntry& entry(uint64_t file) const noexcept { return index_.entries[file]; }
    const ZUCZPath& file_path(uint64_t file) const noexcept { return index_.files[file]; }
    // The file's name as the archive spells it, NUL-terminated.
    const char* file_name(uint64_t file) const noexcept
    {
        return index_.names.c_str() + index_.files[file].nameOffset;
    }
    ZUCZArchive& archive() noexcept { return archive_; }

private:
    // Whether the entry is a file and the archive is open to read it.
    bool readable(uint64_t entry) { return entry < file_count() && archive_.open(); }

    ZUCZArchive archive_;
    ZUCZIndex index_;
};

// Reasons of a refused archive.
inline constexpr const char* ZUCZ_BROKEN = "archive is broken";
inline constexpr const char* ZUCZ_ENCRYPTED = "encrypted archive isn't supported";

// Reads the trailer and the index of an archive file (from any position) for
// the mount point (lower-cased, ending with '/'). Returns null and fills
// index, or returns the reason to refuse the archive: ZUCZ_BROKEN for a wrong
// tag or version, an index that the file cannot hold, or a name that leads
// outside the mount point; ZUCZ_ENCRYPTED for a non-zero encryption field or
// index flag. An index that ends early raises zu::ReadFormatError.
const char* read_zucz_index(IFile& archive, std::string_view mountPoint, ZUCZIndex& index);

// Mounts SOURCE.zucz (or SOURCE itself when it ends with ".zucz"). A missing
// file gives no driver and no error text; a refused archive gives the text
// "ZUCZDriver: Failed to open zucz archive %s. Reason: %s.". An index that
// ends early raises zu::ReadFormatError to the caller. Never sets stop.
class ZUCZDriverFactory final : public IDriverFactory {
public:
    zu::RefPtr<IDriver> create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                      const char* mountPoint, const char* tag, char* errorText, uint64_t errorSize,
                                      bool* stop) override;
};

} // namespace zuvfs
