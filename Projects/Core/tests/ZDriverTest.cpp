/*
 * Tests the ZIP archive driver made by ZDriverFactory: mounting, listing entries, stat stamps,
 * reading entries whole, through open_file and as streams, and refusing spoiled archives. Archives
 * come from named fixture recipes. Many cases patch an archive's bytes at offsets found by
 * layout_of and entry_at, using get and put, then write the result to a scratch file and mount it.
 * mount captures the error text, the stop flag and every log line, so each test checks what the
 * driver returns and whether it logs nothing or exactly the expected lines. The last tests check
 * zip_inflate alone and reads from several threads.
 */
#include "zuvfs/Drivers/ZDriver.h"

#include "zu/ReadError.h"

#include "FileTestSupport.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using filetest::entries_of;
using filetest::Entry;
using filetest::logged_lines;
using filetest::pattern;
using filetest::read_bytes;
using filetest::text_of;
using filetest::write_bytes;

// Short names for the two entry types used in the expected entry tables.
constexpr uint32_t FILE = zuvfs::FILE_TYPE_FILE;
constexpr uint32_t FOLDER = zuvfs::FILE_TYPE_FOLDER;

// Path of the fixture archive built from the named recipe; cases that patch bytes read it with
// read_bytes and write a copy, leaving the fixture itself as it is.
std::string archive(const std::string& recipe)
{
    return filetest::zip_fixture(recipe);
}

std::string text(size_t n)
{
    return filetest::fixture_text(n);
}

uint32_t crc_of(const std::string& bytes)
{
    // zlib's crc32 started from 0, the plain CRC-32 of the bytes; the stat tests add it to the
    // expected seconds.
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Seconds since 1970 of a date and time read as UTC.
int64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    // Zero-initialised so every field not set below, such as tm_isdst, is 0; timegm then reads the
    // fields as UTC with no local zone or daylight saving applied.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return int64_t(timegm(&t));
}

// The date and time of every entry zip_fixtures.py writes.
const int64_t FIXTURE_TIME = utc(2020, 5, 17, 13, 45, 30);

// The result of one create_driver call: a null driver means the mount failed, and error then holds
// the text written into the factory's buffer.
struct Mounted {
    zu::RefPtr<zuvfs::IDriver> driver;
    std::string error;
    bool stop;
    std::vector<std::string> lines; // logged while mounting
};

Mounted mount(const std::string& source, const std::string& mountPoint = "/m/")
{
    Mounted m;
    // Preset so tests can tell whether the factory wrote an error text at all: a successful or
    // silent mount leaves "untouched".
    char error[512] = "untouched";
    bool stop = false;
    zuvfs::ZDriverFactory factory;
    // Every line logged during create_driver is collected, so a test can require that a mount,
    // good or refused, logs nothing.
    m.lines = logged_lines([&] {
        // Fixed arguments: id 5, first source "first" and tag "tag"; the listing test checks that
        // the driver reports each back.
        m.driver = factory.create_driver(5, "first", source.c_str(), mountPoint.c_str(), "tag", error, sizeof(error),
                                         &stop);
    });
    m.error = error;
    m.stop = stop;
    return m;
}

std::string failure(const std::string& path, const std::string& reason)
{
    // The full error text of a refused archive; expect_refused compares it exactly, so the prefix
    // and the reason must match the driver's wording.
    return "ZipDriver: Failed to open zip archive " + path + ". Reason: " + reason;
}

// The number of the entry with this virtual path.
uint64_t number_of(zuvfs::IDriver& driver, const std::string& path)
{
    // Looks the entry up by its lower-cased virtual path, the field the expected tables give first
    // after the number.
    for (const Entry& e : entries_of(driver)) {
        if (e.path == path)
            return e.number;
    }
    // 0 is also a valid entry number, so a missing path is recorded as a test failure rather than
    // signalled by the value returned.
    ADD_FAILURE() << "no entry " << path;
    return 0;
}

std::optional<std::string> read_whole(zuvfs::IDriver& driver, uint64_t entry)
{
    zu::RefPtr<zu::IBuffer> buffer = driver.read_file(entry);
    // A null buffer becomes nullopt, which keeps a failed read apart from an entry that reads as
    // an empty string.
    if (!buffer)
        return std::nullopt;
    return text_of(buffer);
}

// The reader's bytes, read in pieces of the given size.
std::string read_through(zu::Reader& reader, size_t piece = 1000)
{
    std::string out;
    std::string buffer(piece, '\0');
    // Stops when read returns 0; a reader that fails throws out of this loop instead, which the
    // streaming tests rely on with EXPECT_THROW.
    while (uint64_t n = reader.read(buffer.data(), piece))
        out.append(buffer.data(), n);
    return out;
}

std::optional<std::string> read_stream(zuvfs::IDriver& driver, uint64_t entry)
{
    zu::ReaderPtr reader = driver.open_reader(entry);
    if (!reader)
        return std::nullopt;
    return read_through(*reader);
}

// --- archive bytes -------------------------------------------------------------

