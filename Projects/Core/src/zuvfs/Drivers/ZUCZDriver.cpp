#include "zuvfs/Drivers/ZUCZDriver.h"

#include "zu/BlockPool.h"
#include "zu/Format.h"
#include "zu/Path.h"
#include "zu/ReadError.h"
#include "zu_private/Statics.h"
#include "zu_private/platform/File.h"
#include "zuvfs/Drivers/EntryPath.h"
#include "zuvfs/Drivers/ZUCZFile.h"
#include "zuvfs/Drivers/ZUCZReader.h"
#include "zuvfs/FileIO.h"
#include "zuvfs/FileReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace zuvfs {

// The index is read straight into its tables.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr uint64_t TRAILER_SIZE = 40;
constexpr uint32_t FORMAT_VERSION = 3;

struct NameSpan {
    uint64_t offset; // into the name blob
    uint64_t length;
};

// Bytes the index holds per folder and per file, over all its tables.
constexpr uint64_t FOLDER_BYTES = sizeof(NameSpan) + 8;
constexpr uint64_t FILE_BYTES = sizeof(ZUCZEntry) + 24 + sizeof(NameSpan) + 32;

// The index, read in order through a reader of the archive: nothing is read
// beyond its size, and every read must deliver all it asks for, else
// zu::ReadFormatError.
class IndexReader {
public:
    IndexReader(zu::Reader& reader, uint64_t size) noexcept : reader_(reader), left_(size) {}

    void read(void* destination, uint64_t n)
    {
        if (n > left_ || reader_.read(destination, n) != n)
            throw zu::ReadFormatError();
        left_ -= n;
    }
    void skip(uint64_t n)
    {
        if (n > left_ || reader_.skip(n) != n)
            throw zu::ReadFormatError();
        left_ -= n;
    }
    uint64_t u64()
    {
        uint64_t value;
        read(&value, sizeof(value));
        return value;
    }
    // A count of records that take recordBytes of the index each; more than
    // the rest of the index can hold is an index that ends early.
    uint64_t count(uint64_t recordBytes)
    {
        const uint64_t n = u64();
        if (n > left_ / recordBytes)
            throw zu::ReadFormatError();
        return n;
    }
    template <class T>
    void table(zu::vector<T>& out, uint64_t n)
    {
        out.resize(n);
        read(out.data(), n * sizeof(T));
    }

private:
    zu::Reader& reader_;
    uint64_t left_;
};

// The name a span gives: empty when it begins beyond the blob, cut to what
// the blob holds after its offset.
std::string_view name_of(const zu::string& blob, const NameSpan& span)
{
    if (span.offset >= blob.size())
        return {};
    return std::string_view(blob).substr(size_t(span.offset), size_t(std::min(span.length, blob.size() - span.offset)));
}

// Builds the path records of the spans; false when a name leads outside the
// mount point.
bool make_paths(const zu::vector<NameSpan>& spans, const zu::string& blob, std::string_view mountPoint,
                zu::vector<ZUCZPath>& out, zu::string& names)
{
    out.resize(spans.size());
    const zu::string mountKey = mount_key(mountPoint);
    for (size_t i = 0; i < spans.size(); ++i) {
        const std::string_view name = name_of(blob, spans[i]);
        ZUCZPath& path = out[i];
        path.nameOffset = names.size();
        path.nameLength = name.size();
        names.append(name);
        names.push_back('\0');
        // Folders are spelled as files are: a trailing separator stays.
        make_virtual_path(mountPoint, name, FILE_TYPE_FILE, path.path, path.key);
        if (!inside_mount(path.key.view(), mountKey))
            return false;
    }
    return true;
}

// The bytes of the names that the spans give, or more than limit once they
// exceed it (spans may overlap, so a small blob can name much).
uint64_t name_bytes(const zu::vector<NameSpan>& spans, const zu::string& blob, uint64_t limit)
{
    uint64_t total = 0;
    for (const NameSpan& span : spans) {
        total += name_of(blob, span).size();
        if (total > limit)
            break;
    }
    return total;
}

} // namespace

