/*
 * Tests the zucz archive driver end to end through its factory. Each test builds archive bytes
 * with zucztest::Writer, sometimes overwrites 8-byte fields at offsets the Writer's Layout
 * reports, writes them to a scratch directory and mounts them with the fixture's mount helpers. A
 * Mount records what one factory call yielded, so every test can check the result and the silence
 * of the log together. The tests then list and stat entries and read them as whole buffers,
 * streams and open files. They also cover refused archives, broken entries, archives cut or
 * removed after mounting, and concurrent readers.
 */
#include "zuvfs/Drivers/ZUCZDriver.h"

#include "zu/ReadError.h"
#include "zuvfs/Drivers/ZUCZFile.h"

#include "FileTestSupport.h"
#include "ZuczWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using filetest::Entry;
using filetest::entries_of;
using filetest::expect_messages;
using filetest::logged_lines;
using filetest::pattern;
using filetest::text_of;
using filetest::write_bytes;
using zucztest::put64;
using zuvfs::FILE_TYPE_FILE;
using zuvfs::FILE_TYPE_FOLDER;

// What one mount gave: the driver, the factory's error text and whether it
// raised zu::ReadFormatError, with the lines it logged.
struct Mount {
    // Null when the archive was refused or when zu::ReadFormatError left the factory.
    zu::RefPtr<zuvfs::IDriver> driver;
    // Copied from the caller's buffer, which starts empty, so "" means the factory wrote no text.
    std::string error;
    // Set whenever zu::ReadFormatError is caught, after its message has been checked.
    bool formatError = false;
    // Only the lines logged while create_driver ran.
    std::vector<std::string> logged;
};

// Everything of a reader, in reads of step bytes.
std::string drain(zu::Reader& reader, uint64_t step)
{
    // The loop stops at the first short read, so a size that is a multiple of step costs one extra
    // read returning 0; e.g. 2000 bytes in steps of 1000 read 1000, 1000, then 0.
    std::string out;
    // One buffer is reused for every read; only its first n bytes are kept each time.
    std::string piece(step, '\0');
    for (;;) {
        const uint64_t n = reader.read(piece.data(), step);
        out.append(piece, 0, n);
        if (n < step)
            return out;
    }
}

// Bytes of the header of the zstd frame at the start of bytes: magic number,
// descriptor, window, dictionary id and content size.
size_t frame_header_size(const std::string& bytes)
{
    // Byte 4 follows the 4-byte magic number, so bytes must begin with a frame; the constant 5
    // below counts magic plus descriptor.
    const uint8_t descriptor = uint8_t(bytes[4]);
    // A single-segment frame has no window byte, and its content-size field takes one byte even
    // when the size flag is 0.
    const bool singleSegment = descriptor & 0x20;
    const size_t dictionary[] = {0, 1, 2, 4};
    const size_t content[] = {singleSegment ? 1u : 0u, 2, 4, 8};
    // Worked example: descriptor 0x60 gives singleSegment, dictionary index 0 and content index 1,
    // so 5 + 0 + 0 + 2 = 7; descriptor 0x00 gives 5 + 1 + 0 + 0 = 6.
    return 5 + (singleSegment ? 0 : 1) + dictionary[descriptor & 3] + content[descriptor >> 6];
}

// Counts the process's open descriptors by listing /proc/self/fd; whatever the listing itself uses
// appears alike in every count, so differences between two counts are exact.
int open_descriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Each test gets its own scratch directory and one factory shared by every mount in that test.
class ZUCZDriverTest : public testing::Test {
protected:
    // The path every archive is written to; mounts name it as "pack", so the factory must add the
    // extension.
    std::string archive() const { return dir / "pack.zucz"; }

    // Writes bytes as pack.zucz and mounts the source "pack" at mountPoint.
    Mount mount(const std::string& bytes, const std::string& mountPoint = "/m/")
    {
        write_bytes(archive(), bytes);
        // Mounting by the extensionless name is what the factory-naming test shows is resolved to
        // archive().
        return mount_source(dir / "pack", mountPoint);
    }

    // Every mount uses id 5, first source "first" and tag "tag", which the naming test checks back
    // on the driver.
    Mount mount_source(const std::string& source, const std::string& mountPoint = "/m/")
    {
        Mount m;
        // 512 bytes is large enough for every refusal text these tests compare in full.
        char error[512] = "";
        // stop starts true, so the check below proves the factory cleared it on every outcome,
        // including runs where zu::ReadFormatError escapes.
        bool stop = true;
        m.logged = logged_lines([&] {
            try {
                // Runs inside logged_lines so that anything the factory logs while parsing is
                // captured in m.logged.
                m.driver = factory.create_driver(5, "first", source.c_str(), mountPoint.c_str(), "tag", error,
                                                 sizeof(error), &stop);
            } catch (const zu::ReadFormatError& e) {
                // Indexes whose tables run past their end must all fail with this one message.
                EXPECT_STREQ(e.what(), "Not enough input data");
                m.formatError = true;
            }
        });
        EXPECT_FALSE(stop);
        m.error = error;
        return m;
    }

