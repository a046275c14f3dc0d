#include "zuvfs/Drivers/ZDriver.h"

#include "zu/BlockPool.h"
#include "zu/Format.h"
#include "zu/Log.h"
#include "zu/MemBuffer.h"
#include "zu_private/Statics.h"
#include "zuvfs/Drivers/ZReader.h"
#include "zuvfs/Drivers/ZipFormat.h"
#include "zuvfs/FileIO.h"
#include "zuvfs/FileReader.h"
#include "zuvfs/MemReader.h"
#include "zuvfs/WinFileRaw.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace zuvfs {

using namespace zip;

namespace {

// Deflate codes 258 bytes in 2 bits at best: no stream inflates to more than
// 1032 bytes per input byte. A larger claimed size is a lie that would make
// the archive allocate beyond its own size.
constexpr uint64_t MAX_DEFLATE_RATIO = 1032;

// The entry's data in its archive, opened and positioned at its first byte.
struct EntryData {
    FilePtr file;
    uint64_t available; // bytes from the data to the end of the archive
    uint16_t method;
    uint16_t flags;
};

// Opens the archive and reads the entry's local header. Failures give false;
// a header that cannot be read logs "Invalid local file header: %s".
bool open_entry_data(const ZDriver& driver, const ZEntry& entry, uint32_t hint, EntryData& out)
{
    out.file.reset(WinFileRaw::open_read(driver.second_source(), false, hint));
    if (!out.file)
        return false;
    IFile& file = *out.file;
    // The header and its name and extra field must lie inside the archive:
    // a seek beyond the end would leave nothing to read there.
    const uint64_t size = file.size();
    uint8_t header[LOCAL_SIZE];
    bool valid = entry.localHeaderOffset <= size && size - entry.localHeaderOffset >= LOCAL_SIZE &&
                 file.seek(entry.localHeaderOffset) && file.read(header, LOCAL_SIZE) == LOCAL_SIZE &&
                 u32(header) == LOCAL_SIGNATURE;
    if (valid) {
        const uint64_t dataAt = entry.localHeaderOffset + LOCAL_SIZE + u16(header + 26) + u16(header + 28);
        valid = dataAt <= size && file.seek(dataAt);
        out.available = size - dataAt;
    }
    if (!valid) {
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Invalid local file header: %s", entry.archiveName.c_str());
        out.file.reset();
        return false;
    }
    out.flags = u16(header + 6);
    out.method = u16(header + 8);
    return true;
}

// Stored and deflated entries without encryption are read; everything else
// (Deflate64, bzip2, ...) is not.
bool readable(const EntryData& data)
{
    return (data.method == METHOD_STORED || data.method == METHOD_DEFLATED) && !(data.flags & ENCRYPTED_FLAG);
}

// Opens the data of a file entry that can be read and whose bytes (the
// uncompressed size when stored, the compressed size when deflated) lie
// inside the archive: a read of them would not come up short.
bool open_readable(const ZDriver& driver, const ZEntry& entry, uint32_t hint, EntryData& out)
{
    if (entry.type == FILE_TYPE_FOLDER || !open_entry_data(driver, entry, hint, out) || !readable(out))
        return false;
    const uint64_t bytes = out.method == METHOD_STORED ? entry.uncompressedSize : entry.compressedSize;
    return bytes <= out.available;
}

// Whether the entry's compressed bytes can inflate to its size at all.
bool inflatable(const ZEntry& entry)
{
    return entry.uncompressedSize <= entry.compressedSize * MAX_DEFLATE_RATIO;
}

// The next size bytes of the file in a new buffer; empty when they cannot be
// read whole.
zu::RefPtr<zu::MemBuffer> read_bytes(IFile& file, uint64_t size)
{
    zu::RefPtr<zu::MemBuffer> buffer = zu::MemBuffer::create(size);
    if (!buffer || (size != 0 && file.read(buffer->bytes(), size) != size))
        return {};
    return buffer;
}

} // namespace

zu::ReaderPtr ZReader::create(zu::RefPtr<ZDriver> driver, const ZEntry& entry, FilePtr file)
{
    // The inflater reads the entry's compressed bytes and nothing beyond.
    zu::ReaderPtr input = make_file_reader(file.get(), entry.compressedSize);
    if (!input)
        return {};
    return zu::ReaderPtr(
        zu::pool_new<ZReader>(zdriver_pool, std::move(driver), entry, std::move(file), std::move(input)));
}

void ZReader::destroy()
{
    zu::pool_delete(zdriver_pool, this);
}

