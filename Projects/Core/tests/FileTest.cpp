/*
 * Tests the zuvfs file objects through their shared IFile interface: WinFileRaw over real files in
 * a scratch folder, and MemReader over a shared buffer. Each test writes bytes with write_bytes,
 * opens a file, and drives its reads, seeks, skips and writes, checking results and positions.
 * Failures are checked by capturing standard error with logged_lines, then matching the end of
 * each line against the expected "[name] Call(arg): system text" message. Files opened for a
 * driver must hold a reference to it for as long as they live; CountedDriver lets the tests watch
 * that count and its destroy call.
 */
#include "zuvfs/FileIO.h"
#include "zuvfs/MemReader.h"
#include "zuvfs/WinFileRaw.h"

#include "FileTestSupport.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

using filetest::expect_messages;
using filetest::logged_lines;
using filetest::read_bytes;
using filetest::write_bytes;

using zuvfs::FilePtr;

// A driver that only counts the references its files hold.
class CountedDriver final : public zu::RefCountedImpl<zuvfs::IDriver> {
public:
    // The count starts at 1, and the test's owner RefPtr takes over that reference without adding
    // one: with one file open the count reads 2, not 3.
    CountedDriver() : RefCountedImpl(1, "src", "src", "/mounted/", "") {}

    // Each driver operation finds nothing, because these tests use the driver only for its
    // reference count.
    void enumerate(zuvfs::EnumerateCallback, void*) override {}
    bool stat(uint64_t, zuvfs::FileStat*) override { return false; }
    zuvfs::IFile* open_file(uint64_t) override { return nullptr; }
    const char* name() const override { return "CountedDriver"; }
    zu::RefPtr<zu::IBuffer> read_file(uint64_t) override { return {}; }
    zu::ReaderPtr open_reader(uint64_t) override { return {}; }

    bool destroyed = false;

private:
    // Only sets a flag instead of freeing, because the driver lives on the test's stack; the test
    // sees it called once the last reference goes.
    void destroy() override { destroyed = true; }
};

class WinFileRawTest : public testing::Test {
protected:
    filetest::ScratchDir dir;
};

TEST_F(WinFileRawTest, ReadsSeeksAndSkipsLikeAStream)
{
    const std::string path = dir / "data.bin";
    write_bytes(path, "0123456789");
    FilePtr file(zuvfs::WinFileRaw::open_read(path, false, zuvfs::WinFileRaw::SEQUENTIAL_SCAN));
    ASSERT_TRUE(file);
    EXPECT_STREQ(file->name(), path.c_str());
    // A file opened with open_read reports the path as both its names.
    EXPECT_STREQ(file->second_name(), path.c_str());
    EXPECT_EQ(file->size(), 10u);

    char out[16] = {};
    // Every call here succeeds, so nothing may be logged: a zero-byte read and a zero-byte write
    // both answer 0 silently, unlike the three-byte write in the failure test.
    const auto quiet = logged_lines([&] {
        EXPECT_EQ(file->read(out, 0), 0u);
        EXPECT_EQ(file->read(out, 4), 4u);
        EXPECT_EQ(std::string(out, 4), "0123");
        EXPECT_EQ(file->tell(), 4u);
        EXPECT_TRUE(file->skip(3));
        // Position 4 plus a skip of 3 is 7, so a 16-byte read of the 10-byte file answers only the
        // last 3 bytes.
        EXPECT_EQ(file->read(out, 16), 3u); // the end of the file
        EXPECT_EQ(std::string(out, 3), "789");
        // The read left the position at 10, so skipping back 5 lands on 5.
        EXPECT_TRUE(file->skip(-5));
        EXPECT_EQ(file->tell(), 5u);
        EXPECT_TRUE(file->seek(1));
        EXPECT_EQ(file->read(out, 2), 2u);
        EXPECT_EQ(std::string(out, 2), "12");
        EXPECT_EQ(file->write("x", 0), 0u);
    });
    EXPECT_TRUE(quiet.empty()) << testing::PrintToString(quiet);

    // read all gives the whole file and keeps the position.
    zu::RefPtr<zu::IBuffer> all = file->read_all();
    ASSERT_TRUE(all);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(all->data()), size_t(all->size())), "0123456789");
    // The seek to 1 and the 2-byte read left the position at 3, and read_all does not move it.
    EXPECT_EQ(file->tell(), 3u);
}