    // The archive of most tests: raw and zstd entries, upper-case names,
    // folders, a backslash as separator.
    zucztest::Writer sample() const
    {
        // Files come first with indexes 0 to 3, folders after with 4 and 5; sizes are 5000, 10,
        // 370000 and 0, and empty.txt keeps time 0.
        zucztest::Writer w;
        w.folder("Models", 11);
        w.folder("Models\\Sub", 12);
        w.file("Models/Ship.VKM", pattern(5000, 1), true).time = 101;
        w.file("readme.txt", "plain text", false).time = 102;
        // Mixes a backslash and a slash in one name, and 300000 repeated bytes before a pattern,
        // giving 370000 bytes.
        w.file("Models\\Sub/Big.bin", std::string(300000, 'z') + pattern(70000, 2), true).time = 103;
        w.file("empty.txt", "", false);
        return w;
    }

    std::string refusal(const char* reason) const
    {
        // The exact text a refused archive leaves in the caller's buffer; reason is one of the
        // driver's reason constants.
        return "ZUCZDriver: Failed to open zucz archive " + archive() + ". Reason: " + reason + ".";
    }

    filetest::ScratchDir dir;
    zuvfs::ZUCZDriverFactory factory;
};

TEST_F(ZUCZDriverTest, FactoryAddsTheExtensionOnlyWhenMissing)
{
    write_bytes(archive(), sample().build());
    // The same archive is named with and without its extension; both must resolve to the full
    // archive path.
    for (const std::string& source : {dir / "pack", dir / "pack.zucz"}) {
        SCOPED_TRACE(source);
        const Mount m = mount_source(source);
        ASSERT_TRUE(m.driver);
        EXPECT_EQ(m.driver->second_source().c_str(), archive());
        EXPECT_STREQ(m.driver->first_source().c_str(), "first");
        EXPECT_STREQ(m.driver->mount_point().c_str(), "/m/");
        EXPECT_STREQ(m.driver->tag().c_str(), "tag");
        EXPECT_EQ(m.driver->id(), 5u);
        EXPECT_STREQ(m.driver->name(), "ZUCZDriver");
        // A mount that succeeds neither reports info nor logs anything.
        EXPECT_TRUE(m.driver->info().empty());
        EXPECT_TRUE(m.logged.empty());
    }
}

TEST_F(ZUCZDriverTest, SourcesThatAreNoArchiveFileGiveNoDriverAndNoText)
{
    // Folders and pipes carrying the extension, so only the kind of file makes the factory decline
    // them.
    std::filesystem::create_directory(dir / "folder.zucz");
    // A factory that opened non-regular sources would hang this test here.
    ASSERT_EQ(mkfifo((dir / "pipe.zucz").c_str(), 0600), 0); // opening it would block
    for (const std::string& source : {dir / "missing", dir / "folder", dir / "pipe"}) {
        SCOPED_TRACE(source);
        const Mount m = mount_source(source);
        EXPECT_FALSE(m.driver);
        // Unlike a refused archive, a source that isn't an archive file leaves the error buffer
        // empty.
        EXPECT_EQ(m.error, "");
        EXPECT_TRUE(m.logged.empty());
    }
}

TEST_F(ZUCZDriverTest, EnumeratesFilesThenFoldersByLowerCasedKeys)
{
    const Mount m = mount(sample().build());
    ASSERT_TRUE(m.driver);
    // Keys are lower-cased, backslashes become slashes, and the mount point is prefixed; files
    // keep Writer order and folders follow.
    const std::vector<Entry> expected = {
        {0, "/m/models/ship.vkm", "/m/models/ship.vkm", FILE_TYPE_FILE},
        {1, "/m/readme.txt", "/m/readme.txt", FILE_TYPE_FILE},
        {2, "/m/models/sub/big.bin", "/m/models/sub/big.bin", FILE_TYPE_FILE},
        {3, "/m/empty.txt", "/m/empty.txt", FILE_TYPE_FILE},
        {4, "/m/models", "/m/models", FILE_TYPE_FOLDER},
        {5, "/m/models/sub", "/m/models/sub", FILE_TYPE_FOLDER},
    };
    EXPECT_EQ(entries_of(*m.driver), expected);

    struct Case {
        uint64_t entry;
        zuvfs::FileStat stat;
    };
    // Big.bin's 370000 is 300000 plus 70000; empty.txt's time 0 is the Writer default; folders
    // report size 0 and their own times.
    for (const Case& c : {Case{0, {5000, 101, FILE_TYPE_FILE}}, Case{1, {10, 102, FILE_TYPE_FILE}},
                          Case{2, {370000, 103, FILE_TYPE_FILE}}, Case{3, {0, 0, FILE_TYPE_FILE}},
                          Case{4, {0, 11, FILE_TYPE_FOLDER}}, Case{5, {0, 12, FILE_TYPE_FOLDER}}}) {
        SCOPED_TRACE(c.entry);
        // Prefilled with 9s so each compared field proves stat wrote it.
        zuvfs::FileStat record{9, 9, 9};
        EXPECT_TRUE(m.driver->stat(c.entry, &record));
        EXPECT_EQ(record.size, c.stat.size);
        EXPECT_EQ(record.time, c.stat.time);
        EXPECT_EQ(record.type, c.stat.type);
    }
}