int zip_inflate(const uint8_t* compressed, uint64_t compressedSize, uint8_t* out, uint64_t capacity)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return -1;
    // zlib counts in 32 bits: a larger entry is handed over in pieces.
    int result = Z_OK;
    uint64_t inLeft = compressedSize;
    uint64_t outLeft = capacity;
    stream.next_in = const_cast<uint8_t*>(compressed);
    stream.next_out = out;
    do {
        const uInt inPiece = uInt(std::min<uint64_t>(inLeft, UINT_MAX));
        const uInt outPiece = uInt(std::min<uint64_t>(outLeft, UINT_MAX));
        stream.avail_in = inPiece;
        stream.avail_out = outPiece;
        const bool last = inPiece == inLeft && outPiece == outLeft;
        result = inflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        inLeft -= inPiece - stream.avail_in;
        outLeft -= outPiece - stream.avail_out;
        if (last || result != Z_OK)
            break;
    } while (true);
    inflateEnd(&stream);
    if (result == Z_STREAM_END && outLeft != 0)
        return Z_DATA_ERROR; // the stream ended before the entry's size
    return result;
}

ZDriver::ZDriver(uint64_t id, zu::vector<ZEntry> entries, std::string_view firstSource, std::string_view secondSource,
                 std::string_view mountPoint, std::string_view tag)
    : RefCountedImpl(id, firstSource, secondSource, mountPoint, tag), entries_(std::move(entries))
{
}

void ZDriver::enumerate(EnumerateCallback callback, void* user)
{
    for (uint64_t i = 0; i < entries_.size(); ++i) {
        const ZEntry& entry = entries_[i];
        callback(user, i, entry.key.c_str(), entry.path.c_str(), entry.type);
    }
}

bool ZDriver::stat(uint64_t entry, FileStat* record)
{
    const ZEntry& e = entries_[entry];
    *record = {e.uncompressedSize, int64_t(e.stamp), e.type};
    return true;
}

zu::RefPtr<zu::IBuffer> ZDriver::read_file(uint64_t entry)
{
    const ZEntry& e = entries_[entry];
    EntryData data;
    if (!open_readable(*this, e, 0, data))
        return {};
    if (data.method == METHOD_STORED)
        return read_bytes(*data.file, e.uncompressedSize);

    zu::RefPtr<zu::MemBuffer> in = read_bytes(*data.file, e.compressedSize);
    if (!in)
        return {};
    // A size the bytes cannot inflate to fails as a stream that ends early.
    int result = Z_DATA_ERROR;
    zu::RefPtr<zu::MemBuffer> out;
    if (inflatable(e)) {
        out = zu::MemBuffer::create(e.uncompressedSize);
        if (!out)
            return {};
        result = zip_inflate(in->bytes(), in->size(), out->bytes(), out->size());
    }
    if (result != Z_STREAM_END) {
        zu::log("ZUCORESTATIC", zu::LOG_ERROR, "Decompress error: %d, file: %s", result, e.archiveName.c_str());
        return {};
    }
    return out;
}

IFile* ZDriver::open_file(uint64_t entry)
{
    zu::RefPtr<zu::IBuffer> buffer = read_file(entry);
    if (!buffer)
        return nullptr;
    return MemReader::create(std::move(buffer), entries_[entry].archiveName.view(), second_source());
}

zu::ReaderPtr ZDriver::open_reader(uint64_t entry)
{
    const ZEntry& e = entries_[entry];
    EntryData data;
    if (!open_readable(*this, e, WinFileRaw::SEQUENTIAL_SCAN, data))
        return {};
    if (data.method == METHOD_DEFLATED) {
        if (!inflatable(e))
            return {};
        return ZReader::create(zu::RefPtr<ZDriver>(this), e, std::move(data.file));
    }
    zu::RefPtr<zu::MemBuffer> stored = read_bytes(*data.file, e.uncompressedSize);
    if (!stored)
        return {};
    return zu::ReaderPtr(new zu::BufferReader(std::move(stored)));
}

zu::RefPtr<IDriver> ZDriverFactory::create_driver(uint64_t id, const char* firstSource, const char* secondSource,
                                                  const char* mountPoint, const char* tag, char* errorText,
                                                  uint64_t errorSize, bool* stop)
{
    *stop = false;
    zu::string path(secondSource);
    FilePtr archive(try_open_real_file(path, {}));
    if (!archive) {
        path += ".zip";
        archive.reset(try_open_real_file(path, {}));
        if (!archive)
            return {}; // no file to read: nothing to report
    }
    zu::vector<ZEntry> entries;
    const char* reason = read_zip_directory(*archive, mountPoint, entries);
    archive.reset();
    if (reason) {
        if (errorSize != 0)
            zu::snprintf(errorText, size_t(errorSize), "ZipDriver: Failed to open zip archive %s. Reason: %s",
                         path.c_str(), reason);
        return {};
    }
    *stop = true;
    return zu::RefPtr<IDriver>(new ZDriver(id, std::move(entries), firstSource, path, mountPoint, tag));
}

} // namespace zuvfs
