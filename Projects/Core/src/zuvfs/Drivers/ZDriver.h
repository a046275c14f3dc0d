// zuvfs::ZDriver: a zip archive mounted read-only. At mount the archive's
// central directory becomes the entry list; afterwards an entry is read whole
// (stored or deflated) or streamed through an inflating reader. Only what a
// plain archive needs is read: the end record at the very end of the file
// (an archive comment is not supported), ZIP64 records, stored and deflated
// entries. Encrypted entries, other methods (Deflate64 among them) and
// spanned archives are not read.
//
// Every size, count, offset and name taken from the archive is checked
// against the archive before use: a hostile archive gives a failure, never a
// read outside the file or an allocation its own size cannot account for.
#pragma once

#include "zu/InlineString.h"
#include "zu/Memory.h"
#include "zuvfs/Driver.h"

#include <cstdint>
#include <string_view>

namespace zuvfs {

// One header of the central directory.
struct ZEntry {
    zu::InlineString<255> path;        // virtual: mount point + stored name
    zu::InlineString<255> key;         // path lower-cased
    zu::InlineString<255> archiveName; // stored name, normalised
    uint64_t localHeaderOffset;
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint64_t stamp; // CRC-32 + modification time in seconds since 1970
    uint32_t type;  // FILE_TYPE_FOLDER when the folder attribute is set, else FILE_TYPE_FILE
};

class ZDriver final : public zu::RefCountedImpl<IDriver> {
public:
    // secondSource: the archive's path.
    ZDriver(uint64_t id, zu::vector<ZEntry> entries, std::string_view firstSource, std::string_view secondSource,
            std::string_view mountPoint, std::string_view tag);

    void enumerate(EnumerateCallback callback, void* user) override;
    // Uncompressed size, stamp and type of the entry.
    bool stat(uint64_t entry, FileStat* record) override;
    // The entry read whole, as a file over memory (named by the entry's
    // archive name and the archive's path); it holds no reference to the
    // driver.
    IFile* open_file(uint64_t entry) override;
    const char* name() const override { return "ZipDriver"; }
    zu::string info() const override { return "ZDriver::no info"; }
    // Every read opens the archive anew, so entries may be read from several
    // threads at once. Failures log "Invalid local file header: %s" or
    // "Decompress error: %d, file: %s"; an unsupported entry gives none
    // without a message.
    zu::RefPtr<zu::IBuffer> read_file(uint64_t entry) override;
    // A deflated entry streams through an inflating reader that holds the
    // driver; a stored one is read into memory. Read errors of the stream are
    // raised by the reader (zu/ReadError.h): a stream that ends before the
    // entry's size raises zu::ReadFormatError.
    zu::ReaderPtr open_reader(uint64_t entry) override;

    const zu::vector<ZEntry>& entries() const noexcept { return entries_; }

private:
    zu::vector<ZEntry> entries_;
};

// Makes a ZDriver for a zip archive at the source, or at the source with
// ".zip" appended. A file that opens but is no readable archive gives
// "ZipDriver: Failed to open zip archive %s. Reason: %s" in the error text;
// a source that names no file gives nothing. Sets stop on success.
class ZDriverFactory final : public IDriverFactory {
public:
    zu::RefPtr<IDriver> create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                      const char* mountPoint, const char* tag, char* errorText, uint64_t errorSize,
                                      bool* stop) override;
};

// Reads the central directory of the archive into entries (virtual paths
// under mountPoint). Null on success, else the reason the archive cannot be
// read; entries is left partly filled then.
const char* read_zip_directory(IFile& archive, std::string_view mountPoint, zu::vector<ZEntry>& entries);

// Inflates a whole raw deflate stream into exactly capacity bytes at out.
// Z_STREAM_END on success; zlib's result otherwise, Z_DATA_ERROR for a
// stream that ends before filling the output, -1 when no inflater can be set
// up.
int zip_inflate(const uint8_t* compressed, uint64_t compressedSize, uint8_t* out, uint64_t capacity);

} // namespace zuvfs