TEST_F(ZUCZDriverTest, ReadsRawAndZstdEntriesWholeAndAsStreams)
{
    const zucztest::Writer w = sample();
    const Mount m = mount(w.build());
    ASSERT_TRUE(m.driver);
    // Reader names keep the archive's case, with the backslash turned into a slash, unlike the
    // lower-cased keys.
    const std::string paths[] = {"/m/Models/Ship.VKM", "/m/readme.txt", "/m/Models/Sub/Big.bin", "/m/empty.txt"};
    const auto logged = logged_lines([&] {
        for (uint64_t i = 0; i < w.files.size(); ++i) {
            SCOPED_TRACE(w.files[i].name);
            const std::string& data = w.files[i].data;
            zu::RefPtr<zu::IBuffer> whole = m.driver->read_file(i);
            ASSERT_TRUE(whole);
            EXPECT_EQ(text_of(whole), data);
            // 1000 forces many reads and a short last one; 1 << 20 exceeds every entry here, so
            // one short read ends each stream.
            for (uint64_t step : {uint64_t(1000), uint64_t(1) << 20}) {
                zu::ReaderPtr reader = m.driver->open_reader(i);
                ASSERT_TRUE(reader);
                EXPECT_EQ(reader->remaining(), data.size());
                EXPECT_EQ(reader->name(), paths[i]);
                EXPECT_EQ(drain(*reader, step), data);
                EXPECT_EQ(reader->remaining(), 0u);
            }
        }
    });
    EXPECT_TRUE(logged.empty());
    // Folders are not read.
    EXPECT_FALSE(m.driver->read_file(4));
    EXPECT_FALSE(m.driver->open_reader(5));
    EXPECT_EQ(m.driver->open_file(4), nullptr);
}

TEST_F(ZUCZDriverTest, StreamSkipsAndSpans)
{
    zucztest::Writer w;
    const std::string data = pattern(200000, 3);
    // The same data stored zstd-compressed as entry 0 and raw as entry 1, so both stream kinds
    // face identical checks.
    w.file("a", data, true);
    w.file("b", data, false);
    const Mount m = mount(w.build());
    ASSERT_TRUE(m.driver);
    for (uint64_t i : {0, 1}) {
        SCOPED_TRACE(i);
        zu::ReaderPtr reader = m.driver->open_reader(i);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->skip(1000), 1000u);
        // A span exposes bytes already buffered at the current position without copying; its size
        // depends on the stream.
        const zu::ReadSpan span = reader->span();
        ASSERT_GT(span.size, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.data), 10), data.substr(1000, 10));
        EXPECT_EQ(reader->skip(span.size), span.size);
        EXPECT_EQ(reader->remaining(), data.size() - 1000 - span.size);
        // Skipping 2^40 bytes returns only what was left, 200000 - 1000 - span.size.
        EXPECT_EQ(reader->skip(uint64_t(1) << 40), data.size() - 1000 - span.size);
        EXPECT_EQ(reader->remaining(), 0u);
    }
}