TEST_F(WinFileRawTest, ReadAllOfAnEmptyFileIsAnEmptyBuffer)
{
    const std::string path = dir / "empty";
    write_bytes(path, "");
    FilePtr file(zuvfs::WinFileRaw::open_read(path, false, 0));
    ASSERT_TRUE(file);
    zu::RefPtr<zu::IBuffer> all = file->read_all();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 0u);
    EXPECT_EQ(file->tell(), 0u);
}

TEST_F(WinFileRawTest, FailedCallsLogTheFileTheCallAndTheSystemText)
{
    const std::string path = dir / "data.bin";
    write_bytes(path, "abc");
    FilePtr file(zuvfs::WinFileRaw::open_read(path, false, 0));
    ASSERT_TRUE(file);
    const auto lines = logged_lines([&] {
        EXPECT_EQ(file->write("xyz", 3), 0u);
        EXPECT_FALSE(file->skip(-100));
        // The all-ones offset shows as -1 in the log, and a failed seek, like the failed skip,
        // leaves the position at 0.
        EXPECT_FALSE(file->seek(~uint64_t(0)));
    });
    expect_messages(lines, {
                               "[" + path + "] WriteFile(3): Bad file descriptor",
                               "[" + path + "] SetFilePointerEx(-100): Invalid argument",
                               "[" + path + "] SetFilePointerEx(-1): Invalid argument",
                           });
    EXPECT_EQ(file->tell(), 0u);
}

