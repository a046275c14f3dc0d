// The central directory of a zip archive into the zip driver's entry list.
//
// The end record is looked for only at the very end of the file; when one of
// its fields is saturated, the ZIP64 locator and record right before it give
// the count and the offset of the directory. The headers are then read one
// after another through a chunk, so that the directory costs few reads
// whatever its length. Nothing read from the archive is trusted: the count
// reserves no more entries than the rest of the file can hold headers, every
// header must lie whole inside the file, and a name must stay inside the
// mount point once normalised.
#include "zuvfs/Drivers/ZDriver.h"

#include "zuvfs/Drivers/EntryPath.h"
#include "zuvfs/Drivers/ZipFormat.h"
#include "zuvfs/FileReader.h"

#include <algorithm>

namespace zuvfs {

using namespace zip;

namespace {

const char* const BAD_SIGNATURE = "Invalid zip signature.";
const char* const BAD_END = "Invalid EndOfCentralDirectoryRecord.";
const char* const BAD_LOCATOR64 = "Invalid EndOfCentralDirectoryLocator64.";
const char* const BAD_END64 = "Invalid EndOfCentralDirectoryRecord64.";
const char* const BAD_HEADER = "Invalid CentralDirectoryFileHeader.";
const char* const NO_ZIP64_EXTRA = "Extra fields missing 64 bit file record.";

// Exactly n bytes at offset, which lies inside the file.
bool read_at(IFile& file, uint64_t offset, uint8_t* to, uint64_t n)
{
    return file.seek(offset) && file.read(to, n) == n;
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

// A DOS date and time as seconds since 1970, read as they stand (no time
// zone); 0 for a date or time that names no moment (month 13, February 30,
// hour 24, ...).
int64_t dos_time_to_seconds(uint16_t date, uint16_t time)
{
    static const uint8_t monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 15;
    const unsigned day = date & 31;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 63;
    const unsigned second = (time & 31) * 2;
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return 0;
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// The fields of a central header that a ZIP64 extra block may replace.
struct Fields {
    uint64_t uncompressed;
    uint64_t compressed;
    uint64_t localHeaderOffset;
};

// Takes the saturated fields of header from the first ZIP64 block of the
// extra field whose size is the one those fields need; false when there is
// none. A block that claims more than the extra field holds ends the walk.
bool read_zip64_fields(const uint8_t* header, const uint8_t* extra, uint64_t extraSize, Fields& fields)
{
    const bool bigUncompressed = u32(header + 24) == SATURATED32;
    const bool bigCompressed = u32(header + 20) == SATURATED32;
    const bool bigOffset = u32(header + 42) == SATURATED32;
    const bool bigDisk = u16(header + 34) == SATURATED16;
    const uint64_t expected = 8 * (bigUncompressed + bigCompressed + bigOffset) + 4 * bigDisk;

    uint64_t at = 0;
    while (extraSize - at >= 4) {
        const uint16_t id = u16(extra + at);
        const uint16_t size = u16(extra + at + 2);
        const uint8_t* data = extra + at + 4;
        if (size > extraSize - at - 4)
            return false;
        if (id == ZIP64_EXTRA_ID && size == expected) {
            if (bigUncompressed) {
                fields.uncompressed = u64(data);
                data += 8;
            }
            if (bigCompressed) {
                fields.compressed = u64(data);
                data += 8;
            }
            if (bigOffset)
                fields.localHeaderOffset = u64(data);
            return true;
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

const char* read_zip_directory(IFile& archive, std::string_view mountPoint, zu::vector<ZEntry>& entries)
{
    uint8_t signature[2];
    if (!read_at(archive, 0, signature, 2) || signature[0] != 'P' || signature[1] != 'K')
        return BAD_SIGNATURE;

    // A failed size query gives 0, which no archive has.
    const uint64_t size = archive.size();
    uint8_t end[END_SIZE];
    if (size < END_SIZE || !read_at(archive, size - END_SIZE, end, END_SIZE) || u32(end) != END_SIGNATURE ||
        u32(end + 12) == 0)
        return BAD_END;

    uint64_t count = u16(end + 8);
    uint64_t offset = u32(end + 16);
    const bool zip64 = u16(end + 4) == SATURATED16 || u16(end + 6) == SATURATED16 || u16(end + 8) == SATURATED16 ||
                       u16(end + 10) == SATURATED16 || u32(end + 12) == SATURATED32 || u32(end + 16) == SATURATED32;
    if (zip64) {
        const uint64_t locatorAt = END_SIZE + LOCATOR64_SIZE;
        uint8_t locator[LOCATOR64_SIZE];
        if (size < locatorAt || !read_at(archive, size - locatorAt, locator, LOCATOR64_SIZE) ||
            u32(locator) != LOCATOR64_SIGNATURE)
            return BAD_LOCATOR64;
        const uint64_t recordAt = locatorAt + END64_SIZE;
        uint8_t record[END64_SIZE];
        if (size < recordAt || !read_at(archive, size - recordAt, record, END64_SIZE) ||
            u32(record) != END64_SIGNATURE)
            return BAD_END64;
        count = u64(record + 32);
        offset = u64(record + 48);
    }
    if (count == 0)
        return nullptr;

    // Every header takes 46 bytes at least, so the rest of the file bounds
    // the entries that can be read; a larger count fails on the way.
    const uint64_t room = offset < size ? size - offset : 0;
    entries.reserve(size_t(std::min(count, room / CENTRAL_SIZE)));
    if (room == 0 || !archive.seek(offset))
        return BAD_HEADER;
    FileReaderImpl reader(&archive);

    const zu::string mountKey = mount_key(mountPoint);
    zu::string name;
    zu::string extra;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t header[CENTRAL_SIZE];
        if (reader.read(header, CENTRAL_SIZE) != CENTRAL_SIZE || u32(header) != CENTRAL_SIGNATURE)
            return BAD_HEADER;
        const uint16_t nameSize = u16(header + 28);
        const uint16_t extraSize = u16(header + 30);
        const uint16_t commentSize = u16(header + 32);
        name.resize(nameSize);
        if (reader.read(name.data(), nameSize) != nameSize)
            return BAD_HEADER;

        Fields fields{u32(header + 24), u32(header + 20), u32(header + 42)};
        if (zip64) {
            extra.resize(extraSize);
            if (reader.read(extra.data(), extraSize) != extraSize)
                return BAD_HEADER;
            if (!read_zip64_fields(header, reinterpret_cast<const uint8_t*>(extra.data()), extraSize, fields))
                return NO_ZIP64_EXTRA;
            if (reader.skip(commentSize) != commentSize)
                return BAD_HEADER;
        } else if (reader.skip(uint64_t(extraSize) + commentSize) != uint64_t(extraSize) + commentSize) {
            return BAD_HEADER;
        }

        ZEntry& entry = entries.emplace_back();
        entry.type = u32(header + 38) & FOLDER_ATTRIBUTE ? FILE_TYPE_FOLDER : FILE_TYPE_FILE;
        make_virtual_path(mountPoint, name, entry.type, entry.path, entry.key);
        if (!inside_mount(entry.key.view(), mountKey)) {
            entries.pop_back();
            return BAD_HEADER;
        }
        normalize_entry_path(name, entry.type, entry.archiveName);
        entry.localHeaderOffset = fields.localHeaderOffset;
        entry.compressedSize = fields.compressed;
        entry.uncompressedSize = fields.uncompressed;
        entry.stamp = u32(header + 16) + uint64_t(dos_time_to_seconds(u16(header + 14), u16(header + 12)));
    }
    return nullptr;
}

} // namespace zuvfs