TEST_F(ZUCZDriverTest, OpenFileReadsSeeksAndSkipsWithinTheEntry)
{
    const zucztest::Writer w = sample();
    const Mount m = mount(w.build());
    ASSERT_TRUE(m.driver);
    const std::string& data = w.files[0].data;
    zuvfs::FilePtr file(m.driver->open_file(0));
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->name(), "/m/Models/Ship.VKM");
    EXPECT_STREQ(file->second_name(), "Models/Ship.VKM");
    EXPECT_EQ(file->size(), 5000u);
    // One reference is the mount's, the other the open file's.
    EXPECT_EQ(m.driver->ref_count(), 2); // the file holds the driver

    std::string piece(100, '\0');
    EXPECT_EQ(file->read(piece.data(), 100), 100u);
    EXPECT_EQ(piece, data.substr(0, 100));
    EXPECT_EQ(file->tell(), 100u);
    // Skips are relative: 100 + 900 = 1000, then 1000 - 500 = 500.
    EXPECT_TRUE(file->skip(900));
    EXPECT_TRUE(file->skip(-500));
    // From 500, -501 would reach -1 and 4501 would reach 5001 past the 5000-byte size; both fail
    // and leave the position at 500.
    EXPECT_FALSE(file->skip(-501));
    EXPECT_FALSE(file->skip(4501));
    EXPECT_EQ(file->tell(), 500u);
    // A seek past the size fails without moving; 4990 leaves 10 bytes, so the read below returns
    // 10 and the next 0.
    EXPECT_FALSE(file->seek(5001));
    EXPECT_EQ(file->tell(), 500u);
    EXPECT_TRUE(file->seek(4990));
    EXPECT_EQ(file->read(piece.data(), 100), 10u);
    EXPECT_EQ(piece.substr(0, 10), data.substr(4990));
    EXPECT_EQ(file->read(piece.data(), 100), 0u);
    // Entries are read-only: a write stores nothing.
    EXPECT_EQ(file->write("x", 1), 0u);
    // read_all yields the whole entry although the position is already at the end, and leaves the
    // position there.
    EXPECT_EQ(text_of(file->read_all()), data);
    EXPECT_EQ(file->tell(), 5000u);

    // Entry 3 is the zero-byte file: reads give 0 bytes and an empty buffer, not a failure.
    zuvfs::FilePtr empty(m.driver->open_file(3));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->read(piece.data(), 10), 0u);
    EXPECT_EQ(empty->read_all()->size(), 0u);
}

TEST_F(ZUCZDriverTest, OpenFileOutlivesItsDriver)
{
    const zucztest::Writer w = sample();
    Mount m = mount(w.build());
    ASSERT_TRUE(m.driver);
    zuvfs::FilePtr file(m.driver->open_file(2));
    zu::ReaderPtr reader = m.driver->open_reader(0);
    ASSERT_TRUE(file && reader);
    // Reported while the file and the reader are open.
    EXPECT_TRUE(m.driver->has_open_files());
    m.driver = nullptr; // as an unmount does: the file and the reader still hold it
    // Both still read in full after the mount's reference is gone.
    EXPECT_EQ(text_of(file->read_all()), w.files[2].data);
    EXPECT_EQ(drain(*reader, 4096), w.files[0].data);
}

TEST_F(ZUCZDriverTest, ArchivesWithoutFilesMount)
{
    zucztest::Writer foldersOnly;
    foldersOnly.folder("A", 1);
    foldersOnly.folder("A/B", 2);
    // An archive of folders only lists just those folders.
    Mount m = mount(foldersOnly.build());
    ASSERT_TRUE(m.driver);
    const std::vector<Entry> expected = {{0, "/m/a", "/m/a", FILE_TYPE_FOLDER}, {1, "/m/a/b", "/m/a/b", FILE_TYPE_FOLDER}};
    EXPECT_EQ(entries_of(*m.driver), expected);

    // A Writer with no entries still builds an archive that mounts with nothing listed.
    m = mount(zucztest::Writer().build());
    ASSERT_TRUE(m.driver);
    EXPECT_TRUE(entries_of(*m.driver).empty());
    EXPECT_TRUE(m.logged.empty());
}

TEST_F(ZUCZDriverTest, NameSpansAreCutToTheBlob)
{
    zucztest::Writer w;
    w.file("one.txt", "1");
    w.file("two.txt", "2");
    zucztest::Layout at;
    // Layout gives the offsets of the fields the test overwrites below.
    std::string bytes = w.build(&at);
    // Each file span is 16 bytes, offset then length, so +8 is one.txt's length and +16 is
    // two.txt's offset.
    put64(bytes, at.fileSpansAt + 8, 1000);              // one.txt runs on into two.txt and is cut
    put64(bytes, at.fileSpansAt + 16, uint64_t(1) << 40); // two.txt begins beyond the blob: no name
    const Mount m = mount(bytes);
    ASSERT_TRUE(m.driver);
    const std::vector<Entry> listed = entries_of(*m.driver);
    ASSERT_EQ(listed.size(), 2u);
    // one.txt's length of 1000 is cut at the end of the name blob, so its name swallows two.txt's
    // bytes.
    EXPECT_EQ(listed[0].key, "/m/one.txttwo.txt");
    // A name beyond the blob is empty, leaving only the mount point as key.
    EXPECT_EQ(listed[1].key, "/m/");
    zuvfs::FilePtr file(m.driver->open_file(1));
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->second_name(), "");
    // A broken name doesn't stop the entry's data from being read.
    EXPECT_EQ(text_of(file->read_all()), "2");
}