uint64_t get(const std::string& bytes, size_t at, int size)
{
    // Little-endian, as ZIP stores its fields: bytes 50 4B 05 06 give 0x06054b50. The loop starts
    // at the last byte and shifts each earlier byte in below it.
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

void put(std::string& bytes, size_t at, int size, uint64_t value)
{
    // Little-endian write of the low size bytes of value; higher bits are dropped, so putting
    // 0x1FFFF with size 2 writes 0xFFFF.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Where the records of an archive without ZIP64 records lie.
struct Layout {
    // Only valid for an archive without a comment, since it is taken as the last 22 bytes of the
    // file.
    size_t end;                  // end of central directory record
    size_t directory;            // first central header
    std::vector<size_t> central; // central headers
    std::vector<size_t> local;   // local headers, as the central headers give them
};

Layout layout_of(const std::string& bytes)
{
    Layout l;
    // The end record is 22 bytes; at offset 10 it holds the total entry count and at offset 16 the
    // offset of the first central header.
    l.end = bytes.size() - 22;
    l.directory = get(bytes, l.end + 16, 4);
    size_t at = l.directory;
    // Each central header is 46 fixed bytes followed by its name, extra field and comment, whose
    // lengths sit at offsets 28, 30 and 32. The local header offset is at 42.
    for (uint64_t i = 0; i < get(bytes, l.end + 10, 2); ++i) {
        l.central.push_back(at);
        l.local.push_back(get(bytes, at + 42, 4));
        at += 46 + get(bytes, at + 28, 2) + get(bytes, at + 30, 2) + get(bytes, at + 32, 2);
    }
    return l;
}

// Central and local header of the entry with this stored name.
struct EntryAt {
    size_t central;
    size_t local;
    size_t data; // first byte of its data
};

EntryAt entry_at(const std::string& bytes, const std::string& name)
{
    const Layout l = layout_of(bytes);
    for (size_t i = 0; i < l.central.size(); ++i) {
        // Compares the stored name, which starts right after the 46-byte fixed part and has the
        // length held at offset 28, with the name asked for.
        if (bytes.compare(l.central[i] + 46, get(bytes, l.central[i] + 28, 2), name) == 0) {
            const size_t local = l.local[i];
            // A local header is 30 fixed bytes plus its own name and extra lengths, at offsets 26
            // and 28, which can differ from the central header's. The data starts right after
            // them.
            return {l.central[i], local, local + 30 + get(bytes, local + 26, 2) + get(bytes, local + 28, 2)};
        }
    }
    ADD_FAILURE() << "no entry " << name;
    // Returns all zero offsets after the failure is recorded, so a caller that patches them writes
    // at the start of the archive.
    return {};
}

// Each test gets its own scratch folder for patched archives, so file_of can reuse the default
// name test.zip in every case.
class ZDriverTest : public testing::Test {
protected:
    // An archive of the given bytes in the scratch folder.
    std::string file_of(const std::string& bytes, const std::string& name = "test.zip")
    {
        // Overwrites any earlier archive of the same name; the refused-archive loops rely on this
        // to reuse one path for every case.
        write_bytes(dir / name, bytes);
        return dir / name;
    }

    filetest::ScratchDir dir;
};

// --- good archives ---------------------------------------------------------------

TEST_F(ZDriverTest, ListsTheCentralDirectoryInItsOrder)
{
    const std::string path = archive("small");
    Mounted m = mount(path);
    // A successful mount sets stop, leaves the error buffer untouched and logs nothing.
    ASSERT_TRUE(m.driver) << m.error;
    EXPECT_TRUE(m.stop);
    EXPECT_EQ(m.error, "untouched");
    EXPECT_TRUE(m.lines.empty()) << testing::PrintToString(m.lines);

    // Entries keep the central directory's order. Each gives its number, the lower-cased virtual
    // path, the path in the archive's case and its type.
    const std::vector<Entry> expected = {
        {0, "/m/readme.txt", "/m/Readme.TXT", FILE},
        {1, "/m/empty.txt", "/m/empty.txt", FILE},
        {2, "/m/data", "/m/Data", FOLDER},
        {3, "/m/data/stored.bin", "/m/Data/Stored.bin", FILE},
        {4, "/m/data/sub/text.txt", "/m/Data/Sub/Text.txt", FILE},
        {5, "/m/data/sub/empty.txt", "/m/Data/Sub/Empty.txt", FILE},
    };
    EXPECT_EQ(entries_of(*m.driver), expected);

    zuvfs::IDriver& d = *m.driver;
    EXPECT_STREQ(d.name(), "ZipDriver");
    EXPECT_EQ(std::string_view(d.info()), "ZDriver::no info");
    EXPECT_EQ(std::string_view(d.first_source()), "first");
    EXPECT_EQ(std::string_view(d.second_source()), path);
    EXPECT_EQ(std::string_view(d.mount_point()), "/m/");
    EXPECT_EQ(std::string_view(d.tag()), "tag");
    EXPECT_EQ(d.id(), 5u);
    EXPECT_FALSE(d.pass_through());
    EXPECT_FALSE(d.has_open_files());

    const auto& entries = static_cast<zuvfs::ZDriver&>(d).entries();
    EXPECT_STREQ(entries[2].archiveName.c_str(), "Data");
    EXPECT_STREQ(entries[4].archiveName.c_str(), "Data/Sub/Text.txt");
    // compressedSize must equal the 4-byte field at offset 20 of the entry's central header.
    EXPECT_EQ(entries[4].compressedSize, get(read_bytes(path), entry_at(read_bytes(path), "Data/Sub/Text.txt").central + 20, 4));
    EXPECT_EQ(entries[4].uncompressedSize, 20000u);
}

TEST_F(ZDriverTest, ReadsStoredAndDeflatedEntriesWholeAndStreamed)
{
    Mounted m = mount(archive("small"));
    ASSERT_TRUE(m.driver);
    zuvfs::IDriver& d = *m.driver;
    std::string hello;
    // 50 lines of 10 bytes each, the 500-byte contents that SpoiledEntriesFailAlone later checks
    // Readme.TXT against.
    for (int i = 0; i < 50; ++i)
        hello += "hello zip\n";
    const std::map<std::string, std::string> expected = {
        {"/m/Readme.TXT", hello},         {"/m/empty.txt", ""},
        {"/m/Data/Stored.bin", pattern(2000)}, {"/m/Data/Sub/Text.txt", text(20000)},
        {"/m/Data/Sub/Empty.txt", ""},
    };
    const std::vector<std::string> lines = logged_lines([&] {
        // Each entry is read twice, whole and streamed, so both paths must give the same bytes,
        // including for empty entries.
        for (const auto& [path, bytes] : expected) {
            SCOPED_TRACE(path);
            const uint64_t n = number_of(d, path);
            EXPECT_EQ(read_whole(d, n), bytes);
            EXPECT_EQ(read_stream(d, n), bytes);
        }
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

TEST_F(ZDriverTest, StatGivesSizeStampAndType)
{
    Mounted m = mount(archive("small"));
    ASSERT_TRUE(m.driver);
    zuvfs::FileStat record{};
    ASSERT_TRUE(m.driver->stat(number_of(*m.driver, "/m/Data/Sub/Text.txt"), &record));
    EXPECT_EQ(record.size, 20000u);
    // The stamp is the seconds of the entry's date plus the CRC-32 of its contents, so equal dates
    // with different contents give different stamps.
    EXPECT_EQ(record.time, crc_of(text(20000)) + FIXTURE_TIME);
    EXPECT_EQ(record.type, FILE);

    ASSERT_TRUE(m.driver->stat(number_of(*m.driver, "/m/Data"), &record));
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(record.time, FIXTURE_TIME); // the CRC of nothing is 0
    EXPECT_EQ(record.type, FOLDER);
}

TEST_F(ZDriverTest, StampsReadDosTimesWithoutTimeZone)
{
    Mounted m = mount(archive("dates"));
    ASSERT_TRUE(m.driver) << m.error;
    struct Case {
        std::string path;
        std::string bytes;
        int64_t seconds;
    };
    // Dates that name no moment add nothing to the CRC.
    for (const Case& c : {Case{"/m/leap.txt", "1", utc(2024, 2, 29, 23, 59, 58)},
                          Case{"/m/epoch.txt", "2", 315532800}, Case{"/m/feb30.txt", "3", 0},
                          Case{"/m/month0.txt", "4", 0}, Case{"/m/hour24.txt", "5", 0}}) {
        SCOPED_TRACE(c.path);
        zuvfs::FileStat record{};
        ASSERT_TRUE(m.driver->stat(number_of(*m.driver, c.path), &record));
        EXPECT_EQ(record.time, crc_of(c.bytes) + c.seconds);
    }
}

TEST_F(ZDriverTest, OpenFileReadsTheEntryIntoMemory)
{
    const std::string path = archive("small");
    Mounted m = mount(path);
    ASSERT_TRUE(m.driver);
    // Taken before open_file so that the later check can show the in-memory file leaves the
    // driver's count as it was.
    const int64_t references = m.driver->ref_count();
    zuvfs::FilePtr file(m.driver->open_file(number_of(*m.driver, "/m/Data/Sub/Text.txt")));
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->name(), "Data/Sub/Text.txt");
    EXPECT_STREQ(file->second_name(), path.c_str());
    EXPECT_EQ(file->size(), 20000u);
    EXPECT_EQ(text_of(file->read_all()), text(20000));
    EXPECT_EQ(m.driver->ref_count(), references); // the file holds no reference to the driver

    // Folders have no contents, so open_file gives null for them.
    EXPECT_EQ(m.driver->open_file(number_of(*m.driver, "/m/Data")), nullptr);
}

TEST_F(ZDriverTest, StreamedEntryHoldsTheDriver)
{
    Mounted m = mount(archive("small"));
    ASSERT_TRUE(m.driver);
    zu::ReaderPtr reader = m.driver->open_reader(number_of(*m.driver, "/m/Data/Sub/Text.txt"));
    ASSERT_TRUE(reader);
    EXPECT_STREQ(reader->name(), "/m/Data/Sub/Text.txt");
    EXPECT_EQ(reader->remaining(), 20000u);
    // While a reader is open the driver reports open files.
    EXPECT_TRUE(m.driver->has_open_files());

    // The reader outlives the driver's last other holder.
    m.driver.reset();
    char head[9] = {};
    ASSERT_EQ(reader->read(head, 8), 8u);
    EXPECT_STREQ(head, "line 0 v");
    // After 8 bytes read and 100 skipped the reader stands at offset 108, so the span must begin
    // with bytes 108 to 111 of the text.
    EXPECT_EQ(reader->remaining(), 20000u - 8);
    EXPECT_EQ(reader->skip(100), 100u);
    const zu::ReadSpan span = reader->span();
    ASSERT_NE(span.size, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.data), 4), text(112).substr(108, 4));
    // skip is asked for 1 MiB but returns only the 20000 - 108 bytes that were left.
    EXPECT_EQ(reader->skip(1 << 20), 20000u - 108);
    EXPECT_EQ(reader->remaining(), 0u);

    // A stored entry is read into memory.
    m = mount(archive("small"));
    zu::ReaderPtr stored = m.driver->open_reader(number_of(*m.driver, "/m/Data/Stored.bin"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->remaining(), 2000u);
    EXPECT_EQ(read_through(*stored, 7), pattern(2000));
}

TEST_F(ZDriverTest, LargeEntriesStreamThroughTheirCompressedBytesOnly)
{
    Mounted m = mount(archive("large"));
    ASSERT_TRUE(m.driver);
    const auto& entries = static_cast<zuvfs::ZDriver&>(*m.driver).entries();
    ASSERT_EQ(entries.size(), 2u);
    // Above 1 MiB, so this entry's compressed bytes are streamed from the file rather than read at
    // once.
    EXPECT_GT(entries[0].compressedSize, 1u << 20); // streamed from the file, not read at once
    const std::string noise = pattern(1536 * 1024);
    const std::string words = text(3 << 20);
    EXPECT_EQ(read_whole(*m.driver, 0), noise);
    EXPECT_EQ(read_whole(*m.driver, 1), words);
    // A small and a large piece size, so reads both within and across the driver's internal chunks
    // must give the same bytes.
    for (size_t piece : {size_t(4096), size_t(300000)}) {
        SCOPED_TRACE(piece);
        zu::ReaderPtr reader = m.driver->open_reader(0);
        ASSERT_TRUE(reader);
        EXPECT_EQ(read_through(*reader, piece), noise);
        reader = m.driver->open_reader(1);
        ASSERT_TRUE(reader);
        EXPECT_EQ(read_through(*reader, piece), words);
    }
}

TEST_F(ZDriverTest, ArchiveOfFoldersOnly)
{
    Mounted m = mount(archive("folders"));
    ASSERT_TRUE(m.driver) << m.error;
    const std::vector<Entry> expected = {
        {0, "/m/a", "/m/A", FOLDER}, {1, "/m/a/b", "/m/A/B", FOLDER}, {2, "/m/c", "/m/C", FOLDER}};
    EXPECT_EQ(entries_of(*m.driver), expected);
    const std::vector<std::string> lines = logged_lines([&] {
        // Every entry of this archive is a folder, so none of the three read calls gives anything,
        // and none logs.
        for (uint64_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(m.driver->read_file(i));
            EXPECT_FALSE(m.driver->open_reader(i));
            EXPECT_EQ(m.driver->open_file(i), nullptr);
        }
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

TEST_F(ZDriverTest, NamesKeepTheirCaseAndNormaliseInsideTheMountPoint)
{
    // Mounted at "/" so the expected virtual paths show the normaliser's result with no prefix.
    Mounted m = mount(archive("names"), "/");
    ASSERT_TRUE(m.driver) << m.error;
    const std::vector<Entry> expected = {
        {0, "/upper/case.txt", "/UPPER/CASE.TXT", FILE},
        {1, "/nodir/", "/NoDir/", FILE}, // no folder attribute: a file, '/' kept
        {2, "/same.txt", "/same.txt", FILE},
        {3, "/same.txt", "/same.txt", FILE},
        {4, "/dot.txt", "/dot.txt", FILE},
        {5, "/inside.txt", "/inside.txt", FILE},
        {6, "/abs.txt", "/abs.txt", FILE},
        {7, "/a/back.txt", "/a/back.txt", FILE},
    };
    EXPECT_EQ(entries_of(*m.driver), expected);
    const auto& entries = static_cast<zuvfs::ZDriver&>(*m.driver).entries();
    EXPECT_STREQ(entries[1].archiveName.c_str(), "NoDir/");
    EXPECT_STREQ(entries[5].archiveName.c_str(), "/inside.txt"); // as the normaliser spells it
    EXPECT_STREQ(entries[7].archiveName.c_str(), "a/back.txt");
    // Both entries of the same name are read, each its own.
    EXPECT_EQ(read_whole(*m.driver, 2), "first");
    EXPECT_EQ(read_whole(*m.driver, 3), "second");
    EXPECT_EQ(read_whole(*m.driver, 1), "");
    EXPECT_EQ(read_whole(*m.driver, 0), "upper");
}

TEST_F(ZDriverTest, Zip64RecordsAndExtraBlocks)
{
    // Both recipes must mount without a log line.
    for (const char* recipe : {"zip64", "zip64-unsaturated"}) {
        SCOPED_TRACE(recipe);
        Mounted m = mount(archive(recipe));
        ASSERT_TRUE(m.driver) << m.error;
        EXPECT_TRUE(m.lines.empty()) << testing::PrintToString(m.lines);
    }
    Mounted m = mount(archive("zip64"));
    const std::vector<Entry> expected = {
        {0, "/m/s.txt", "/m/s.txt", FILE}, {1, "/m/deep/d.txt", "/m/Deep/D.txt", FILE}, {2, "/m/deep", "/m/Deep", FOLDER}};
    EXPECT_EQ(entries_of(*m.driver), expected);
    EXPECT_EQ(read_whole(*m.driver, 0), "stored bytes");
    EXPECT_EQ(read_stream(*m.driver, 1), text(5000));
    zuvfs::FileStat record{};
    ASSERT_TRUE(m.driver->stat(1, &record));
    EXPECT_EQ(record.size, 5000u);

    m = mount(archive("zip64-unsaturated"));
    EXPECT_EQ(read_whole(*m.driver, 0), "a");
    EXPECT_EQ(read_whole(*m.driver, 1), text(300));
}

TEST_F(ZDriverTest, MissingExtensionIsAdded)
{
    // Only data.zip exists; mounting "data" must find it by adding the extension, and the driver's
    // second source then names the .zip file.
    write_bytes(dir / "data.zip", read_bytes(archive("small")));
    Mounted m = mount(dir / "data");
    ASSERT_TRUE(m.driver) << m.error;
    EXPECT_EQ(std::string_view(m.driver->second_source()), dir / "data.zip");
    EXPECT_EQ(std::string_view(m.driver->first_source()), "first");

    // A file without the extension is read as it is, and its failure reported.
    write_bytes(dir / "data", "no zip");
    m = mount(dir / "data");
    EXPECT_FALSE(m.driver);
    EXPECT_EQ(m.error, failure(dir / "data", "Invalid zip signature."));
}

TEST_F(ZDriverTest, NoFileGivesNoDriverAndNoText)
{
    std::filesystem::create_directory(dir / "folder");
    // A missing path and a folder are both not archives: no driver, no stop, and neither an error
    // text nor a log line.
    for (const std::string& source : {dir / "missing", dir / "folder"}) {
        SCOPED_TRACE(source);
        Mounted m = mount(source);
        EXPECT_FALSE(m.driver);
        EXPECT_FALSE(m.stop);
        EXPECT_EQ(m.error, "untouched");
        EXPECT_TRUE(m.lines.empty()) << testing::PrintToString(m.lines);
    }
}

// --- refused archives -------------------------------------------------------------

// How to make a refused archive from the bytes of a recipe, and the reason.
struct Refused {
    // The SCOPED_TRACE label of the case.
    const char* what;
    const char* recipe; // nullptr: bytes made from nothing
    // May be empty when the recipe's own bytes are already refused.
    std::function<void(std::string&)> change;
    const char* reason;
};

const char* const BAD_SIGNATURE = "Invalid zip signature.";
const char* const BAD_END = "Invalid EndOfCentralDirectoryRecord.";
const char* const BAD_LOCATOR64 = "Invalid EndOfCentralDirectoryLocator64.";
const char* const BAD_END64 = "Invalid EndOfCentralDirectoryRecord64.";
const char* const BAD_HEADER = "Invalid CentralDirectoryFileHeader.";
// The exact reason texts the driver writes after the failure prefix.
const char* const NO_ZIP64_EXTRA = "Extra fields missing 64 bit file record.";

// Offsets from the end of a ZIP64 archive.
constexpr size_t END64_FROM_END = 98;
// From the end: 98 is the 56-byte ZIP64 end record, the 20-byte locator and the 22-byte end
// record; 42 is the locator and the end record.
constexpr size_t LOCATOR64_FROM_END = 42;

// An end record whose entry count is saturated, after "PK" and n - 24 zeros.
std::string saturated_end(size_t n)
{
    // With the 22-byte end record appended the result is n bytes long: 2 + (n - 24) + 22.
    std::string bytes = "PK" + std::string(n - 24, '\0');
    std::string end(22, '\0');
    put(end, 0, 4, 0x06054b50);
    // 0xFFFF at offset 8 is the saturated count that sends a reader to the ZIP64 records, and 46
    // at offset 12 gives a non-zero directory size.
    put(end, 8, 2, 0xFFFF);
    put(end, 12, 4, 46);
    return bytes + end;
}

void expect_refused(const Refused& c, const std::string& path)
{
    Mounted m = mount(path);
    // A refused archive gives no driver, leaves stop false and writes the reason, but logs
    // nothing.
    EXPECT_FALSE(m.driver);
    EXPECT_FALSE(m.stop);
    EXPECT_EQ(m.error, failure(path, c.reason));
    EXPECT_TRUE(m.lines.empty()) << testing::PrintToString(m.lines);
}

TEST_F(ZDriverTest, RefusedArchivesGiveTheirReason)
{
    // Texts of fewer than two bytes, or not starting with "PK", fail the signature check; "PK"
    // alone or an archive whose end record cannot be found fails as a bad end record.
    const std::vector<Refused> cases = {
        {"a text file", nullptr, [](std::string& b) { b = "not an archive"; }, BAD_SIGNATURE},
        {"one byte", nullptr, [](std::string& b) { b = "P"; }, BAD_SIGNATURE},
        {"an empty file", nullptr, [](std::string& b) { b = ""; }, BAD_SIGNATURE},
        {"the signature only", nullptr, [](std::string& b) { b = "PK"; }, BAD_END},
        {"an archive comment", "comment", nullptr, BAD_END},
        {"no entries", "empty", nullptr, BAD_END},
        {"end signature", "small", [](std::string& b) { put(b, b.size() - 22, 4, 0x06054b51); }, BAD_END},
        {"directory size 0", "small", [](std::string& b) { put(b, b.size() - 22 + 12, 4, 0); }, BAD_END},
        {"locator signature", "zip64", [](std::string& b) { put(b, b.size() - LOCATOR64_FROM_END, 4, 0); },
         BAD_LOCATOR64},
        {"no room for the locator", nullptr, [](std::string& b) { b = saturated_end(41); }, BAD_LOCATOR64},
        {"ZIP64 record signature", "zip64", [](std::string& b) { put(b, b.size() - END64_FROM_END, 4, 0); },
         BAD_END64},
        {"no room for the ZIP64 record", nullptr,
         [](std::string& b) {
             // 97 bytes leaves room for the 42-byte locator and end record but not for the 98
             // bytes the ZIP64 record also needs; the locator signature is written so only the
             // ZIP64 record fails.
             b = saturated_end(97);
             put(b, b.size() - LOCATOR64_FROM_END, 4, 0x07064b50);
         },
         BAD_END64},
        {"central signature", "small", [](std::string& b) { put(b, layout_of(b).central[3], 4, 0x02014b51); },
         BAD_HEADER},
        {"no ZIP64 extra block", "zip64-no-extra", nullptr, NO_ZIP64_EXTRA},
        {"ZIP64 block of another size", "zip64",
         [](std::string& b) {
             // s.txt: 46-byte header, 5-byte name, then the block's size.
             const size_t central = get(b, b.size() - END64_FROM_END + 48, 8);
             // s.txt is the first central header at the ZIP64 directory offset. The ZIP64 block's
             // size field follows its 2-byte id after the 46-byte header and the 5-byte name, and
             // is set to 16.
             put(b, central + 46 + 5 + 2, 2, 16);
         },
         NO_ZIP64_EXTRA},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases without a recipe start from an empty string and build all their bytes in change.
        std::string bytes = c.recipe ? read_bytes(archive(c.recipe)) : std::string();
        if (c.change)
            c.change(bytes);
        expect_refused(c, file_of(bytes));
    }
}

TEST_F(ZDriverTest, ErrorTextIsCutToItsSize)
{
    const std::string path = file_of("no archive");
    zuvfs::ZDriverFactory factory;
    bool stop = true;
    char error[20];
    memset(error, 'x', sizeof(error));
    // With a size of 0 the factory must write nothing at all, not even a terminating zero.
    EXPECT_FALSE(factory.create_driver(1, "a", path.c_str(), "/", "", error, 0, &stop));
    EXPECT_EQ(error[0], 'x'); // size 0: nothing written
    EXPECT_FALSE(stop);
    EXPECT_FALSE(factory.create_driver(1, "a", path.c_str(), "/", "", error, sizeof(error), &stop));
    // A 20-byte buffer keeps the first 19 characters of the failure text and its terminating zero.
    EXPECT_STREQ(error, "ZipDriver: Failed t");
}

// Malformed archives: every size, count, offset and name is checked against
// the archive, and each gives the failure of the record it spoils, nothing
// else (no read beyond the file, no log line of a failed seek).
TEST_F(ZDriverTest, MalformedDirectoriesAreRefused)
{
    // Offsets are taken from the archive as it stands when each change runs, so they follow any
    // earlier patch.
    auto central = [](std::string& b, size_t i) { return layout_of(b).central[i]; };
    auto zip64_directory = [](const std::string& b) { return size_t(get(b, b.size() - END64_FROM_END + 48, 8)); };
    const std::vector<Refused> cases = {
        {"directory cut short", "small",
         [](std::string& b) {
             const Layout l = layout_of(b);
             // Keeps the first two central headers and 20 bytes of the third, then the end record,
             // which still claims the six entries of "small".
             b = b.substr(0, l.central[2] + 20) + b.substr(l.end);
             put(b, b.size() - 22 + 16, 4, l.directory);
         },
         BAD_HEADER},
        {"one entry more than the directory holds", "small",
         [](std::string& b) { put(b, b.size() - 22 + 8, 2, 7); }, BAD_HEADER},
        {"count far beyond the file", "small", [](std::string& b) { put(b, b.size() - 22 + 8, 2, 0xFFFE); },
         BAD_HEADER},
        {"directory offset beyond the file", "small",
         [](std::string& b) { put(b, b.size() - 22 + 16, 4, b.size() + 100); }, BAD_HEADER},
        {"directory offset at the end", "small", [](std::string& b) { put(b, b.size() - 22 + 16, 4, b.size()); },
         BAD_HEADER},
        {"directory offset near 4 GiB", "small", [](std::string& b) { put(b, b.size() - 22 + 16, 4, 0xFFFFFFFE); },
         BAD_HEADER},
        {"directory offset at a local header", "small", [](std::string& b) { put(b, b.size() - 22 + 16, 4, 0); },
         BAD_HEADER},
        {"name beyond the file", "small", [&](std::string& b) { put(b, central(b, 5) + 28, 2, 0xFFFF); },
         BAD_HEADER},
        {"extra field beyond the file", "small", [&](std::string& b) { put(b, central(b, 5) + 30, 2, 0xFFFF); },
         BAD_HEADER},
        {"comment beyond the file", "small", [&](std::string& b) { put(b, central(b, 5) + 32, 2, 0xFFFF); },
         BAD_HEADER},
        {"ZIP64 count of 2^64 - 1", "zip64",
         [](std::string& b) { put(b, b.size() - END64_FROM_END + 32, 8, ~uint64_t(0)); }, BAD_HEADER},
        {"ZIP64 directory offset of 2^63", "zip64",
         [](std::string& b) { put(b, b.size() - END64_FROM_END + 48, 8, uint64_t(1) << 63); }, BAD_HEADER},
        {"ZIP64 directory offset of 2^64 - 1", "zip64",
         [](std::string& b) { put(b, b.size() - END64_FROM_END + 48, 8, ~uint64_t(0)); }, BAD_HEADER},
        {"extra block beyond its field", "zip64",
         [&](std::string& b) {
             // Deep/ carries a 5-byte block in front of its ZIP64 block.
             size_t at = zip64_directory(b);
             for (int i = 0; i < 2; ++i)
                 at += 46 + get(b, at + 28, 2) + get(b, at + 30, 2) + get(b, at + 32, 2);
             // Two headers past the ZIP64 directory offset lies Deep/. After its 46-byte header
             // and 5-byte name, the 2-byte id of the first extra block is followed by its size,
             // set to 0xFFFF to run past the extra field.
             put(b, at + 46 + 5 + 2, 2, 0xFFFF);
         },
         NO_ZIP64_EXTRA},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case here starts from a recipe and changes it, so neither recipe nor change may be
        // null.
        std::string bytes = read_bytes(archive(c.recipe));
        c.change(bytes);
        expect_refused(c, file_of(bytes));
    }
}

TEST_F(ZDriverTest, NamesLeavingTheMountPointAreRefused)
{
    // ../evil.txt, a/../../evil.txt, ..\evil.txt, .x/../../evil.txt,
    // a/b/../../../evil.txt, ../ and sub/../../ (folders).
    for (int i = 0; i < 7; ++i) {
        const std::string recipe = "escape-" + std::to_string(i);
        SCOPED_TRACE(recipe);
        // The same names are refused whatever the mount point, including "/", where there is no
        // parent inside the mount point to fall back to.
        for (const std::string mountPoint : {"/m/", "/", "/m/n/"}) {
            SCOPED_TRACE(mountPoint);
            const std::string path = archive(recipe);
            Mounted m = mount(path, mountPoint);
            EXPECT_FALSE(m.driver);
            EXPECT_EQ(m.error, failure(path, BAD_HEADER));
            EXPECT_TRUE(m.lines.empty()) << testing::PrintToString(m.lines);
        }
    }
}

// --- entries that cannot be read ------------------------------------------------

TEST_F(ZDriverTest, UnsupportedEntriesGiveNoneWithoutMessage)
{
    Mounted m = mount(archive("methods"));
    ASSERT_TRUE(m.driver) << m.error;
    Mounted b = mount(archive("bzip2"));
    ASSERT_TRUE(b.driver) << b.error;
    // All reads of unsupported methods and of encrypted entries must fail quietly, while entries
    // in a supported form in the same archives still read.
    const std::vector<std::string> lines = logged_lines([&] {
        // Deflate64, encrypted (stored and deflated), shrunk.
        for (const char* path : {"/m/deflate64.bin", "/m/encrypted.txt", "/m/encrypted-deflated.txt", "/m/shrunk.bin"}) {
            SCOPED_TRACE(path);
            const uint64_t n = number_of(*m.driver, path);
            EXPECT_FALSE(m.driver->read_file(n));
            EXPECT_FALSE(m.driver->open_reader(n));
            EXPECT_EQ(m.driver->open_file(n), nullptr);
        }
        EXPECT_EQ(read_whole(*m.driver, number_of(*m.driver, "/m/plain.txt")), "plain");
        // bzip2
        EXPECT_FALSE(b.driver->read_file(0));
        EXPECT_FALSE(b.driver->open_reader(0));
        EXPECT_EQ(read_whole(*b.driver, 1), "stored");
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
}

// How to spoil one entry of "small", what its reads give and what they log.
struct Unreadable {
    const char* what;
    const char* entry; // stored name
    // Gets the entry's offsets as found before the change, so a change can patch any field of that
    // entry.
    std::function<void(std::string&, const EntryAt&)> change;
    std::vector<std::string> wholeLog; // of read_file
    // Only failures of the local header are logged by open_reader; for bad sizes or deflate data
    // the stream opens and fails later without a log line.
    bool readerLogs;                   // open_reader logs the same line
};

TEST_F(ZDriverTest, SpoiledEntriesFailAlone)
{
    const std::string header = "Invalid local file header: ";
    const std::vector<Unreadable> cases = {
        {"local signature", "Data/Stored.bin", [](std::string& b, const EntryAt& e) { put(b, e.local, 4, 0); },
         {header + "Data/Stored.bin"}, true},
        {"local header beyond the file", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 42, 4, b.size() + 1000); },
         {header + "Data/Sub/Text.txt"}, true},
        {"local header over the end", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 42, 4, b.size() - 29); },
         {header + "Data/Sub/Text.txt"}, true},
        {"local header offset near 4 GiB", "Data/Stored.bin",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 42, 4, 0xFFFFFFFE); },
         {header + "Data/Stored.bin"}, true},
        {"local name beyond the file", "Data/Sub/Empty.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.local + 26, 2, 0xFFFF); },
         {header + "Data/Sub/Empty.txt"}, true},
        {"local extra beyond the file", "Data/Sub/Empty.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.local + 28, 2, 0xFFFF); },
         {header + "Data/Sub/Empty.txt"}, true},
        {"stored size beyond the file", "Data/Stored.bin",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 0x7FFFFFFF); }, {}, false},
        {"compressed size beyond the file", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 20, 4, 0x7FFFFFFF); }, {}, false},
        {"corrupt deflate data", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { b[e.data] = 0x07; }, // final block of the reserved type
         {"Decompress error: -3, file: Data/Sub/Text.txt"}, false},
        {"stream larger than its size", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 19999); },
         {"Decompress error: -5, file: Data/Sub/Text.txt"}, false},
        {"stream ending before its size", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 20001); },
         {"Decompress error: -3, file: Data/Sub/Text.txt"}, false},
        {"compressed bytes cut short", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 20, 4, 1000); },
         {"Decompress error: -5, file: Data/Sub/Text.txt"}, false},
        {"size that deflate cannot reach", "Data/Sub/Text.txt",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 0xFFFFFFF0); },
         {"Decompress error: -3, file: Data/Sub/Text.txt"}, false},
    };
    for (const Unreadable& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = read_bytes(archive("small"));
        // entry_at is evaluated on the unchanged bytes before change runs, so the offsets it gives
        // are still those of the original layout.
        c.change(bytes, entry_at(bytes, c.entry));
        Mounted m = mount(file_of(bytes));
        ASSERT_TRUE(m.driver) << m.error;
        const uint64_t n = number_of(*m.driver, std::string("/m/") + c.entry);
        // Both read_file and open_file must fail with the same log lines, checked by
        // expect_messages.
        std::vector<std::string> lines = logged_lines([&] { EXPECT_FALSE(m.driver->read_file(n)); });
        filetest::expect_messages(lines, c.wholeLog);
        lines = logged_lines([&] { EXPECT_EQ(m.driver->open_file(n), nullptr); });
        filetest::expect_messages(lines, c.wholeLog);
        // The stream of a spoiled deflated entry may open; its failure comes
        // as a read error.
        lines = logged_lines([&] {
            zu::ReaderPtr reader = m.driver->open_reader(n);
            if (reader) {
                EXPECT_THROW(read_through(*reader), zu::ReadError);
            }
        });
        filetest::expect_messages(lines, c.readerLogs ? c.wholeLog : std::vector<std::string>{});
        // The other entries read as before.
        EXPECT_EQ(read_whole(*m.driver, number_of(*m.driver, "/m/Readme.TXT"))->size(), 500u);
    }
}

