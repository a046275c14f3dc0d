/*
 * Tests a driver that mounts a real folder into the virtual file system. The factory gives a
 * driver only for an existing folder. The listing walks the tree depth first with lower-cased keys
 * and numbered entries, and stat, read_file, open_file and open_reader act on those entry numbers.
 * Each test fills the fixture's scratch folder with make_file and then mounts it with mount().
 * Tests look up entry numbers by key, because the order the system reports a folder in is not
 * fixed. The last tests check the reference counts that tie open files and readers to their
 * driver.
 */
#include "zuvfs/FSDriver.h"

#include "FileTestSupport.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using filetest::entries_of;
using filetest::Entry;
using filetest::logged_lines;
using filetest::pattern;
using filetest::text_of;
using filetest::write_bytes;

class FSDriverTest : public testing::Test {
protected:
    // Creates the parent folders first, so a nested path such as "Alpha/Beta/Deep.Txt" needs no
    // separate mkdir.
    void make_file(const std::string& relative, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
        write_bytes(dir / relative, bytes);
    }

    zu::RefPtr<zuvfs::FSDriver> mount(const std::string& mountPoint = "/m/")
    {
        // Uses id 7 and passes the scratch folder as both first and second source. The RefPtr
        // holds the only reference, so ref_count starts at 1.
        return zu::RefPtr<zuvfs::FSDriver>(new zuvfs::FSDriver(7, dir.path(), dir.path(), mountPoint, "tag"));
    }

    filetest::ScratchDir dir;
};

TEST_F(FSDriverTest, FactoryMountsFoldersOnly)
{
    make_file("file.txt", "x");
    zuvfs::FSDriverFactory factory;
    struct Case {
        std::string source;
        bool driver;
    };
    // The folder itself gives a driver. A plain file and a missing path give none. None of the
    // three writes the error text or sets stop.
    for (const Case& c : {Case{dir.path(), true}, Case{dir / "file.txt", false}, Case{dir / "missing", false}}) {
        SCOPED_TRACE(c.source);
        char error[512] = "untouched";
        // Both start with values the call would have to overwrite, "untouched" and true, so the
        // expectations show whether create_driver touched either one.
        bool stop = true;
        zu::RefPtr<zuvfs::IDriver> driver =
            factory.create_driver(3, "first", c.source.c_str(), "/m/", "tag", error, sizeof(error), &stop);
        EXPECT_FALSE(stop); // a folder never stops an archive of the same name
        EXPECT_STREQ(error, "untouched");
        ASSERT_EQ(bool(driver), c.driver);
        if (!driver)
            continue;
        EXPECT_STREQ(driver->name(), "FSDriver");
        EXPECT_EQ(driver->id(), 3u);
        EXPECT_EQ(driver->first_source(), "first");
        EXPECT_EQ(driver->second_source(), c.source.c_str());
        EXPECT_EQ(driver->mount_point(), "/m/");
        EXPECT_EQ(driver->tag(), "tag");
        EXPECT_EQ(driver->info(), "");
        EXPECT_FALSE(driver->pass_through());
        EXPECT_EQ(driver->mount_count(), 1);
        EXPECT_EQ(driver->ref_count(), 1);
        EXPECT_FALSE(driver->has_open_files());
        driver->update();
    }
}

TEST_F(FSDriverTest, SubFolderEntryComesBeforeItsContent)
{
    make_file("Sub/a.txt", "a");
    zu::RefPtr<zuvfs::FSDriver> driver = mount();
    // An Entry holds the number, the lower-cased key, the path with its original case, and the
    // type. The folder's entry (0) comes before its file (1).
    const std::vector<Entry> expected = {
        {0, "/m/sub", "/m/Sub", zuvfs::FILE_TYPE_FOLDER},
        {1, "/m/sub/a.txt", "/m/Sub/a.txt", zuvfs::FILE_TYPE_FILE},
    };
    EXPECT_EQ(entries_of(*driver), expected);
}