TEST_F(WinFileRawTest, OpenFailuresAreLoggedWithTheCall)
{
    const std::string missing = dir / "missing";
    const std::string nowhere = dir / "no/such/file";
    struct Case {
        const char* what;
        std::function<zuvfs::IFile*()> open;
        std::vector<std::string> messages;
    };
    // Each case must return null; its list holds the expected log lines, and passing true as the
    // second argument of open_read suppresses the line.
    const Case cases[] = {
        {"read", [&] { return zuvfs::WinFileRaw::open_read(missing, false, 0); },
         {"[" + missing + "] CreateFile(RO): No such file or directory"}},
        {"read silent", [&] { return zuvfs::WinFileRaw::open_read(missing, true, 0); }, {}},
        {"read a folder", [&] { return zuvfs::WinFileRaw::open_read(dir.path(), false, 0); },
         {"[" + dir.path() + "] CreateFile(RO): Is a directory"}},
        {"rewrite", [&] { return zuvfs::WinFileRaw::open_rewrite(nowhere); },
         {"[" + nowhere + "] CreateFile(REWRITE): No such file or directory"}},
        {"append", [&] { return zuvfs::WinFileRaw::open_append(nowhere); },
         {"[" + nowhere + "] CreateFile(APPEND): No such file or directory"}},
        {"driver", [&] { return zuvfs::WinFileRaw::open_for_driver(missing, "src", {}); },
         {"[" + missing + "] CreateFile(RO): No such file or directory"}},
        // A path with a NUL inside never reaches the system cut short (the
        // log's "%.*s" stops at the NUL).
        {"embedded NUL", [&] { return zuvfs::WinFileRaw::open_read(std::string_view("a\0b", 3), false, 0); },
         {"[a] CreateFile(RO): No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuvfs::IFile* file = nullptr;
        // The lambda assigns file so the result can be checked outside the captured region.
        const auto lines = logged_lines([&] { file = c.open(); });
        EXPECT_EQ(file, nullptr);
        expect_messages(lines, c.messages);
    }
}

TEST_F(WinFileRawTest, RewriteEmptiesAndAppendContinues)
{
    const std::string path = dir / "out.bin";
    write_bytes(path, "a much longer old content");
    {
        // Rewrite truncates the longer old content to size 0 and reports an empty second name.
        FilePtr file(zuvfs::WinFileRaw::open_rewrite(path));
        ASSERT_TRUE(file);
        EXPECT_STREQ(file->name(), path.c_str());
        EXPECT_STREQ(file->second_name(), "");
        EXPECT_EQ(file->size(), 0u);
        EXPECT_EQ(file->write("new", 3), 3u);
    }
    EXPECT_EQ(read_bytes(path), "new");
    {
        // Append starts at the end of the 3 bytes that the rewrite left.
        FilePtr file(zuvfs::WinFileRaw::open_append(path));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->tell(), 3u);
        EXPECT_EQ(file->write("+more", 5), 5u);
    }
    EXPECT_EQ(read_bytes(path), "new+more");
    {
        // Append to a path that does not exist yet creates the file and starts at 0.
        FilePtr file(zuvfs::WinFileRaw::open_append(dir / "fresh"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->tell(), 0u);
        EXPECT_EQ(file->write("x", 1), 1u);
    }
    EXPECT_EQ(read_bytes(dir / "fresh"), "x");
}

TEST_F(WinFileRawTest, NamesAreCutTo260Bytes)
{
    // The folder, a slash and 250 characters together exceed 260 bytes.
    const std::string path = dir / std::string(250, 'n');
    ASSERT_GT(path.size(), 260u);
    write_bytes(path, "z");
    FilePtr file(zuvfs::WinFileRaw::open_read(path, false, 0));
    ASSERT_TRUE(file);
    // Only the reported name is cut; the read below shows that the file opened under its full
    // path.
    EXPECT_EQ(std::string(file->name()), path.substr(0, 260));
    char c = 0;
    EXPECT_EQ(file->read(&c, 1), 1u);
    EXPECT_EQ(c, 'z');
}

TEST_F(WinFileRawTest, DriverFilesHoldTheirDriver)
{
    const std::string path = dir / "entry.txt";
    write_bytes(path, "entry");
    CountedDriver driver;
    zu::RefPtr<zuvfs::IDriver> owner(&driver);
    {
        // Count: the adopted 1 plus this file makes 2, and the second file below makes 3.
        FilePtr file(zuvfs::WinFileRaw::open_for_driver(path, "/mounted/src", owner));
        ASSERT_TRUE(file);
        EXPECT_STREQ(file->name(), path.c_str());
        EXPECT_STREQ(file->second_name(), "/mounted/src");
        EXPECT_EQ(driver.ref_count(), 2);
        FilePtr other(zuvfs::try_open_real_file(path, owner));
        ASSERT_TRUE(other);
        // A file from try_open_real_file reports its own path as its second name.
        EXPECT_STREQ(other->second_name(), path.c_str());
        EXPECT_EQ(driver.ref_count(), 3);
    }
    EXPECT_EQ(driver.ref_count(), 1);
    // Dropping the last reference brings the count to 0, which calls destroy.
    owner.reset();
    EXPECT_TRUE(driver.destroyed);
}

TEST(MemReader, ReadsSeeksAndSkipsWithinTheBuffer)
{
    zu::RefPtr<zu::SharedBuffer> buffer = zu::SharedBuffer::create(6);
    ASSERT_TRUE(buffer);
    memcpy(buffer->bytes(), "abcdef", 6);
    FilePtr file(zuvfs::MemReader::create(buffer, "entry.txt", "archive.zip"));
    ASSERT_TRUE(file);
    // create takes its own reference to the buffer, so the count is 2.
    EXPECT_EQ(buffer->ref_count(), 2);
    EXPECT_STREQ(file->name(), "entry.txt");
    EXPECT_STREQ(file->second_name(), "archive.zip");
    EXPECT_EQ(file->size(), 6u);

    char out[8] = {};
    EXPECT_EQ(file->read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(file->read(out, 8), 2u);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_EQ(file->read(out, 8), 0u);

    // A seek past the end is clamped to the size (6) and still succeeds.
    EXPECT_TRUE(file->seek(100)); // lands at the end
    EXPECT_EQ(file->tell(), 6u);
    EXPECT_TRUE(file->seek(2));
    // From position 2 only 4 bytes remain, so skipping 5 fails and leaves the position unchanged.
    EXPECT_FALSE(file->skip(5)); // only 4 remain
    EXPECT_EQ(file->tell(), 2u);
    EXPECT_TRUE(file->skip(4));
    EXPECT_EQ(file->tell(), 6u);
    // From position 6, skipping back 7 would go before the start, so it fails.
    EXPECT_FALSE(file->skip(-7));
    EXPECT_EQ(file->tell(), 6u);
    EXPECT_TRUE(file->skip(-6));
    EXPECT_EQ(file->tell(), 0u);

    EXPECT_EQ(file->write("xy", 2), 0u);
    EXPECT_TRUE(file->seek(3));
    zu::RefPtr<zu::IBuffer> all = file->read_all();
    // read_all hands back the very buffer the reader wraps, and leaves the position at 3.
    EXPECT_EQ(all.get(), buffer.get());
    EXPECT_EQ(file->tell(), 3u);
    all.reset();

    file.reset();
    // Releasing both all and the file leaves the test's reference alone.
    EXPECT_EQ(buffer->ref_count(), 1);
}

} // namespace