TEST_F(ZDriverTest, StreamsRaiseTheReadErrorOfTheirFault)
{
    struct Case {
        const char* what;
        std::function<void(std::string&, const EntryAt&)> change;
        std::function<void(zu::Reader&)> expect;
    };
    const std::vector<Case> cases = {
        {"stream ending before its size",
         [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 20001); },
         [](zu::Reader& r) { EXPECT_THROW(read_through(r), zu::ReadFormatError); }},
        {"compressed bytes cut short", [](std::string& b, const EntryAt& e) { put(b, e.central + 20, 4, 1000); },
         [](zu::Reader& r) { EXPECT_THROW(read_through(r), zu::ReadFormatError); }},
        {"stream larger than its size", [](std::string& b, const EntryAt& e) { put(b, e.central + 24, 4, 19999); },
         [](zu::Reader& r) {
             try {
                 read_through(r);
                 ADD_FAILURE() << "no error";
             } catch (const zu::ZlibError& e) {
                 // A stream of more data than its stated size ends as a ZlibError carrying
                 // Z_BUF_ERROR.
                 EXPECT_EQ(e.code, Z_BUF_ERROR);
             }
         }},
        {"corrupt deflate data", [](std::string& b, const EntryAt& e) { b[e.data] = 0x07; },
         [](zu::Reader& r) {
             try {
                 read_through(r);
                 ADD_FAILURE() << "no error";
             } catch (const zu::ZlibError& e) {
                 // The reserved block type in the first byte makes zlib report Z_DATA_ERROR with
                 // its own message.
                 EXPECT_EQ(e.code, Z_DATA_ERROR);
                 EXPECT_STREQ(e.what(), "invalid block type");
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = read_bytes(archive("small"));
        c.change(bytes, entry_at(bytes, "Data/Sub/Text.txt"));
        Mounted m = mount(file_of(bytes));
        ASSERT_TRUE(m.driver);
        zu::ReaderPtr reader = m.driver->open_reader(number_of(*m.driver, "/m/Data/Sub/Text.txt"));
        ASSERT_TRUE(reader);
        c.expect(*reader);
    }

    // A size that deflate cannot reach opens no stream at all.
    std::string bytes = read_bytes(archive("small"));
    // 0xFFFFFFF0 at offset 24 is a size no deflate stream of this entry can reach, so open_reader
    // gives null instead of a reader that fails later.
    put(bytes, entry_at(bytes, "Data/Sub/Text.txt").central + 24, 4, 0xFFFFFFF0);
    Mounted m = mount(file_of(bytes));
    EXPECT_FALSE(m.driver->open_reader(number_of(*m.driver, "/m/Data/Sub/Text.txt")));
}

TEST_F(ZDriverTest, ArchiveGoneAfterMountLogsItsOpenError)
{
    const std::string path = file_of(read_bytes(archive("small")));
    Mounted m = mount(path);
    ASSERT_TRUE(m.driver);
    // The archive is removed after mounting, so each read must reopen the file and fail.
    std::filesystem::remove(path);
    // The text logged for the failed open, compared exactly by each check below.
    const std::string openError = "[" + path + "] CreateFile(RO): No such file or directory";
    const uint64_t n = number_of(*m.driver, "/m/Readme.TXT");
    filetest::expect_messages(logged_lines([&] { EXPECT_FALSE(m.driver->read_file(n)); }), {openError});
    filetest::expect_messages(logged_lines([&] { EXPECT_FALSE(m.driver->open_reader(n)); }), {openError});
    filetest::expect_messages(logged_lines([&] { EXPECT_EQ(m.driver->open_file(n), nullptr); }), {openError});
}

TEST_F(ZDriverTest, ZipInflateFillsExactlyItsOutput)
{
    const std::string data = text(5000);
    uLongf packedSize = compressBound(uLong(data.size()));
    std::string packed(packedSize, '\0');
    // A raw deflate stream: zlib's stream without its 2-byte header and
    // 4-byte checksum.
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                       reinterpret_cast<const Bytef*>(data.data()), uLong(data.size())),
              Z_OK);
    // compress writes a zlib stream: skipping its 2-byte header and dropping its 4-byte Adler-32
    // trailer, 6 bytes in all, leaves the raw deflate data.
    const auto* raw = reinterpret_cast<const uint8_t*>(packed.data()) + 2;
    const uint64_t rawSize = packedSize - 6;
    // One byte more than the data, so the call asking for data.size() + 1 stays inside the buffer.
    std::string out(data.size() + 1, '\0');
    auto* to = reinterpret_cast<uint8_t*>(out.data());
    // zip_inflate succeeds only when the output size matches the data exactly. One byte short
    // gives Z_BUF_ERROR, one byte over gives Z_DATA_ERROR, and half the input gives Z_BUF_ERROR.
    EXPECT_EQ(zuvfs::zip_inflate(raw, rawSize, to, data.size()), Z_STREAM_END);
    EXPECT_EQ(out.substr(0, data.size()), data);
    EXPECT_EQ(zuvfs::zip_inflate(raw, rawSize, to, data.size() - 1), Z_BUF_ERROR);
    EXPECT_EQ(zuvfs::zip_inflate(raw, rawSize, to, data.size() + 1), Z_DATA_ERROR);
    EXPECT_EQ(zuvfs::zip_inflate(raw, rawSize / 2, to, data.size()), Z_BUF_ERROR);
}

TEST_F(ZDriverTest, EntriesReadFromSeveralThreadsAtOnce)
{
    Mounted m = mount(archive("small"));
    ASSERT_TRUE(m.driver);
    const uint64_t textEntry = number_of(*m.driver, "/m/Data/Sub/Text.txt");
    const uint64_t storedEntry = number_of(*m.driver, "/m/Data/Stored.bin");
    const std::string words = text(20000);
    const std::string stored = pattern(2000);
    std::vector<std::thread> threads;
    // Counts wrong reads across threads. Each comparison adds 1 for a mismatch and 0 otherwise, so
    // four threads of 20 rounds of three reads must leave it at 0.
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                bad += read_whole(*m.driver, textEntry) != words;
                bad += read_stream(*m.driver, textEntry) != words;
                bad += read_whole(*m.driver, storedEntry) != stored;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