const char* read_zucz_index(IFile& archive, std::string_view mountPoint, ZUCZIndex& index)
{
    const uint64_t size = archive.size();
    uint8_t trailer[TRAILER_SIZE];
    if (size < TRAILER_SIZE || !archive.seek(size - TRAILER_SIZE) ||
        archive.read(trailer, TRAILER_SIZE) != TRAILER_SIZE)
        return ZUCZ_BROKEN;
    uint32_t version;
    memcpy(&version, trailer + 36, 4);
    if (memcmp(trailer + 32, "ZUCZ", 4) != 0 || version != FORMAT_VERSION)
        return ZUCZ_BROKEN;
    uint64_t encryption, indexSize;
    memcpy(&encryption, trailer + 24, 8);
    if (encryption != 0)
        return ZUCZ_ENCRYPTED;
    memcpy(&indexSize, trailer, 8);
    if (indexSize > size - TRAILER_SIZE || !archive.seek(size - TRAILER_SIZE - indexSize))
        return ZUCZ_BROKEN;

    // An index of up to 1 MiB is read into memory at once, a larger one
    // streamed.
    zu::ReaderPtr reader = make_file_reader(&archive);
    if (!reader)
        throw zu::ReadFormatError();
    IndexReader in(*reader, indexSize);
    uint32_t flag;
    in.read(&flag, sizeof(flag));
    if (flag != 0)
        return ZUCZ_ENCRYPTED;
    in.skip(in.count(1)); // blob A: nothing reads it
    zu::string blob(size_t(in.count(1)), '\0');
    in.read(blob.data(), blob.size());
    for (int table = 0; table < 3; ++table)
        in.skip(in.count(16) * 16);

    const uint64_t folderCount = in.count(FOLDER_BYTES);
    zu::vector<NameSpan> folderSpans;
    in.table(folderSpans, folderCount);
    in.table(index.folderTimes, folderCount);

    const uint64_t fileCount = in.count(FILE_BYTES);
    in.table(index.entries, fileCount);
    in.skip(fileCount * 24);
    zu::vector<NameSpan> fileSpans;
    in.table(fileSpans, fileCount);
    in.skip(fileCount * 32);

    // The paths hold the names again: together they may not take more than
    // the index itself.
    const uint64_t folderNames = name_bytes(folderSpans, blob, indexSize);
    const uint64_t fileNames = name_bytes(fileSpans, blob, indexSize);
    if (folderNames + fileNames > indexSize)
        return ZUCZ_BROKEN;
    index.names.reserve(size_t(folderNames + fileNames + folderCount + fileCount));
    if (!make_paths(folderSpans, blob, mountPoint, index.folders, index.names) ||
        !make_paths(fileSpans, blob, mountPoint, index.files, index.names))
        return ZUCZ_BROKEN;
    return nullptr;
}

// --- the driver --------------------------------------------------------------

void ZUCZReader::destroy()
{
    zu::pool_delete(zucz_driver_pool, this);
}

ZUCZDriver::ZUCZDriver(uint64_t id, std::string_view firstSource, std::string_view archivePath,
                       std::string_view mountPoint, std::string_view tag, ZUCZIndex&& index, uint64_t archiveSize)
    : RefCountedImpl(id, firstSource, archivePath, mountPoint, tag),
      archive_(archivePath, archiveSize),
      index_(std::move(index))
{
}

void ZUCZDriver::enumerate(EnumerateCallback callback, void* user)
{
    // Both path arguments are the key: folders of an archive are listed
    // lower-cased.
    const uint64_t fileCount = index_.files.size();
    for (uint64_t i = 0; i < fileCount; ++i)
        callback(user, i, index_.files[i].key.c_str(), index_.files[i].key.c_str(), FILE_TYPE_FILE);
    for (uint64_t j = 0; j < index_.folders.size(); ++j)
        callback(user, fileCount + j, index_.folders[j].key.c_str(), index_.folders[j].key.c_str(), FILE_TYPE_FOLDER);
}

bool ZUCZDriver::stat(uint64_t entry, FileStat* record)
{
    const uint64_t fileCount = index_.files.size();
    if (entry < fileCount) {
        const ZUCZEntry& e = index_.entries[entry];
        *record = {e.unpacked, int64_t(e.time), FILE_TYPE_FILE};
    } else {
        *record = {0, int64_t(index_.folderTimes[entry - fileCount]), FILE_TYPE_FOLDER};
    }
    return true;
}

IFile* ZUCZDriver::open_file(uint64_t entry)
{
    if (!readable(entry))
        return nullptr;
    return ZUCZFile::create(zu::RefPtr<ZUCZDriver>(this), entry);
}

zu::RefPtr<zu::IBuffer> ZUCZDriver::read_file(uint64_t entry)
{
    if (!readable(entry))
        return {};
    return extract(entry);
}

zu::RefPtr<zu::IBuffer> ZUCZDriver::extract(uint64_t file)
{
    return zucz_extract(archive_, index_.entries[file], index_.files[file].path.c_str());
}

zu::ReaderPtr ZUCZDriver::open_reader(uint64_t entry)
{
    if (!readable(entry))
        return {};
    const ZUCZEntry& e = index_.entries[entry];
    if (!archive_.holds(e.offset, e.stored))
        return {};
    return zu::ReaderPtr(zu::pool_new<ZUCZReader>(zucz_driver_pool, zu::RefPtr<ZUCZDriver>(this), entry));
}

zu::RefPtr<IDriver> ZUCZDriverFactory::create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                                     const char* mountPoint, const char* tag, char* errorText,
                                                     uint64_t errorSize, bool* stop)
{
    *stop = false;
    zu::string path(secondSource);
    if (!zu::ends_with(path, ".zucz", true))
        path += ".zucz";

    // Only a regular file is opened: opening a pipe or a device could block.
    zu::platform::PathStat status;
    if (!zu::platform::stat_path(path.c_str(), &status) || !status.regular)
        return {};
    FilePtr file(try_open_real_file(path, {}));
    if (!file)
        return {};

    const uint64_t size = file->size();
    ZUCZIndex index;
    if (const char* reason = read_zucz_index(*file, mountPoint, index)) {
        if (errorSize != 0)
            zu::snprintf(errorText, size_t(errorSize), "ZUCZDriver: Failed to open zucz archive %s. Reason: %s.",
                         path.c_str(), reason);
        return {};
    }
    return zu::RefPtr<IDriver>(new ZUCZDriver(id, firstSource, path, mountPoint, tag, std::move(index), size));
}

} // namespace zuvfs