// Archives refused by their trailer, their index flag or their names: the
// factory's text, and nothing logged.
TEST_F(ZUCZDriverTest, RefusedArchivesGiveTheirReason)
{
    const char* broken = zuvfs::ZUCZ_BROKEN;
    const char* encrypted = zuvfs::ZUCZ_ENCRYPTED;
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        const char* reason;
        std::string mountPoint = "/m/";
    };
    // Each case builds the sample archive after changing one Writer setting.
    auto with = [this](std::function<void(zucztest::Writer&)> change) {
        return [this, change] {
            zucztest::Writer w = sample();
            change(w);
            return w.build();
        };
    };
    // Each case builds the sample archive and then overwrites bytes at Layout offsets.
    auto patched = [this](std::function<void(std::string&, const zucztest::Layout&)> change) {
        return [this, change] {
            zucztest::Layout at;
            std::string bytes = sample().build(&at);
            change(bytes, at);
            return bytes;
        };
    };
    // Adds one more file or folder with the given name to the sample archive.
    auto escaping = [&](std::string name, bool folder = false) {
        return with([name, folder](zucztest::Writer& w) {
            if (folder)
                w.folder(name);
            else
                w.file(name, "x");
        });
    };
    const std::vector<Case> cases = {
        {"wrong tag", with([](zucztest::Writer& w) { w.tag = "ZUCY"; }), broken},
        {"version 2", with([](zucztest::Writer& w) { w.version = 2; }), broken},
        {"version 4", with([](zucztest::Writer& w) { w.version = 4; }), broken},
        {"empty file", [] { return std::string(); }, broken},
        {"shorter than the trailer", [this] { return sample().build().substr(0, 39); }, broken},
        {"index past the start", patched([](std::string& b, const zucztest::Layout& at) {
             // The first trailer field is the index size; the trailer is 40 bytes, so size - 39
             // claims one byte more than precedes the trailer and the index would begin before
             // byte 0.
             put64(b, at.trailerAt, b.size() - 39);
         }), broken},
        {"index size all ones", patched([](std::string& b, const zucztest::Layout& at) {
             // An all-ones size can't be subtracted from the trailer offset without wrapping; it
             // must still be refused.
             put64(b, at.trailerAt, ~uint64_t(0));
         }), broken},
        {"encryption field", with([](zucztest::Writer& w) { w.encryption = 1; }), encrypted},
        {"index flag", with([](zucztest::Writer& w) { w.indexFlag = 2; }), encrypted},
        {"file name climbs out", escaping("../outside.txt"), broken},
        {"file name climbs out through a folder", escaping("Models/../../outside.txt"), broken},
        {"file name climbs out with backslashes", escaping("..\\..\\outside.txt"), broken},
        {"folder name climbs out", escaping("a/../..", true), broken},
        {"name climbs above the root", escaping("../etc/passwd"), broken, "/"},
        {"hidden segment then climb", escaping(".a/../../x"), broken, "/"},
        {"overlapping names beyond the index", [] {
             // Every file span names the whole blob: more name bytes than the index holds.
             zucztest::Writer w;
             // A 1000-byte name makes a long blob that every span below is stretched over.
             w.file(std::string(1000, 'n'), "x");
             for (const char* name : {"a", "b", "c"})
                 w.file(name, "x");
             zucztest::Layout at;
             std::string b = w.build(&at);
             for (int i = 0; i < 4; ++i) {
                 // Offset 0 and length all ones, cut to the blob, give each of the four files the
                 // whole blob as name, more name bytes than the index holds.
                 put64(b, at.fileSpansAt + 16 * i, 0);
                 put64(b, at.fileSpansAt + 16 * i + 8, ~uint64_t(0));
             }
             return b;
         }, broken},
    };
    // Each case is refused by reason text alone: no driver, no exception, nothing logged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Mount m = mount(c.bytes(), c.mountPoint);
        EXPECT_FALSE(m.driver);
        EXPECT_FALSE(m.formatError);
        EXPECT_EQ(m.error, refusal(c.reason));
        EXPECT_TRUE(m.logged.empty()) << testing::PrintToString(m.logged);
    }
}

TEST_F(ZUCZDriverTest, NamesThatStayInsideTheMountPointAreKept)
{
    zucztest::Writer w;
    // "a/../b.txt" collapses to b.txt, "./c.txt" to c.txt, and the leading slash of "/d.txt" is
    // dropped.
    w.file("a/../b.txt", "b");
    w.file("./c.txt", "c");
    w.file("/d.txt", "d");
    w.folder("x/..");
    const Mount m = mount(w.build());
    ASSERT_TRUE(m.driver) << m.error;
    const std::vector<Entry> listed = entries_of(*m.driver);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].key, "/m/b.txt");
    EXPECT_EQ(listed[1].key, "/m/c.txt");
    EXPECT_EQ(listed[2].key, "/m/d.txt");
    // "x/.." collapses to nothing, so the folder's key is the mount point without its trailing
    // slash.
    EXPECT_EQ(listed[3].key, "/m");
}