TEST_F(FSDriverTest, TreeIsListedDepthFirstWithLowerCasedKeys)
{
    make_file("Top.TXT", "1");
    make_file("Alpha/one.bin", "22");
    make_file("Alpha/Beta/Deep.Txt", "333");
    make_file("Alpha/Beta/more", "4444");
    // Non-ASCII letters are lower-cased in the key too: "ÄÖ.txt" is listed under "äö.txt".
    make_file("Gamma/ÄÖ.txt", "5");
    // Names starting with a dot are left out of the listing, whether files or folders. This also
    // drops everything below ".git".
    make_file(".hidden", "no");
    make_file("Alpha/.git/config", "no");
    // An empty folder is still listed as a folder entry of its own.
    std::filesystem::create_directories(dir / "Empty");

    // Three spellings of the same folder, with a trailing "/" or "/./", must give the same keys
    // and the same real paths.
    for (const std::string& source : {dir.path(), dir.path() + "/", dir.path() + "/./"}) {
        SCOPED_TRACE(source);
        zuvfs::FSDriver driver(1, source, source, "/data/", "");
        const std::vector<Entry> listed = entries_of(driver);

        // Every entry, whatever order the system reports a folder in.
        const std::map<std::string, std::pair<std::string, uint32_t>> expected = {
            {"/data/top.txt", {"/data/Top.TXT", 1}},
            {"/data/alpha", {"/data/Alpha", 2}},
            {"/data/alpha/one.bin", {"/data/Alpha/one.bin", 1}},
            {"/data/alpha/beta", {"/data/Alpha/Beta", 2}},
            {"/data/alpha/beta/deep.txt", {"/data/Alpha/Beta/Deep.Txt", 1}},
            {"/data/alpha/beta/more", {"/data/Alpha/Beta/more", 1}},
            {"/data/gamma", {"/data/Gamma", 2}},
            {"/data/gamma/äö.txt", {"/data/Gamma/ÄÖ.txt", 1}},
            {"/data/empty", {"/data/Empty", 2}},
        };
        // Keying by entry key makes the comparison ignore order, while each number must still
        // equal its position in the listing.
        std::map<std::string, std::pair<std::string, uint32_t>> got;
        for (size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].number, i);
            got[listed[i].key] = {listed[i].path, listed[i].type};
        }
        EXPECT_EQ(got, expected);
        ASSERT_EQ(listed.size(), expected.size());

        // Depth first: a folder is followed at once by everything below it.
        for (size_t i = 0; i < listed.size(); ++i) {
            if (listed[i].type != zuvfs::FILE_TYPE_FOLDER)
                continue;
            // Counts every entry below the folder and checks that exactly that many follow it at
            // once. For example, "/data/alpha" has 4 below it (one.bin, beta, beta/deep.txt,
            // beta/more), so entries i+1 to i+4 must all start with "/data/alpha/".
            const std::string prefix = listed[i].key + "/";
            size_t below = 0;
            for (const Entry& e : listed)
                below += e.key.rfind(prefix, 0) == 0;
            for (size_t j = i + 1; j <= i + below; ++j)
                EXPECT_EQ(listed[j].key.rfind(prefix, 0), 0u) << listed[j].key << " inside " << prefix;
        }

        // Real paths join the folder and the path below it.
        for (const zuvfs::FSEntry& e : driver.entries()) {
            // Stripping "/data" leaves e.g. "/Alpha/one.bin". The real path must be the plain
            // folder path plus that, so the "/" and "/./" spellings of the source do not show up
            // in it.
            const std::string below = std::string(e.path.view()).substr(strlen("/data"));
            EXPECT_EQ(std::string(e.realPath.view()), dir.path() + below);
        }
    }
}

TEST_F(FSDriverTest, ReadsStatsAndOpensEntries)
{
    // A 3 MiB file, so that it and the 5-byte file fall on the two sides of the small/large split
    // the reader test checks.
    const std::string big = pattern(3 << 20, 3);
    make_file("Sub/small.txt", "hello");
    make_file("big.bin", big);
    zu::RefPtr<zuvfs::FSDriver> driver = mount();
    // Numbers are taken from the listing by key, since the order of "big.bin" and "sub" is not
    // fixed.
    std::map<std::string, uint64_t> number;
    for (const Entry& e : entries_of(*driver))
        number[e.key] = e.number;

    zuvfs::FileStat st{};
    ASSERT_TRUE(driver->stat(number["/m/sub/small.txt"], &st));
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.type, zuvfs::FILE_TYPE_FILE);
    EXPECT_GT(st.time, 0);
    ASSERT_TRUE(driver->stat(number["/m/sub"], &st));
    // A folder's stat reports size 0 and the folder type.
    EXPECT_EQ(st.size, 0u);
    EXPECT_EQ(st.type, zuvfs::FILE_TYPE_FOLDER);

    zu::RefPtr<zu::IBuffer> whole = driver->read_file(number["/m/sub/small.txt"]);
    ASSERT_TRUE(whole);
    EXPECT_EQ(text_of(whole), "hello");
    whole = driver->read_file(number["/m/big.bin"]);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(text_of(whole) == big);
    // A folder entry can neither be read whole nor opened as a reader. Both calls return null.
    EXPECT_FALSE(driver->read_file(number["/m/sub"]));
    EXPECT_FALSE(driver->open_reader(number["/m/sub"]));

    zuvfs::FilePtr file(driver->open_file(number["/m/sub/small.txt"]));
    ASSERT_TRUE(file);
    // The file's name is its real path; its second name is the driver's second source, the scratch
    // folder.
    EXPECT_EQ(std::string(file->name()), dir / "Sub/small.txt");
    EXPECT_EQ(std::string(file->second_name()), dir.path());
    char out[8] = {};
    EXPECT_EQ(file->read(out, sizeof(out)), 5u);
    EXPECT_EQ(std::string(out, 5), "hello");

    for (const char* key : {"/m/sub/small.txt", "/m/big.bin"}) {
        SCOPED_TRACE(key);
        zu::ReaderPtr reader = driver->open_reader(number[key]);
        ASSERT_TRUE(reader);
        const bool isBig = key == std::string("/m/big.bin");
        // A small file is read into memory at once and its reader has no
        // name; a large one is streamed from the file and named after it.
        EXPECT_EQ(std::string(reader->name()), isBig ? dir / "big.bin" : "");
        std::string content(reader->remaining(), '\0');
        EXPECT_EQ(reader->read(content.data(), content.size()), content.size());
        EXPECT_TRUE(content == (isBig ? big : "hello"));
    }
}