TEST_F(ZUCZDriverTest, ErrorTextFitsTheCallersBuffer)
{
    // 64 bytes of 'x' aren't a valid archive, so the factory writes its refusal text.
    write_bytes(archive(), std::string(64, 'x'));
    char small[16];
    memset(small, '#', sizeof(small));
    bool stop = true;
    EXPECT_FALSE(factory.create_driver(1, "s", (dir / "pack").c_str(), "/m/", "", small, sizeof(small), &stop));
    // The 16-byte buffer holds the first 15 characters and a terminator.
    EXPECT_STREQ(small, "ZUCZDriver: Fai");
    char untouched[4] = "abc";
    // A buffer size of 0 means nothing is written, not even a terminator.
    EXPECT_FALSE(factory.create_driver(1, "s", (dir / "pack").c_str(), "/m/", "", untouched, 0, &stop));
    EXPECT_STREQ(untouched, "abc");
}

// Indexes whose tables run past the index: zu::ReadFormatError leaves the
// factory, nothing is allocated for the claimed counts, nothing is logged.
TEST_F(ZUCZDriverTest, IndexThatEndsEarlyRaisesReadFormatError)
{
    struct Case {
        const char* what;
        std::function<void(std::string&, const zucztest::Layout&)> change;
    };
    // 2^62 bytes cannot fit any index built here.
    const uint64_t huge = uint64_t(1) << 62;
    const std::vector<Case> cases = {
        {"index too small for its flag", [](std::string& b, const zucztest::Layout& at) { put64(b, at.trailerAt, 2); }},
        {"blob A beyond the index", [&](std::string& b, const zucztest::Layout& at) { put64(b, at.blobALengthAt, huge); }},
        {"name blob beyond the index",
         [&](std::string& b, const zucztest::Layout& at) { put64(b, at.namesLengthAt, huge); }},
        {"skipped table beyond the index",
         [&](std::string& b, const zucztest::Layout& at) { put64(b, at.tableCountAt, huge); }},
        {"folder count beyond the index",
         [&](std::string& b, const zucztest::Layout& at) { put64(b, at.folderCountAt, huge); }},
        {"one file more than the index holds",
         [](std::string& b, const zucztest::Layout& at) { put64(b, at.fileCountAt, 5); }},
        {"file count all ones", [](std::string& b, const zucztest::Layout& at) { put64(b, at.fileCountAt, ~uint64_t(0)); }},
        {"index cut before its last records", [](std::string& b, const zucztest::Layout& at) {
             // The index begins where it did, but its size leaves out the last 32-byte records.
             const std::string index = b.substr(at.indexStart, at.indexSize - 1);
             // The index is shortened by one byte and the trailer kept, so its last record is
             // incomplete.
             b = b.substr(0, at.indexStart) + index + b.substr(at.trailerAt);
             // The new trailer starts 40 bytes before the end; its first field, the index size, is
             // set to the shortened length.
             put64(b, b.size() - 40, at.indexSize - 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zucztest::Layout at;
        std::string bytes = sample().build(&at);
        c.change(bytes, at);
        const Mount m = mount(bytes);
        // An early end escapes as an exception, and the error buffer stays empty.
        EXPECT_TRUE(m.formatError);
        EXPECT_FALSE(m.driver);
        EXPECT_EQ(m.error, "");
        EXPECT_TRUE(m.logged.empty()) << testing::PrintToString(m.logged);
    }
}

// Entries whose records do not fit the archive or their frame: the archive
// mounts, and each read gives the failure of the entry alone.
TEST_F(ZUCZDriverTest, BrokenEntriesFailAlone)
{
    enum Stream { STREAM_OK, NO_STREAM, STREAM_FORMAT_ERROR, STREAM_ZSTD_ERROR };
    struct Case {
        const char* what;
        std::function<void(zucztest::Writer&)> write;
        std::function<void(std::string&, const zucztest::Layout&)> patch;
        const char* message; // of read_file, after the path; "" for none
        Stream stream;
    };
    // Entry records are 8-byte fields at entriesAt: 0 is the offset, 1 the stored size, 2 the
    // unpacked size.
    auto entry = [](int field, uint64_t value) {
        return [field, value](std::string& b, const zucztest::Layout& at) { put64(b, at.entriesAt + 8 * field, value); };
    };
    const uint64_t huge = uint64_t(1) << 62;
    // e.bin is written first, so its record is the one at entriesAt and its data starts the
    // archive.
    auto zstd = [](zucztest::Writer& w) { w.file("e.bin", pattern(3000, 4), true); };
    auto raw = [](zucztest::Writer& w) { w.file("e.bin", pattern(3000, 4), false); };
    // Leaves the built bytes unchanged; the Writer's own setting makes the entry broken.
    auto none = [](std::string&, const zucztest::Layout&) {};
    const std::vector<Case> cases = {
        {"zstd offset beyond the archive", zstd, entry(0, huge), "", NO_STREAM},
        {"zstd stored size beyond the archive", zstd, entry(1, huge), "", NO_STREAM},
        {"zstd stored bytes run past the end", zstd,
         [](std::string& b, const zucztest::Layout& at) { put64(b, at.entriesAt, b.size() - 100); }, "", NO_STREAM},
        {"zstd unpacked size beyond any frame", zstd, entry(2, huge), "Can't extract file %s.", STREAM_ZSTD_ERROR},
        {"zstd unpacked size differs from the frame", zstd, entry(2, 2999), "Can't extract file %s.",
         STREAM_ZSTD_ERROR},
        {"zstd frame without content size",
         [](zucztest::Writer& w) { w.file("e.bin", pattern(3000, 4), true).contentSize = false; }, none,
         "Can't extract file %s.", STREAM_OK},
        {"zstd frame cut short", zstd,
         [](std::string& b, const zucztest::Layout& at) {
             uint64_t stored;
             memcpy(&stored, b.data() + at.entriesAt + 8, 8);
             // Storing 5 bytes fewer makes the stream end inside the frame.
             put64(b, at.entriesAt + 8, stored - 5);
         },
         "Can't decompress file %s.", STREAM_FORMAT_ERROR},
        {"zstd frame corrupt",
         zstd,
         [](std::string& b, const zucztest::Layout&) {
             // The first block's type becomes the reserved one.
             b[frame_header_size(b)] |= 0x06;
         },
         "Can't decompress file %s.", STREAM_ZSTD_ERROR},
        {"raw offset beyond the archive", raw, entry(0, huge), "", NO_STREAM},
        {"raw unpacked size beyond the archive", raw, entry(2, huge), "", STREAM_OK},
        {"raw stored size beyond the archive", raw, entry(1, huge), nullptr, NO_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zucztest::Writer w;
        c.write(w);
        // A second, intact entry that must still read after the first one fails.
        w.file("good.txt", "good", true);
        zucztest::Layout at;
        std::string bytes = w.build(&at);
        c.patch(bytes, at);
        const Mount m = mount(bytes);
        ASSERT_TRUE(m.driver) << m.error;

        // Whole reads, directly and through an open file.
        zu::RefPtr<zu::IBuffer> whole;
        std::vector<std::string> expected;
        if (c.message && *c.message)
            expected.push_back(std::string(c.message).replace(std::string(c.message).find("%s"), 2, "/m/e.bin"));
        if (c.message) {
            // The whole read fails, logging either nothing or exactly the one expected line.
            expect_messages(logged_lines([&] { whole = m.driver->read_file(0); }), expected);
            EXPECT_FALSE(whole);
            zuvfs::FilePtr file(m.driver->open_file(0));
            ASSERT_TRUE(file);
            char byte;
            // open_file itself succeeds; the same failure and message show at the first read.
            expect_messages(logged_lines([&] { EXPECT_EQ(file->read(&byte, 1), 0u); }), expected);
        } else {
            // Raw: the stored size is not read for the whole entry.
            whole = m.driver->read_file(0);
            EXPECT_TRUE(whole);
        }

        // The stream.
        const auto logged = logged_lines([&] {
            zu::ReaderPtr reader = m.driver->open_reader(0);
            if (c.stream == NO_STREAM) {
                EXPECT_FALSE(reader);
                return;
            }
            ASSERT_TRUE(reader);
            std::string out(4096, '\0');
            try {
                // Reads until a short read; failing streams throw, and the catch clause reached
                // tells which failure occurred.
                while (reader->read(out.data(), out.size()) == out.size()) {
                }
                EXPECT_EQ(c.stream, STREAM_OK);
            } catch (const zu::ZstdError&) {
                EXPECT_EQ(c.stream, STREAM_ZSTD_ERROR);
            } catch (const zu::ReadFormatError&) {
                EXPECT_EQ(c.stream, STREAM_FORMAT_ERROR);
            }
        });
        // Stream failures surface only as exceptions, never in the log.
        EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);

        // The other entry is not touched.
        EXPECT_EQ(text_of(m.driver->read_file(1)), "good");
    }
}

TEST_F(ZUCZDriverTest, StreamOfAnArchiveCutAfterMountingEndsWithReadFormatError)
{
    zucztest::Writer w;
    w.file("raw", pattern(100000, 5), false);
    w.file("zstd", pattern(100000, 6), true);
    const std::string bytes = w.build();
    const Mount m = mount(bytes);
    ASSERT_TRUE(m.driver);
    for (uint64_t i : {0, 1}) {
        SCOPED_TRACE(i);
        zu::ReaderPtr reader = m.driver->open_reader(i);
        ASSERT_TRUE(reader);
        // The file is cut after the reader opened, so the stream runs into the missing bytes.
        ASSERT_EQ(truncate(archive().c_str(), 50000), 0);
        std::string out(300000, '\0');
        EXPECT_THROW(reader->read(out.data(), out.size()), zu::ReadFormatError);
        // The reader keeps failing instead of returning 0 as if the entry had ended.
        EXPECT_THROW(reader->read(out.data(), 1), zu::ReadFormatError); // and after that, too
        // A whole read of the cut entry gives nothing, without a message.
        EXPECT_TRUE(logged_lines([&] { EXPECT_FALSE(m.driver->read_file(i)); }).empty());
        // Restores the full archive so the next entry starts from the same bytes.
        write_bytes(archive(), bytes);
    }
}

TEST_F(ZUCZDriverTest, ArchiveThatCannotBeOpenedForReadingLogsAndIsTriedAgain)
{
    const zucztest::Writer w = sample();
    const std::string bytes = w.build();
    const Mount m = mount(bytes);
    ASSERT_TRUE(m.driver);
    // Removing the archive after the mount makes every later open of it fail.
    std::filesystem::remove(archive());
    const auto logged = logged_lines([&] {
        EXPECT_FALSE(m.driver->read_file(1));
        EXPECT_EQ(m.driver->open_file(1), nullptr);
        EXPECT_FALSE(m.driver->open_reader(1));
    });
    const std::string line = "[" + archive() + "] CreateFile(OVERLAPPED): No such file or directory";
    // Each of the three calls tries to open again and logs once, so a failed open isn't
    // remembered.
    expect_messages(logged, {line, line, line});
    write_bytes(archive(), bytes);
    // Once the file is back, reads work again on the same driver.
    EXPECT_EQ(text_of(m.driver->read_file(1)), "plain text");
}

// The archive is opened once, also when several threads read first at the
// same time.
TEST_F(ZUCZDriverTest, ThreadsReadingFirstOpenTheArchiveOnce)
{
    const zucztest::Writer w = sample();
    write_bytes(archive(), w.build());
    constexpr int THREADS = 8;
    // Twenty rounds repeat the race between first reads.
    for (int round = 0; round < 20; ++round) {
        const Mount m = mount_source(dir / "pack");
        ASSERT_TRUE(m.driver);
        // Counted after the mount, so only descriptors opened by the reads below add to it.
        const int before = open_descriptors();
        std::barrier start(THREADS);
        std::atomic<int> good{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&, t] {
                // The barrier releases all threads at once, so their first reads overlap.
                start.arrive_and_wait();
                // Threads share the four sample files, two threads per file.
                const uint64_t file = uint64_t(t) % w.files.size();
                zu::RefPtr<zu::IBuffer> b = m.driver->read_file(file);
                good += b && text_of(b) == w.files[file].data;
            });
        }
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(good.load(), THREADS);
        // Exactly one more descriptor: the archive opened once and kept for all threads.
        EXPECT_EQ(open_descriptors(), before + 1);
    }
}

TEST_F(ZUCZDriverTest, ManyThreadsReadOneArchive)
{
    zucztest::Writer w;
    for (int i = 0; i < 64; ++i)
        w.file("f" + std::to_string(i), pattern(1000 + 997 * i, i), i % 3 != 0);
    const Mount m = mount(w.build());
    ASSERT_TRUE(m.driver);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; ++round) {
                for (uint64_t i = 0; i < w.files.size(); ++i) {
                    // Offsetting by 7 * t makes the threads start on different files.
                    const uint64_t file = (i + uint64_t(t) * 7) % w.files.size();
                    const std::string& data = w.files[file].data;
                    zu::RefPtr<zu::IBuffer> b = m.driver->read_file(file);
                    bad += !b || text_of(b) != data;
                    // A stream is opened on a quarter of the reads, mixing streams with whole
                    // reads.
                    if ((i + round) % 4 == 0) {
                        zu::ReaderPtr reader = m.driver->open_reader(file);
                        // Steps of 777 bytes divide no entry size evenly, so each stream ends on a
                        // short read.
                        bad += !reader || drain(*reader, 777) != data;
                    }
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