TEST_F(FSDriverTest, DeletedFileAfterMountingFailsQuietly)
{
    make_file("gone.txt", "soon gone");
    zu::RefPtr<zuvfs::FSDriver> driver = mount();
    ASSERT_EQ(entries_of(*driver).size(), 1u);
    std::filesystem::remove(dir / "gone.txt");

    // The record starts non-zero, so the test shows that a failing stat clears every field to
    // zero.
    zuvfs::FileStat st{123, 456, 1};
    EXPECT_FALSE(driver->stat(0, &st));
    EXPECT_EQ(st.size, 0u);
    EXPECT_EQ(st.time, 0);
    EXPECT_EQ(st.type, 0u);
    // Reading a file that vanished after mounting returns null without logging.
    const auto lines = logged_lines([&] { EXPECT_FALSE(driver->read_file(0)); });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    // Opening logs the failing open, as every file of a driver does.
    const auto openLines = logged_lines([&] {
        EXPECT_EQ(driver->open_file(0), nullptr);
        EXPECT_FALSE(driver->open_reader(0));
    });
    // Exactly one line for each of the two failed opens.
    EXPECT_EQ(openLines.size(), 2u) << testing::PrintToString(openLines);
}

TEST_F(FSDriverTest, OpenFilesAndReadersHoldTheDriver)
{
    make_file("a.txt", "abc");
    zu::RefPtr<zuvfs::IDriver> driver(mount());
    EXPECT_FALSE(driver->has_open_files());
    zuvfs::FilePtr file(driver->open_file(0));
    ASSERT_TRUE(file);
    EXPECT_TRUE(driver->has_open_files());
    zu::ReaderPtr reader = driver->open_reader(0);
    ASSERT_TRUE(reader);
    // Three references: the test's own, one held by the open file and one held by the reader.
    EXPECT_EQ(driver->ref_count(), 3);
    file.reset();
    EXPECT_EQ(driver->ref_count(), 2);
    reader.reset();
    // has_open_files turns false only once both the file and the reader are released.
    EXPECT_FALSE(driver->has_open_files());
}

TEST_F(FSDriverTest, DriverTakenOutWithOpenFilesLivesUntilTheLastIsReleased)
{
    make_file("a.txt", "abc");
    make_file("b.txt", "defg");
    zu::RefPtr<zuvfs::IDriver> driver(mount()); // the manager's reference
    zuvfs::FilePtr file(driver->open_file(0));
    zu::ReaderPtr reader = driver->open_reader(1);
    ASSERT_TRUE(file && reader);
    EXPECT_TRUE(driver->has_open_files()); // what makes an unmount report open files
    const std::map<std::string, std::string> content = {{dir / "a.txt", "abc"}, {dir / "b.txt", "defg"}};
    // The file is entry 0, which may be a.txt or b.txt depending on listing order. Its content is
    // therefore looked up by name, and the reader, entry 1, gets the other text.
    const std::string fileContent = content.at(file->name());
    const std::string readerContent = fileContent == "abc" ? "defg" : "abc";
    driver.reset(); // taken out of the manager

    // Both still read, through the driver they hold.
    char out[8] = {};
    EXPECT_EQ(std::string(out, file->read(out, sizeof(out))), fileContent);
    EXPECT_EQ(std::string(out, reader->read(out, sizeof(out))), readerContent);
    file.reset();
    // The reader is the last holder: the driver goes with it (the sanitizer
    // build sees a leak or a use after free otherwise).
    reader.reset();
}

} // namespace
