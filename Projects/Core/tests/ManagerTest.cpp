/*
 * Tests zuvfs::Manager, which mounts folder, zip and zucz sources at normalised, lower-cased mount
 * points. The tests cover the ids it hands out, driver order by the append flag, unmounting by id,
 * tag and source, case-blind lookups, folder listings, the slot table, remount, driver factories,
 * the mount filter, the read hook, the process-wide instance and use from several threads. Small
 * helpers turn the manager's void*-user callbacks into standard containers. The fixture owns a
 * scratch folder and a manager. Log lines are caught with logged_lines and matched with
 * expect_logged.
 */
#include "zuvfs/Manager.h"

#include "zu/Path.h"
#include "zu/ReadError.h"
#include "zuvfs/FSDriver.h"
#include "zuvfs/ReadHook.h"

#include "FileTestSupport.h"
#include "ZipWriter.h"
#include "ZuczWriter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using filetest::logged_lines;
using filetest::pattern;
using filetest::read_bytes;
using filetest::text_of;
using filetest::write_bytes;
using zuvfs::FILE_TYPE_FILE;
using zuvfs::FILE_TYPE_FOLDER;
using zuvfs::INVALID_MOUNT_ID;

// One expected log line: its level name and the message at its end.
struct Logged {
    std::string level; // "ERROR", "WARNING" or "DEBUG"
    std::string message;
};

// The line count must match exactly. Each line must contain the level with a space on each side
// and the module name "ZUCORESTATIC", and must end with the expected message.
void expect_logged(const std::vector<std::string>& lines, const std::vector<Logged>& expected)
{
    ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const Logged& e = expected[i];
        EXPECT_NE(line.find(" " + e.level + " "), std::string::npos) << line;
        EXPECT_NE(line.find("ZUCORESTATIC"), std::string::npos) << line;
        // The size check comes first, because compare with a start past the end of the line would
        // throw std::out_of_range instead of failing the check.
        EXPECT_TRUE(line.size() >= e.message.size() &&
                    line.compare(line.size() - e.message.size(), e.message.size(), e.message) == 0)
            << "line:     " << line << "\nexpected: " << e.message;
    }
}

std::string text(size_t n)
{
    return filetest::fixture_text(n);
}

// The files of the zip fixture "small"; the folder and zucz forms of the
// same tree are made from this list.
const std::vector<std::pair<std::string, std::string>>& small_tree()
{
    // The list is built once on first use. Readme.TXT is 50 repeats of a 10-byte line, so it is
    // 500 bytes.
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"Readme.TXT", [] {
             std::string s;
             for (int i = 0; i < 50; ++i)
                 s += "hello zip\n";
             return s;
         }()},
        {"empty.txt", ""},
        {"Data/Stored.bin", pattern(2000, 1)},
        {"Data/Sub/Text.txt", text(20000)},
        {"Data/Sub/Empty.txt", ""},
    };
    return files;
}

std::string file_text(zuvfs::IFile* file)
{
    std::string out;
    char chunk[4096];
    // Reading stops when read returns 0, so an empty file gives "" and a file of 20000 bytes takes
    // five 4096-byte chunks.
    for (uint64_t n; (n = file->read(chunk, sizeof(chunk))) != 0;)
        out.append(chunk, size_t(n));
    return out;
}

std::string reader_text(zu::Reader& reader)
{
    std::string out;
    char chunk[4096];
    for (uint64_t n; (n = reader.read(chunk, sizeof(chunk))) != 0;)
        out.append(chunk, size_t(n));
    return out;
}

using Listing = std::set<std::pair<std::string, uint32_t>>;

// Every (name, type) that enumerate_folder reports, checking the folder text.
Listing folder_listing(zuvfs::Manager& m, const std::string& folder)
{
    struct Seen {
        Listing entries;
        std::string folder;
        // Calls are counted apart from the set, so the check below catches an entry reported
        // twice, which the set alone would hide.
        int calls = 0;
    } seen{{}, folder};
    m.enumerate_folder(
        folder,
        [](void* user, const char* given, const char* name, uint32_t type) {
            auto* s = static_cast<Seen*>(user);
            // Each callback must get back the folder text exactly as it was passed in, not a
            // normalised form.
            EXPECT_EQ(s->folder, given);
            s->entries.insert({name, type});
            ++s->calls;
        },
        &seen);
    EXPECT_EQ(size_t(seen.calls), seen.entries.size());
    return seen.entries;
}

std::vector<std::string> sources_of(zuvfs::Manager& m, std::string_view path)
{
    std::vector<std::string> out;
    m.find_sources(path, [](const char* source, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(source); }, &out);
    return out;
}

struct Mount {
    std::string mountPoint;
    std::string source;
};

std::vector<Mount> mounts_of(zuvfs::Manager& m)
{
    std::vector<Mount> out;
    m.enumerate_mounts(
        [](const char* point, const char* source, void* user) {
            static_cast<std::vector<Mount>*>(user)->push_back({point, source});
        },
        &out);
    return out;
}

std::vector<zu::RefPtr<zuvfs::IDriver>> drivers_of(zuvfs::Manager& m)
{
    std::vector<zu::RefPtr<zuvfs::IDriver>> out;
    m.enumerate_drivers(
        [](zuvfs::IDriver* driver, void* user) {
            static_cast<std::vector<zu::RefPtr<zuvfs::IDriver>>*>(user)->emplace_back(driver);
        },
        &out);
    return out;
}

std::string read_text(zuvfs::Manager& m, std::string_view path)
{
    zu::RefPtr<zu::IBuffer> buffer = m.read_file(path, true);
    return buffer ? text_of(buffer) : "<none>";
}

class ManagerTest : public testing::Test {
protected:
    void make_file(const std::string& relative, const std::string& bytes)
    {
        // Parent folders are created first, so names with several levels such as
        // "data/Sub/Deeper/d.txt" can be written.
        std::filesystem::create_directories(std::filesystem::path(dir / relative).parent_path());
        write_bytes(dir / relative, bytes);
    }

    // The tree of small_tree() as a real folder, a zip and a zucz archive.
    void make_small_tree(const std::string& folder, const std::string& zip, const std::string& zucz)
    {
        zucztest::Writer w;
        // The zucz writer is told about the folders explicitly, while the folder copy gets them
        // from make_file.
        w.folder("Data");
        w.folder("Data/Sub");
        for (const auto& [name, bytes] : small_tree()) {
            make_file(folder + "/" + name, bytes);
            // The third argument is true only for files over 100 bytes: Readme.TXT (500),
            // Data/Stored.bin (2000) and Data/Sub/Text.txt (20000). The two empty files get false.
            w.file(name, bytes, bytes.size() > 100);
        }
        // The zip is copied from the "small" fixture rather than built, so it must hold the same
        // tree as small_tree().
        write_bytes(dir / zip, read_bytes(filetest::zip_fixture("small")));
        write_bytes(dir / zucz, w.build());
    }

    // A zucz archive of one file whose index claims more files than it holds,
    // so that reading it raises.
    void make_cut_zucz(const std::string& name, const std::string& file, const std::string& bytes)
    {
        zucztest::Writer w;
        w.file(file, bytes);
        zucztest::Layout at;
        std::string archive = w.build(&at);
        // The file count is overwritten with 5 while only one file was written, so opening the
        // archive reads past its index and raises zu::ReadFormatError.
        zucztest::put64(archive, at.fileCountAt, 5);
        write_bytes(dir / name, archive);
    }

    // A path to the scratch folder's file that does not begin with '/'.
    std::string relative(const std::string& name) const
    {
        // The path is made relative to the current folder, so it does not begin with '/' and the
        // manager treats it as a real path.
        return std::filesystem::relative(dir / name, std::filesystem::current_path()).string();
    }

    filetest::ScratchDir dir;
    // m is declared after dir, so it is destroyed first and its drivers go while their folders
    // still exist.
    zuvfs::Manager m;
};

// --- mounts -------------------------------------------------------------------

// The id counter belongs to the process: a fresh one shows its first ids.
TEST(ManagerDeathTest, FirstMountOfTheProcessTakesId1)
{
    // The threadsafe style runs the death test in a freshly started copy of the binary, so the
    // process-wide id counter starts from the beginning.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        int failed = 0;
        {
            filetest::ScratchDir dir;
            std::filesystem::create_directory(dir / "data");
            zuvfs::Manager m;
            if (m.mount((dir / "data").c_str(), "/Data", false, "", true) != 1)
                failed |= 1;
            const std::vector<Mount> mounts = mounts_of(m);
            if (mounts.size() != 1 || mounts[0].mountPoint != "/data/" || mounts[0].source != dir / "data")
                failed |= 2;
            // A mount that finds no driver uses up its id.
            if (m.mount((dir / "missing").c_str(), "/x", false, "", true) != INVALID_MOUNT_ID)
                failed |= 4;
            // Id 1 went to the first mount and id 2 to the failed one, so this mount gets 3.
            if (m.mount((dir / "data").c_str(), "/y", false, "", true) != 3)
                failed |= 8;
        }
        // std::_Exit skips flushing and destructors, so stderr is flushed by hand first.
        std::fflush(stderr);
        std::_Exit(failed);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST_F(ManagerTest, MountPointIsLowerCasedWithClosingSlash)
{
    make_file("data/a.txt", "a");
    struct Case {
        const char* given;
        const char* stored;
    };
    // Repeated slashes collapse, ".." removes the folder before it, backslashes become '/', and
    // the root stays "/" without a second slash.
    for (const Case& c : {Case{"/Data", "/data/"}, Case{"/DATA/", "/data/"}, Case{"//Data//Sub/../x", "/data/x/"},
                          Case{"/", "/"}, Case{"/Data\\Sub\\", "/data/sub/"}}) {
        SCOPED_TRACE(c.given);
        zuvfs::Manager local;
        ASSERT_NE(local.mount((dir / "data").c_str(), c.given, false, "t", false), INVALID_MOUNT_ID);
        const std::vector<Mount> mounts = mounts_of(local);
        ASSERT_EQ(mounts.size(), 1u);
        EXPECT_EQ(mounts[0].mountPoint, c.stored);
        EXPECT_EQ(mounts[0].source, dir / "data");
        // Finding a.txt under the stored form shows that the mount answers at the point as it was
        // stored.
        EXPECT_TRUE(local.exists(std::string(c.stored) + "a.txt"));
    }
}

TEST_F(ManagerTest, SourcesKeepTheirCaseAndLoseTheClosingSlash)
{
    make_file("Mixed/A.txt", "a");
    const uint64_t id = m.mount((dir.path() + "//Mixed/").c_str(), "/m", false, "", false);
    ASSERT_NE(id, INVALID_MOUNT_ID);
    const std::vector<zu::RefPtr<zuvfs::IDriver>> drivers = drivers_of(m);
    ASSERT_EQ(drivers.size(), 1u);
    // The doubled and closing slashes are dropped while "Mixed" keeps its case. For a folder
    // driver both sources are the same text.
    EXPECT_EQ(drivers[0]->first_source().c_str(), dir / "Mixed");
    EXPECT_EQ(drivers[0]->second_source().c_str(), dir / "Mixed");
    EXPECT_EQ(read_text(m, "/m/a.txt"), "a");
}

TEST_F(ManagerTest, DefaultSourceIsTheCurrentFolder)
{
    const std::filesystem::path before = std::filesystem::current_path();
    make_file("cwd/here.txt", "here");
    std::filesystem::current_path(dir / "cwd");
    // Null, "", "./" and "." all name the current folder, which mounted_sources reports as ".".
    for (const char* source : {static_cast<const char*>(nullptr), "", "./", "."}) {
        SCOPED_TRACE(source ? source : "null");
        zuvfs::Manager local;
        const uint64_t id = local.mount(source, "/cwd", false, "", false);
        EXPECT_NE(id, INVALID_MOUNT_ID);
        EXPECT_EQ(read_text(local, "/cwd/here.txt"), "here");
        zu::vector<zu::string> sources;
        local.mounted_sources(sources, "/cwd/");
        EXPECT_EQ(sources, zu::vector<zu::string>{"."});
        // "./" matches the stored "." after normalisation, so each pass leaves the local manager
        // empty.
        EXPECT_TRUE(local.unmount_by_source("./"));
    }
    // The current folder belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(before);
}

TEST_F(ManagerTest, MountingTheSamePairAgainRaisesItsCount)
{
    make_file("data/a.txt", "a");
    const std::string source = dir / "data";
    uint64_t id = 0;
    std::vector<std::string> lines = logged_lines([&] { id = m.mount(source.c_str(), "/Data", false, "tag", false); });
    expect_logged(lines, {{"DEBUG", "Mounted: " + source + " into: /data/ with tag: tag"}});
    ASSERT_NE(id, INVALID_MOUNT_ID);

    // The same source spelled otherwise, at the same mount point spelled otherwise.
    lines = logged_lines([&] { EXPECT_EQ(m.mount((source + "/").c_str(), "/data/", true, "other", true), id); });
    expect_logged(lines, {{"WARNING", "Source " + source + " is already mounted to the same mount /data/."}});
    ASSERT_EQ(drivers_of(m).size(), 1u);
    EXPECT_EQ(drivers_of(m)[0]->mount_count(), 2);
    // A second mount of the same pair adds no second reference to a.txt, so there is still one
    // copy.
    EXPECT_EQ(m.copy_count("/data/a.txt"), 1u);

    // The first unmount only lowers the count.
    lines = logged_lines([&] { EXPECT_FALSE(m.unmount(id)); });
    expect_logged(lines, {{"WARNING", "Driver FSDriver:" + source + "(tag) mount count: 1."}});
    EXPECT_TRUE(m.exists("/data/a.txt"));

    lines = logged_lines([&] { EXPECT_TRUE(m.unmount(id)); });
    expect_logged(lines, {{"DEBUG", "Unmounted source: " + source + ", tag: tag, driver: FSDriver."}});
    EXPECT_FALSE(m.exists("/data/a.txt"));
    EXPECT_TRUE(drivers_of(m).empty());

    // Once the driver is gone its id is unknown, which is logged as an error.
    lines = logged_lines([&] { EXPECT_FALSE(m.unmount(id)); });
    expect_logged(lines, {{"ERROR", "Can't unmount drivers. Reason: Can't found drivers with given id == " +
                                        std::to_string(id)}});
}

TEST_F(ManagerTest, InvalidMountPointTakesNoId)
{
    make_file("data/a.txt", "a");
    const std::string source = dir / "data";
    const uint64_t first = m.mount(source.c_str(), "/one", false, "", true);
    ASSERT_NE(first, INVALID_MOUNT_ID);
    struct Case {
        const char* point;
        std::string message;
    };
    for (const Case& c : {Case{"data", "Invalid mount point data."}, Case{"", "Invalid mount point ."},
                          Case{nullptr, "Invalid mount point ."}, Case{"x/", "Invalid mount point x/."}}) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines =
            logged_lines([&] { EXPECT_EQ(m.mount(source.c_str(), c.point, false, "", false), INVALID_MOUNT_ID); });
        expect_logged(lines, {{"ERROR", c.message}});
        // With silent set, the same refusal logs nothing.
        lines = logged_lines([&] { EXPECT_EQ(m.mount(source.c_str(), c.point, false, "", true), INVALID_MOUNT_ID); });
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    }
    // None of the eight refused mounts used up an id, so the next one is first + 1.
    EXPECT_EQ(m.mount(source.c_str(), "/two", false, "", true), first + 1);
}

TEST_F(ManagerTest, FailedMountUsesUpItsId)
{
    make_file("data/a.txt", "a");
    write_bytes(dir / "bad.zip", "this is no zip archive at all, but long enough to be looked at");
    const std::string source = dir / "data";
    const uint64_t first = m.mount(source.c_str(), "/one", false, "", true);
    ASSERT_NE(first, INVALID_MOUNT_ID);

    const std::string missing = dir / "missing";
    std::vector<std::string> lines =
        logged_lines([&] { EXPECT_EQ(m.mount(missing.c_str(), "/two", false, "", false), INVALID_MOUNT_ID); });
    // No factory took the missing source, which is logged only when silent is false.
    expect_logged(lines, {{"ERROR", "No suitable driver found to mount " + missing}});
    lines = logged_lines([&] { EXPECT_EQ(m.mount(missing.c_str(), "/two", false, "", true), INVALID_MOUNT_ID); });
    EXPECT_TRUE(lines.empty());

    // Factory errors are logged also when silent.
    const std::string bad = dir / "bad";
    // The source "bad" has no folder, but the zip driver adds ".zip" and finds bad.zip, which
    // fails to open. Errors from factories are logged even when silent.
    for (bool silent : {false, true}) {
        lines = logged_lines([&] { EXPECT_EQ(m.mount(bad.c_str(), "/two", false, "", silent), INVALID_MOUNT_ID); });
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
        expect_logged({lines[0]}, {{"ERROR", "Drivers errors while mounting " + bad + ":"}});
        EXPECT_NE(lines[1].find(": \tZipDriver: Failed to open zip archive " + bad + ".zip. Reason: "),
                  std::string::npos)
            << lines[1];
    }

    // Ids used: the two mounts of "missing" took first + 1 and first + 2, and the two mounts of
    // "bad" took first + 3 and first + 4. So this mount gets first + 5.
    EXPECT_EQ(m.mount(source.c_str(), "/three", false, "", true), first + 5);
    EXPECT_EQ(mounts_of(m).size(), 2u);
}

// A factory that raises leaves mount with its exception; the id is used up and
// nothing is mounted.
TEST_F(ManagerTest, FactoryExceptionReachesTheCaller)
{
    make_file("data/a.txt", "a");
    make_cut_zucz("cut.zucz", "a.txt", "a");
    const uint64_t first = m.mount((dir / "data").c_str(), "/one", false, "", true);
    // The zucz driver adds ".zucz", finds cut.zucz and raises while reading its index.
    EXPECT_THROW(m.mount((dir / "cut").c_str(), "/cut", false, "", true), zu::ReadFormatError);
    EXPECT_EQ(mounts_of(m).size(), 1u);
    EXPECT_FALSE(m.exists("/cut/a.txt"));
    // The mount that raised took first + 1, so this one gets first + 2.
    EXPECT_EQ(m.mount((dir / "data").c_str(), "/two", false, "", true), first + 2);
}

TEST_F(ManagerTest, AppendOrderDecidesWhichFolderAnswers)
{
    make_file("first/a.txt", "first");
    make_file("second/a.txt", "second");
    const std::string first = dir / "first";
    const std::string second = dir / "second";
    struct Case {
        bool append;
        std::string answer;
        std::vector<std::string> sources;
    };
    // With append false each new driver goes in front, so "second" answers first. With append true
    // the mount order is kept.
    for (const Case& c : {Case{false, "second", {second, first}}, Case{true, "first", {first, second}}}) {
        SCOPED_TRACE(c.append);
        zuvfs::Manager local;
        const uint64_t a = local.mount(first.c_str(), "/", c.append, "", false);
        const uint64_t b = local.mount(second.c_str(), "/", c.append, "", false);
        EXPECT_EQ(read_text(local, "/a.txt"), c.answer);
        // copy_count ignores case, so "/A.TXT" finds both copies.
        EXPECT_EQ(local.copy_count("/A.TXT"), 2u);
        EXPECT_EQ(sources_of(local, "/a.txt"), c.sources);
        std::vector<std::string> fromConstChar;
        EXPECT_TRUE(local.find_sources("/a.txt", [](const char* s, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(s); }, &fromConstChar));
        EXPECT_EQ(fromConstChar, c.sources);
        std::vector<std::string> copies;
        local.read_all_copies("/a.txt", [&](zu::RefPtr<zu::IBuffer> b) { copies.push_back(text_of(b)); }, false);
        EXPECT_EQ(copies, (c.append ? std::vector<std::string>{"first", "second"}
                                    : std::vector<std::string>{"second", "first"}));
        // The driver list has the same order.
        const std::vector<Mount> mounts = mounts_of(local);
        ASSERT_EQ(mounts.size(), 2u);
        EXPECT_EQ(mounts[0].source, c.sources[0]);

        // Without the driver that answered, the other one does.
        EXPECT_TRUE(local.unmount(c.append ? a : b));
        EXPECT_EQ(read_text(local, "/a.txt"), c.append ? "second" : "first");
        EXPECT_EQ(local.copy_count("/a.txt"), 1u);
    }
}

// A source that is a folder and, with its extension added, a zip archive
// gives two drivers in one mount. Their references to a path form one group
// that goes in front of the older ones (reversed) or behind them.
TEST_F(ManagerTest, DriversOfOneMountAreGroupedPerPath)
{
    make_file("older/Readme.TXT", "older");
    make_file("pack/Readme.TXT", "folder");
    write_bytes(dir / "pack.zip", read_bytes(filetest::zip_fixture("small")));
    const std::string zipText = small_tree()[0].second;
    struct Case {
        bool append;
        std::vector<std::string> copies;
        std::vector<std::string> drivers;
    };
    // The copy order and the driver list order can differ. With append false the copies of readme
    // run zip, pack folder, older, while the drivers are listed FS, Zip, FS.
    for (const Case& c : {Case{false, {zipText, "folder", "older"}, {"FSDriver", "ZipDriver", "FSDriver"}},
                          Case{true, {"older", "folder", zipText}, {"FSDriver", "FSDriver", "ZipDriver"}}}) {
        SCOPED_TRACE(c.append);
        zuvfs::Manager local;
        ASSERT_NE(local.mount((dir / "older").c_str(), "/", c.append, "", true), INVALID_MOUNT_ID);
        ASSERT_NE(local.mount((dir / "pack").c_str(), "/", c.append, "pack", true), INVALID_MOUNT_ID);
        std::vector<std::string> copies;
        local.read_all_copies("/readme.txt", [&](zu::RefPtr<zu::IBuffer> b) { copies.push_back(text_of(b)); }, true);
        EXPECT_EQ(copies, c.copies);
        std::vector<std::string> names;
        for (const auto& driver : drivers_of(local))
            names.push_back(driver->name());
        EXPECT_EQ(names, c.drivers);
        // One tag removes both drivers of the mount.
        EXPECT_TRUE(local.unmount_by_tag("pack"));
        EXPECT_EQ(read_text(local, "/readme.txt"), "older");
        // Data/Stored.bin was only in the zip, so it is gone once the "pack" tag is unmounted.
        EXPECT_FALSE(local.exists("/data/stored.bin"));
    }
}

TEST_F(ManagerTest, UnmountByTagAndBySource)
{
    make_file("a/x.txt", "a");
    make_file("b/x.txt", "b");
    const std::string a = dir / "a";
    ASSERT_NE(m.mount(a.c_str(), "/a", false, "shared", true), INVALID_MOUNT_ID);
    ASSERT_NE(m.mount((dir / "b").c_str(), "/b", false, "shared", true), INVALID_MOUNT_ID);
    ASSERT_NE(m.mount(a.c_str(), "/c", false, "own", true), INVALID_MOUNT_ID);

    std::vector<std::string> lines = logged_lines([&] {
        EXPECT_FALSE(m.unmount_by_tag("nobody"));
        EXPECT_FALSE(m.unmount_by_tag("SHARED")); // tags compare exactly
        // None of these three calls matches a driver, and none of them logs.
        EXPECT_FALSE(m.unmount_by_source(dir / "none"));
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);

    lines = logged_lines([&] { EXPECT_TRUE(m.unmount_by_tag("shared")); });
    // Later mounts come first in the driver list.
    expect_logged(lines, {{"DEBUG", "Unmounted source: " + dir / "b" + ", tag: shared, driver: FSDriver."},
                          {"DEBUG", "Unmounted source: " + a + ", tag: shared, driver: FSDriver."}});
    EXPECT_FALSE(m.exists("/a/x.txt"));
    EXPECT_FALSE(m.exists("/b/x.txt"));
    EXPECT_TRUE(m.exists("/c/x.txt"));

    // The source is normalised before it is compared.
    EXPECT_TRUE(m.unmount_by_source(dir.path() + "/./a//"));
    EXPECT_TRUE(mounts_of(m).empty());
}

TEST_F(ManagerTest, UnmountWithOpenFilesRemovesTheDriverAndFails)
{
    make_file("data/a.txt", "content");
    const std::string source = dir / "data";
    struct Case {
        const char* what;
        std::function<std::function<std::string()>(zuvfs::Manager&)> open; // returns a reader of what it holds
    };
    const std::vector<Case> cases = {
        {"file",
         [](zuvfs::Manager& local) -> std::function<std::string()> {
             // IFile is freed with release(), not delete, so the shared_ptr gets a deleter that
             // calls it.
             std::shared_ptr<zuvfs::IFile> file(local.open_file("/data/a.txt", 0, false),
                                                [](zuvfs::IFile* f) { f->release(); });
             EXPECT_TRUE(file);
             // The closure holds the handle, so the file stays open until held is cleared.
             return [file] { return file_text(file.get()); };
         }},
        {"reader",
         [](zuvfs::Manager& local) -> std::function<std::string()> {
             std::shared_ptr<zu::Reader> reader(local.open_reader("/data/a.txt", false).release(),
                                                zu::ReaderDestroy());
             EXPECT_TRUE(reader);
             return [reader] { return reader_text(*reader); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuvfs::Manager local;
        const uint64_t id = local.mount(source.c_str(), "/data", false, "t", true);
        std::function<std::string()> held = c.open(local);
        // The unmount reports failure, yet the checks that follow show the driver has already been
        // taken out of the lists and the index.
        std::vector<std::string> lines = logged_lines([&] { EXPECT_FALSE(local.unmount(id)); });
        expect_logged(lines,
                      {{"ERROR", "Can't unmount driver FSDriver:" + source + "(t). Reason: as it has files opened"}});
        EXPECT_TRUE(drivers_of(local).empty());
        EXPECT_FALSE(local.exists("/data/a.txt"));
        // What was opened stays readable; the driver goes with it.
        EXPECT_EQ(held(), "content");
        // This drops the last handle. A second unmount of the same id then logs exactly one line.
        held = nullptr;
        lines = logged_lines([&] { EXPECT_FALSE(local.unmount(id)); });
        EXPECT_EQ(lines.size(), 1u);
    }
}

// Several drivers removed at once: one with an open file makes the whole
// unmount fail, whichever comes first.
TEST_F(ManagerTest, OneDriverWithOpenFilesFailsTheWholeUnmount)
{
    make_file("a/x.txt", "a");
    make_file("b/y.txt", "b");
    // The open file is in the first driver in one pass and in the second in the other, so the
    // result must not depend on which driver the unmount meets first.
    for (const char* opened : {"/a/x.txt", "/b/y.txt"}) {
        SCOPED_TRACE(opened);
        zuvfs::Manager local;
        local.mount((dir / "a").c_str(), "/a", true, "both", true);
        local.mount((dir / "b").c_str(), "/b", true, "both", true);
        zuvfs::FilePtr file(local.open_file(opened, 0, false));
        ASSERT_TRUE(file);
        logged_lines([&] { EXPECT_FALSE(local.unmount_by_tag("both")); });
        EXPECT_TRUE(drivers_of(local).empty());
    }
}

TEST_F(ManagerTest, FoldersStayAfterTheirFilesLeave)
{
    make_file("data/a/b.txt", "b");
    const uint64_t id = m.mount((dir / "data").c_str(), "/", false, "", true);
    EXPECT_TRUE(m.exists("/a/b.txt"));
    EXPECT_TRUE(m.exists("/a"));
    EXPECT_TRUE(m.unmount(id));
    EXPECT_FALSE(m.exists("/a/b.txt"));
    // The folder map keeps "/a" after its only file is unmounted. stat still reports it as a
    // folder and the root listing still shows it.
    EXPECT_TRUE(m.exists("/a"));
    zuvfs::FileStat record;
    EXPECT_TRUE(m.stat("/A", &record));
    EXPECT_EQ(record.type, FILE_TYPE_FOLDER);
    EXPECT_EQ(folder_listing(m, "/"), (Listing{{"a", FILE_TYPE_FOLDER}}));
}

// --- lookups ------------------------------------------------------------------

TEST_F(ManagerTest, LookupsIgnoreCase)
{
    make_file("data/Sub/File.TXT", "file text");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    // The third path normalises to the first: the doubled slash, the "." and the "x/.." pair all
    // drop out.
    for (const char* path : {"/DATA/sub/file.txt", "/data/Sub/File.TXT", "//data/./x/../SUB/file.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(m.exists(path));
        // Every field is set to 1 first, so the checks show that stat writes each field.
        zuvfs::FileStat record{1, 1, 1};
        EXPECT_TRUE(m.stat(path, &record));
        EXPECT_EQ(record.type, FILE_TYPE_FILE);
        EXPECT_EQ(record.size, 9u);
        EXPECT_NE(record.time, 0);
        EXPECT_EQ(read_text(m, path), "file text");
        zuvfs::FilePtr file(m.open_file(path, 0, false));
        ASSERT_TRUE(file);
        EXPECT_EQ(file_text(file.get()), "file text");
        zu::ReaderPtr reader = m.open_reader(path, false);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader_text(*reader), "file text");
    }
    for (const char* path : {"/data/Sub", "/DATA/SUB", "/data"}) {
        SCOPED_TRACE(path);
        zuvfs::FileStat record{1, 1, 1};
        EXPECT_TRUE(m.stat(path, &record));
        EXPECT_EQ(record.type, FILE_TYPE_FOLDER);
        EXPECT_EQ(record.size, 0u);
        // Folders report size 0 and time 0. Files get a non-zero time from the driver.
        EXPECT_EQ(record.time, 0);
        EXPECT_TRUE(m.exists(path));
    }
}

TEST_F(ManagerTest, StatAnswersWhatTheDriverAnswered)
{
    make_file("data/gone.txt", "gone");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    // The file is deleted from disk after mounting, so the index still lists it and exists stays
    // true. stat asks the driver, fails, and zeroes the record.
    std::filesystem::remove(dir / "data/gone.txt");
    zuvfs::FileStat record{1, 1, 1};
    EXPECT_FALSE(m.stat("/data/gone.txt", &record));
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(record.time, 0);
    EXPECT_EQ(record.type, 0u);
    EXPECT_TRUE(m.exists("/data/gone.txt"));
    // A read through the driver that fails logs both lines.
    const std::vector<std::string> lines = logged_lines([&] { EXPECT_FALSE(m.read_file("/data/Gone.txt", false)); });
    // The driver's line uses the lower-cased, normalised path ending in '.', and the manager's
    // line uses the path as given, without '.'.
    expect_logged(lines, {{"ERROR", "Can't open file: /data/gone.txt."}, {"ERROR", "Can't open file: /data/Gone.txt"}});
}

TEST_F(ManagerTest, UnknownPathsNeverThrow)
{
    make_file("data/a.txt", "a");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    struct Case {
        const char* what;
        std::function<void(bool silent)> call;
        std::vector<Logged> logged;
    };
    // Each case lists what it logs when silent is false. The loop runs each case both ways and
    // expects no log line when silent is true.
    const std::vector<Case> cases = {
        {"stat",
         [&](bool) {
             zuvfs::FileStat record{1, 1, 1};
             EXPECT_FALSE(m.stat("/data/Nope", &record));
             EXPECT_EQ(record.type, 0u);
             EXPECT_EQ(record.size, 0u);
         },
         {}},
        {"exists", [&](bool) { EXPECT_FALSE(m.exists("/data/Nope")); }, {}},
        {"open_file", [&](bool s) { EXPECT_EQ(m.open_file("/data/Nope", 0, s), nullptr); },
         {{"ERROR", "Can't open file: /data/nope."}}},
        {"open_file of a folder", [&](bool s) { EXPECT_EQ(m.open_file("/data", 0, s), nullptr); },
         {{"ERROR", "Can't open file: /data."}}},
        {"read_file", [&](bool s) { EXPECT_FALSE(m.read_file("/data/Nope", s)); },
         {{"ERROR", "Can't open file: /data/Nope"}}},
        {"open_reader", [&](bool s) { EXPECT_FALSE(m.open_reader("/data/Nope", s)); },
         {{"ERROR", "Can't open file: /data/nope."}}},
        {"read_all_copies",
         [&](bool s) { m.read_all_copies("/data/Nope", [](zu::RefPtr<zu::IBuffer>) { ADD_FAILURE(); }, s); },
         {{"ERROR", "Can't open file: /data/nope."}}},
        {"copy_count", [&](bool) { EXPECT_EQ(m.copy_count("/data/Nope"), 0u); }, {}},
        {"find_sources", [&](bool) { EXPECT_TRUE(sources_of(m, "/data/Nope").empty()); }, {}},
        {"enumerate_folder", [&](bool) { EXPECT_TRUE(folder_listing(m, "/nowhere").empty()); }, {}},
        {"list_folder",
         [&](bool) {
             // The "stale" entry shows that list_folder clears its output even when the folder is
             // not found.
             zu::vector<zu::string> out{"stale"};
             m.list_folder(out, "/nowhere", nullptr, true);
             EXPECT_TRUE(out.empty());
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_logged(logged_lines([&] { c.call(false); }), c.logged);
        expect_logged(logged_lines([&] { c.call(true); }), {});
    }
}

TEST_F(ManagerTest, PathsWithoutLeadingSlashAreReal)
{
    make_file("data/x.txt", "real");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    const std::string path = relative("data/x.txt");
    ASSERT_NE(path[0], '/');
    EXPECT_EQ(read_text(m, path), "real");
    zu::ReaderPtr reader = m.open_reader(path, false);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader_text(*reader), "real");

    // Opening looks real paths up in the index, where they are never found.
    std::vector<std::string> lines = logged_lines([&] { EXPECT_EQ(m.open_file(path, 0, false), nullptr); });
    // open_file normalises the relative path, whose result begins with '/', and looks it up in the
    // index, where it is not found.
    expect_logged(lines, {{"ERROR", "Can't open file: " + std::string(zu::normalized_path(path, true)) + "."}});

    const std::string missing = relative("data/missing.txt");
    lines = logged_lines([&] { EXPECT_FALSE(m.read_file(missing, false)); });
    expect_logged(lines, {{"ERROR", "Can't open file '" + missing + "' from real path fs."}});
    lines = logged_lines([&] { EXPECT_FALSE(m.open_reader(missing, false)); });
    // open_reader may log more than one line here, so only the last line is checked.
    ASSERT_FALSE(lines.empty());
    expect_logged({lines.back()}, {{"ERROR", "Can't open file: " + missing}});
    lines = logged_lines([&] {
        EXPECT_FALSE(m.read_file(missing, true));
        EXPECT_FALSE(m.open_reader(missing, true));
    });
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    // An empty path is a real path too.
    lines = logged_lines([&] { EXPECT_FALSE(m.read_file("", false)); });
    // An empty path does not begin with '/', so it is read from the real file system and fails
    // there.
    expect_logged(lines, {{"ERROR", "Can't open file '' from real path fs."}});
}

TEST_F(ManagerTest, WritingIsRefused)
{
    make_file("data/x.txt", "x");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    std::vector<std::string> lines = logged_lines([&] {
        zuvfs::IFile* file = nullptr;
        // open_for_write fails, leaves the out pointer null, and is logged with the normalised
        // path. Its silent call below logs nothing.
        EXPECT_FALSE(m.open_for_write("/data/x.txt", &file, 1, false));
        EXPECT_EQ(file, nullptr);
        EXPECT_FALSE(m.open_for_write("/data/x.txt", &file, 1, true));
        for (uint32_t mode : {1u, 2u, 7u})
            EXPECT_EQ(m.open_file("/data/X.txt", mode, false), nullptr);
        EXPECT_EQ(m.open_file("/data/X.txt", 1, true), nullptr);
    });
    const Logged refused{"ERROR", "Can't open file not for writing: /data/X.txt. VFS supports only open for reading."};
    // One line comes from the non-silent open_for_write and three from the non-silent open_file
    // calls with modes 1, 2 and 7. The silent calls add nothing.
    expect_logged(lines, {{"ERROR", "Trying to open /data/x.txt on ro vfs."}, refused, refused, refused});
    EXPECT_EQ(read_bytes(dir / "data/x.txt"), "x");
}

TEST_F(ManagerTest, ReadAllCopiesNeedsItsCallback)
{
    make_file("data/x.txt", "x");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    // Calling an empty std::function throws std::bad_function_call out of read_all_copies.
    EXPECT_THROW(m.read_all_copies("/data/x.txt", nullptr, true), std::bad_function_call);
    // The manager is not left locked or holding the file.
    EXPECT_EQ(read_text(m, "/data/x.txt"), "x");
    // If the lock were still held by this thread, the other thread would block here for ever. The
    // tag "" matches the mount above.
    std::thread other([&] { EXPECT_TRUE(m.unmount_by_tag("")); });
    other.join();
}

// --- listings -----------------------------------------------------------------

TEST_F(ManagerTest, EnumerateFolderReportsDirectChildren)
{
    make_file("data/Sub/File.TXT", "f");
    make_file("data/Top.txt", "t");
    make_file("data/Sub/Deeper/d.txt", "d");
    make_file("datax/y/z.txt", "z");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);
    ASSERT_NE(m.mount((dir / "datax").c_str(), "/datax", false, "", true), INVALID_MOUNT_ID);

    // Files are reported lower-cased ("file.txt") while folders keep their case ("Deeper").
    EXPECT_EQ(folder_listing(m, "/data/sub"), (Listing{{"file.txt", FILE_TYPE_FILE}, {"Deeper", FILE_TYPE_FOLDER}}));
    EXPECT_EQ(folder_listing(m, "/DATA/Sub/"), folder_listing(m, "/data/sub"));
    // A folder must continue with '/' after the prefix: /datax/y is not under /data.
    EXPECT_EQ(folder_listing(m, "/data"), (Listing{{"top.txt", FILE_TYPE_FILE}, {"Sub", FILE_TYPE_FOLDER}}));
    EXPECT_EQ(folder_listing(m, "/"), (Listing{{"data", FILE_TYPE_FOLDER}, {"datax", FILE_TYPE_FOLDER}}));
    // A path that names a file has no children.
    EXPECT_TRUE(folder_listing(m, "/data/sub/file.txt").empty());

    // Files come before folders.
    std::vector<uint32_t> types;
    m.enumerate_folder(
        "/data/sub", [](void* u, const char*, const char*, uint32_t type) { static_cast<std::vector<uint32_t>*>(u)->push_back(type); },
        &types);
    EXPECT_EQ(types, (std::vector<uint32_t>{FILE_TYPE_FILE, FILE_TYPE_FOLDER}));

    // An empty folder text raises std::out_of_range with this exact message.
    try {
        m.enumerate_folder("", [](void*, const char*, const char*, uint32_t) {}, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Expected !empty()");
    }
}

TEST_F(ManagerTest, ListFolderNamesPathsAndFilters)
{
    make_file("data/Sub/File.TXT", "f");
    make_file("data/Sub/other.bin", "o");
    make_file("data/Sub/Inner/i.txt", "i");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "", true), INVALID_MOUNT_ID);

    auto sorted = [](zu::vector<zu::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    zu::vector<zu::string> out{"stale"};
    m.list_folder(out, "/data/sub", nullptr, false);
    // With the last argument false each entry is the folder as given, then '/', then the name.
    // Earlier contents are replaced.
    EXPECT_EQ(sorted(out), (zu::vector<zu::string>{"/data/sub/Inner", "/data/sub/file.txt", "/data/sub/other.bin"}));
    m.list_folder(out, "/data/sub", nullptr, true);
    EXPECT_EQ(sorted(out), (zu::vector<zu::string>{"Inner", "file.txt", "other.bin"}));
    // The closing slash of the folder does not produce "//" in the joined path.
    m.list_folder(out, "/data/sub/", [](std::string_view name) { return name.ends_with(".txt"); }, false);
    EXPECT_EQ(out, (zu::vector<zu::string>{"/data/sub/file.txt"}));

    zu::vector<zuvfs::TypedName> typed{{"stale", 9}};
    m.list_folder_typed(typed, "/data/sub", nullptr, true);
    std::sort(typed.begin(), typed.end());
    EXPECT_EQ(typed, (zu::vector<zuvfs::TypedName>{{"Inner", FILE_TYPE_FOLDER},
                                                    {"file.txt", FILE_TYPE_FILE},
                                                    {"other.bin", FILE_TYPE_FILE}}));
    // The typed filter sees each entry's type, so it can keep folders only.
    m.list_folder_typed(typed, "/data/sub", [](std::string_view, uint64_t type) { return type == FILE_TYPE_FOLDER; },
                        false);
    EXPECT_EQ(typed, (zu::vector<zuvfs::TypedName>{{"/data/sub/Inner", FILE_TYPE_FOLDER}}));

    // A folder without the leading '/' is a real folder.
    const std::string real = relative("data/Sub");
    m.list_folder(out, real, nullptr, false);
    // Real folders are listed from disk, so names keep their case ("File.TXT") and are joined to
    // the path as given.
    EXPECT_EQ(sorted(out),
              (zu::vector<zu::string>{zu::string(real + "/File.TXT"), zu::string(real + "/Inner"),
                                      zu::string(real + "/other.bin")}));
    m.list_folder_typed(typed, real, [](std::string_view name, uint64_t) { return name != "other.bin"; }, true);
    std::sort(typed.begin(), typed.end());
    EXPECT_EQ(typed, (zu::vector<zuvfs::TypedName>{{"File.TXT", FILE_TYPE_FILE}, {"Inner", FILE_TYPE_FOLDER}}));
}

TEST_F(ManagerTest, MountEnumerations)
{
    make_file("a/x.txt", "a");
    make_file("b/x.txt", "b");
    m.mount((dir / "a").c_str(), "/Shared", true, "ta", true);
    // "/Shared" and "/shared" normalise to the same point, so two sources share "/shared/".
    m.mount((dir / "b").c_str(), "/shared", true, "tb", true);
    m.mount((dir / "b").c_str(), "/other", true, "tc", true);
    zu::vector<zu::string> sources{"kept"};
    m.mounted_sources(sources, "/shared/");
    // mounted_sources appends to what the vector held, in driver order, which is mount order here
    // because every mount appends.
    EXPECT_EQ(sources, (zu::vector<zu::string>{"kept", zu::string(dir / "a"), zu::string(dir / "b")}));
    sources.clear();
    // The point is matched against the stored "/shared/" byte for byte, so it needs the closing
    // slash.
    m.mounted_sources(sources, "/shared"); // compared byte for byte
    EXPECT_TRUE(sources.empty());

    const std::vector<Mount> mounts = mounts_of(m);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[2].mountPoint, "/other/");
    EXPECT_EQ(mounts[2].source, dir / "b");

    std::vector<std::string> tags;
    for (const auto& driver : drivers_of(m))
        tags.push_back(driver->tag().c_str());
    EXPECT_EQ(tags, (std::vector<std::string>{"ta", "tb", "tc"}));
    m.update_drivers();
    // These three queries are only expected to return false.
    EXPECT_FALSE(m.reserved_query_a());
    EXPECT_FALSE(m.reserved_query_b());
    EXPECT_FALSE(m.reserved_query_c());
    m.reserved_operation();
}

// Callbacks run with the lock held, on the caller's thread, which may change
// the mounts meanwhile: the walks go on over what they had gathered.
TEST_F(ManagerTest, CallbacksMayChangeTheMountsOnTheirThread)
{
    make_file("data/a.txt", "a");
    make_file("data/Sub/b.txt", "b");
    // 600 folders under "many" add far more entries than the index and folder map held before.
    for (int i = 0; i < 600; ++i)
        make_file("many/F" + std::to_string(i) + "/x.txt", "x");
    ASSERT_NE(m.mount((dir / "data").c_str(), "/data", false, "data", true), INVALID_MOUNT_ID);
    const std::string many = dir / "many";

    zu::vector<zu::string> out;
    int calls = 0;
    m.list_folder(
        out, "/data",
        [&](std::string_view) {
            // Grows the path index and the folder map well past their room.
            if (calls++ == 0) {
                EXPECT_NE(m.mount(many.c_str(), "/many", false, "many", true), INVALID_MOUNT_ID);
            }
            return true;
        },
        true);
    std::sort(out.begin(), out.end());
    // The listing was gathered before the mount, so it holds only the two entries of /data.
    EXPECT_EQ(out, (zu::vector<zu::string>{"Sub", "a.txt"}));
    EXPECT_TRUE(m.exists("/many/f599/x.txt"));

    // The driver that a callback unmounts is the one it was given.
    std::vector<std::string> seen;
    // A captureless lambda cannot hold references, so the manager and the list go through the
    // void* user as a pair.
    std::pair<zuvfs::Manager*, std::vector<std::string>*> both{&m, &seen};
    m.enumerate_mounts(
        [](const char* point, const char*, void* user) {
            auto* t = static_cast<std::pair<zuvfs::Manager*, std::vector<std::string>*>*>(user);
            t->second->push_back(point);
            // The first point seen is "/many/", because that mount came later and did not append.
            // It is unmounted while the walk goes on.
            if (t->second->size() == 1) {
                EXPECT_TRUE(t->first->unmount_by_tag("many"));
            }
        },
        &both);
    EXPECT_EQ(seen.front(), "/many/");
    EXPECT_EQ(mounts_of(m).size(), 1u);
}

// --- one tree from three kinds of source ----------------------------------------

TEST_F(ManagerTest, FolderZipAndZuczAnswerAlike)
{
    make_small_tree("tree", "ztree.zip", "utree.zucz");
    // Each source alone: the folder, the zip and the zucz archive, whose
    // drivers add the extensions.
    ASSERT_NE(m.mount((dir / "tree").c_str(), "/f", false, "", false), INVALID_MOUNT_ID);
    ASSERT_NE(m.mount((dir / "ztree").c_str(), "/z", false, "", false), INVALID_MOUNT_ID);
    ASSERT_NE(m.mount((dir / "utree").c_str(), "/u", false, "", false), INVALID_MOUNT_ID);
    std::vector<std::string> names;
    for (const auto& driver : drivers_of(m))
        names.push_back(driver->name());
    // None of the three mounts appended, so the drivers are listed newest first.
    EXPECT_EQ(names, (std::vector<std::string>{"ZUCZDriver", "ZipDriver", "FSDriver"}));

    // The zucz driver lists its folders lower-cased.
    struct Root {
        const char* root;
        const char* data;
        const char* sub;
    };
    // The third field gives each folder name as that driver spells it. The zucz driver lower-cases
    // them, and all three drivers lower-case file names.
    for (const auto& [root, data, sub] : {Root{"/f/", "Data", "Sub"}, Root{"/z/", "Data", "Sub"}, Root{"/u/", "data", "sub"}}) {
        SCOPED_TRACE(root);
        for (const auto& [name, bytes] : small_tree()) {
            SCOPED_TRACE(name);
            const std::string path = root + name;
            EXPECT_EQ(read_text(m, path), bytes);
            zuvfs::FileStat record{};
            EXPECT_TRUE(m.stat(path, &record));
            EXPECT_EQ(record.type, FILE_TYPE_FILE);
            EXPECT_EQ(record.size, bytes.size());
            zuvfs::FilePtr file(m.open_file(path, 0, false));
            ASSERT_TRUE(file);
            EXPECT_EQ(file_text(file.get()), bytes);
            zu::ReaderPtr reader = m.open_reader(path, false);
            ASSERT_TRUE(reader);
            EXPECT_EQ(reader_text(*reader), bytes);
        }
        EXPECT_EQ(folder_listing(m, root),
                  (Listing{{"readme.txt", FILE_TYPE_FILE}, {"empty.txt", FILE_TYPE_FILE}, {data, FILE_TYPE_FOLDER}}));
        EXPECT_EQ(folder_listing(m, std::string(root) + "DATA"),
                  (Listing{{"stored.bin", FILE_TYPE_FILE}, {sub, FILE_TYPE_FOLDER}}));
        EXPECT_EQ(folder_listing(m, std::string(root) + "data/sub"),
                  (Listing{{"text.txt", FILE_TYPE_FILE}, {"empty.txt", FILE_TYPE_FILE}}));
        zuvfs::FileStat record{};
        EXPECT_TRUE(m.stat(std::string(root) + "data/sub", &record));
        EXPECT_EQ(record.type, FILE_TYPE_FOLDER);
    }

    // All three at one mount point: every path has three copies, equal.
    zuvfs::Manager same;
    // Appending keeps the mount order, so sources come out as folder, zip, zucz, each with the
    // extension its driver added.
    for (const char* source : {"tree", "ztree", "utree"})
        ASSERT_NE(same.mount((dir / source).c_str(), "/same", true, "", false), INVALID_MOUNT_ID);
    for (const auto& [name, bytes] : small_tree()) {
        SCOPED_TRACE(name);
        const std::string path = "/same/" + name;
        EXPECT_EQ(same.copy_count(path.c_str()), 3u);
        std::vector<std::string> copies;
        same.read_all_copies(path.c_str(), [&](zu::RefPtr<zu::IBuffer> b) { copies.push_back(text_of(b)); }, false);
        EXPECT_EQ(copies, std::vector<std::string>(3, bytes));
        EXPECT_EQ(sources_of(same, path), (std::vector<std::string>{dir / "tree", dir / "ztree.zip", dir / "utree.zucz"}));
    }
}

// A file whose stored name ends in '/' (a zip entry without the folder
// attribute, as the JDK's jar writes every folder; any zucz name) stays a
// file under its key with the '/': only the names before its last one are
// folders, and a listing of the folder it seems to name reports it with an
// empty name.
TEST_F(ManagerTest, ArchiveFilesWhoseNamesEndInSlashStayFiles)
{
    const std::vector<std::pair<std::string, std::string>> files = {
        {"weird/", "twelve bytes"}, {"Doc/", ""}, {"Doc/Guide.txt", "guide"}};
    std::vector<ziptest::Entry> zip;
    zucztest::Writer zucz;
    for (const auto& [name, bytes] : files) {
        // The 0 is the entry's attribute, so no zip entry is marked as a folder.
        zip.push_back({name, bytes, 0});
        zucz.file(name, bytes);
    }
    write_bytes(dir / "jar.zip", ziptest::stored_zip(zip));
    write_bytes(dir / "pack.zucz", zucz.build());
    struct Source {
        const char* archive;
        const char* doc; // the folder as the driver spells it
    };
    for (const Source& source : {Source{"jar.zip", "Doc"}, Source{"pack.zucz", "doc"}}) {
        SCOPED_TRACE(source.archive);
        zuvfs::Manager local;
        ASSERT_NE(local.mount((dir / source.archive).c_str(), "/p", false, "", false), INVALID_MOUNT_ID);

        zuvfs::FileStat record{1, 1, 1};
        EXPECT_FALSE(local.exists("/p/weird"));
        EXPECT_FALSE(local.stat("/p/weird", &record));
        EXPECT_EQ(record.type, 0u);
        // Closing slashes collapse to one, so "/P/WEIRD//" finds the same key as "/p/weird/".
        for (const char* path : {"/p/weird/", "/P/WEIRD//"}) {
            SCOPED_TRACE(path);
            EXPECT_TRUE(local.exists(path));
            EXPECT_TRUE(local.stat(path, &record));
            EXPECT_EQ(record.type, FILE_TYPE_FILE);
            EXPECT_EQ(record.size, 12u);
            EXPECT_EQ(read_text(local, path), "twelve bytes");
        }
        // "Doc/" is a file; the folder Doc comes from Doc/Guide.txt.
        EXPECT_TRUE(local.stat("/p/doc", &record));
        EXPECT_EQ(record.type, FILE_TYPE_FOLDER);
        EXPECT_TRUE(local.stat("/p/doc/", &record));
        EXPECT_EQ(record.type, FILE_TYPE_FILE);
        EXPECT_EQ(record.size, 0u);

        EXPECT_EQ(folder_listing(local, "/p"), (Listing{{source.doc, FILE_TYPE_FOLDER}}));
        // "Doc/" is listed under the folder doc as a file with an empty name, next to guide.txt.
        EXPECT_EQ(folder_listing(local, "/p/doc"), (Listing{{"", FILE_TYPE_FILE}, {"guide.txt", FILE_TYPE_FILE}}));
        EXPECT_EQ(folder_listing(local, "/p/weird"), (Listing{{"", FILE_TYPE_FILE}}));
        EXPECT_EQ(folder_listing(local, "/"), (Listing{{"p", FILE_TYPE_FOLDER}}));
    }
}

// --- slots --------------------------------------------------------------------

TEST_F(ManagerTest, SlotsAreRecycled)
{
    // 300 files times 40 rounds is 12000 inserts, far more than 4096. The count stays the same
    // only if unmounting frees slots for reuse.
    for (int i = 0; i < 300; ++i)
        make_file("many/f" + std::to_string(i) + ".txt", "x");
    const uint64_t slots = m.slot_count();
    EXPECT_EQ(slots, 4096u);
    for (int round = 0; round < 40; ++round) {
        const std::string point = "/m" + std::to_string(round);
        const uint64_t id = m.mount((dir / "many").c_str(), point.c_str(), false, "", true);
        ASSERT_NE(id, INVALID_MOUNT_ID);
        ASSERT_EQ(m.copy_count((point + "/f7.txt").c_str()), 1u);
        ASSERT_TRUE(m.unmount(id));
    }
    EXPECT_EQ(m.slot_count(), slots);
}

TEST_F(ManagerTest, SlotTableGrowsBy2Point8)
{
    // 4096 slots: 4100 paths need one growth, to 4096 x 2.8.
    for (int i = 0; i < 4100; ++i)
        make_file("many/f" + std::to_string(i), "");
    const uint64_t id = m.mount((dir / "many").c_str(), "/m", false, "", true);
    ASSERT_NE(id, INVALID_MOUNT_ID);
    // 4100 paths exceed 4096 slots, so the table grows once: 4096 × 2.8 = 11468.8, kept as 11468.
    EXPECT_EQ(m.slot_count(), 11468u);
    EXPECT_EQ(m.copy_count("/m/f4099"), 1u);
    EXPECT_TRUE(m.unmount(id));
    // The table does not shrink when its paths leave.
    EXPECT_EQ(m.slot_count(), 11468u);
}

// --- remount ------------------------------------------------------------------

TEST_F(ManagerTest, RemountReplacesSourcesInPlace)
{
    make_file("old/x.txt", "old");
    make_file("new/x.txt", "new");
    make_file("new/only-new.txt", "n");
    make_file("kept/k.txt", "k");
    const std::string oldSource = dir / "old";
    const std::string newSource = dir / "new";
    const uint64_t id = m.mount(oldSource.c_str(), "/m", true, "t", true);
    m.mount((dir / "kept").c_str(), "/k", true, "", true);

    struct Map {
        std::map<std::string, std::string> to;
        std::vector<std::string> asked;
    } map{{{oldSource, newSource}}, {}};
    auto callback = [](zu::string& out, const char* source, void* user) {
        auto* mp = static_cast<Map*>(user);
        mp->asked.push_back(source);
        // Sources not in the map leave out untouched, and the checks below show such drivers are
        // kept as they are.
        if (auto found = mp->to.find(source); found != mp->to.end())
            out = found->second.c_str();
    };
    std::vector<std::string> lines = logged_lines([&] { m.remount(callback, &map); });
    expect_logged(lines, {{"DEBUG", "Unmounted source: " + oldSource + ", tag: t, driver: FSDriver."},
                          {"DEBUG", "Mounted: " + newSource + " into: /m/ with tag: t"}});
    // The callback is asked once for each driver, in driver order, with its current source.
    EXPECT_EQ(map.asked, (std::vector<std::string>{oldSource, dir / "kept"}));
    EXPECT_EQ(read_text(m, "/m/x.txt"), "new");
    EXPECT_TRUE(m.exists("/m/only-new.txt"));
    EXPECT_EQ(read_text(m, "/k/k.txt"), "k");
    {
        const std::vector<zu::RefPtr<zuvfs::IDriver>> drivers = drivers_of(m);
        ASSERT_EQ(drivers.size(), 2u);
        // The replacement sits first in the driver list and has the old mount's id.
        EXPECT_EQ(drivers[0]->id(), id); // the new driver keeps the mount's id and place
        EXPECT_EQ(drivers[0]->second_source().c_str(), newSource);
        EXPECT_EQ(drivers[0]->tag().c_str(), std::string("t"));
    }

    // A driver with an open file stays; only files really open count.
    map.to = {{newSource, oldSource}};
    {
        zuvfs::FilePtr file(m.open_file("/m/x.txt", 0, false));
        lines = logged_lines([&] { m.remount(callback, &map); });
        // With a file open the swap is refused and logged. The open file still reads the new
        // content.
        expect_logged(lines,
                      {{"ERROR", "Can't unmount driver FSDriver:" + newSource + "(t). Reason: as it has files opened."}});
        EXPECT_EQ(read_text(m, "/m/x.txt"), "new");
        EXPECT_EQ(file_text(file.get()), "new");
    }
    // The file handle went out of scope above, so now the swap succeeds.
    m.remount(callback, &map);
    EXPECT_EQ(read_text(m, "/m/x.txt"), "old");
    // The folder map keeps what it had.
    EXPECT_FALSE(m.exists("/m/only-new.txt"));

    // A source that no factory serves takes the driver out.
    map.to = {{oldSource, dir / "missing"}};
    // No factory serves the missing source, so the driver is removed and the "/k" mount is all
    // that is left.
    m.remount(callback, &map);
    EXPECT_FALSE(m.exists("/m/x.txt"));
    EXPECT_EQ(drivers_of(m).size(), 1u);
    EXPECT_EQ(read_text(m, "/k/k.txt"), "k");
}

TEST_F(ManagerTest, RemountKeepsTheIndexWhenAFactoryRaises)
{
    make_file("a/x.txt", "a");
    make_cut_zucz("cut.zucz", "x.txt", "z");
    m.mount((dir / "a").c_str(), "/m", false, "", true);
    std::string cut = dir / "cut";
    // The callback gives every driver the source held in user. The zucz factory raises there, and
    // the old driver still answers afterwards.
    EXPECT_THROW(m.remount([](zu::string& out, const char*, void* user) { out = static_cast<const char*>(user); },
                           cut.data()),
                 zu::ReadFormatError);
    EXPECT_EQ(read_text(m, "/m/x.txt"), "a");
}

// --- factories and filter -----------------------------------------------------

// Records the order in which it is asked and may make a folder driver.
class RecordingFactory final : public zuvfs::IDriverFactory {
public:
    RecordingFactory(std::vector<std::string>* asked, std::string name, bool make, int* destroyed)
        : asked_(asked), name_(std::move(name)), make_(make), destroyed_(destroyed)
    {
    }
    ~RecordingFactory() override { ++*destroyed_; }

    zu::RefPtr<zuvfs::IDriver> create_driver(uint64_t id, const char* first, const char* second, const char* point,
                                             const char* tag, char* error, uint64_t size, bool* stop) override
    {
        asked_->push_back(name_);
        // Each factory gets a fresh 512-byte error buffer and stop set to false.
        EXPECT_FALSE(*stop);
        EXPECT_STREQ(error, "");
        EXPECT_EQ(size, 512u);
        if (!make_) {
            std::snprintf(error, size_t(size), "%s cannot", name_.c_str());
            return {};
        }
        zu::RefPtr<zuvfs::IDriver> driver = folder_.create_driver(id, first, second, point, tag, error, size, stop);
        *stop = true;
        return driver;
    }

private:
    std::vector<std::string>* asked_;
    std::string name_;
    bool make_;
    int* destroyed_;
    zuvfs::FSDriverFactory folder_;
};

TEST_F(ManagerTest, FactoriesAreAskedInOrder)
{
    make_file("data/a.txt", "a");
    const std::string source = dir / "data";
    std::vector<std::string> asked;
    int destroyed = 0;
    {
        zuvfs::Manager local;
        // With no factories at all, nothing can be mounted.
        local.clear_factories();
        std::vector<std::string> lines = logged_lines(
            [&] { EXPECT_EQ(local.mount(source.c_str(), "/m", false, "", false), INVALID_MOUNT_ID); });
        expect_logged(lines, {{"ERROR", "No suitable driver found to mount " + source}});

        auto* last = new RecordingFactory(&asked, "last", false, &destroyed);
        auto* first = new RecordingFactory(&asked, "first", true, &destroyed);
        auto* failing = new RecordingFactory(&asked, "failing", false, &destroyed);
        // append true puts "last" at the end. The other two go in front, newest first, so the
        // order is failing, first, last.
        local.add_factory(std::unique_ptr<zuvfs::IDriverFactory>(last), true);
        local.add_factory(std::unique_ptr<zuvfs::IDriverFactory>(first), false);
        local.add_factory(std::unique_ptr<zuvfs::IDriverFactory>(failing), false);
        // The same object again: still registered once, and not destroyed.
        local.add_factory(std::unique_ptr<zuvfs::IDriverFactory>(first), true);
        EXPECT_EQ(destroyed, 0);

        // "first" stops the walk: "last" is not asked, and the error of
        // "failing" is logged although a driver was made.
        lines = logged_lines([&] { EXPECT_NE(local.mount(source.c_str(), "/m", false, "", false), INVALID_MOUNT_ID); });
        // "failing" goes first because it was added in front last. "first" makes the driver and
        // stops the walk.
        EXPECT_EQ(asked, (std::vector<std::string>{"failing", "first"}));
        expect_logged(lines, {{"ERROR", "Drivers errors while mounting " + source + ":"},
                              {"ERROR", "\tfailing cannot"},
                              {"DEBUG", "Mounted: " + source + " into: /m/ with tag: "}});
        EXPECT_EQ(read_text(local, "/m/a.txt"), "a");

        // Removed by identity; the registration was the owner.
        local.remove_factory(std::unique_ptr<zuvfs::IDriverFactory>(first));
        // Removing "first" destroys it once, through its registration.
        EXPECT_EQ(destroyed, 1);
        local.remove_factory(std::unique_ptr<zuvfs::IDriverFactory>(new RecordingFactory(&asked, "x", false, &destroyed)));
        EXPECT_EQ(destroyed, 2); // never registered: the handle owned it
        asked.clear();
        logged_lines([&] { EXPECT_EQ(local.mount(source.c_str(), "/n", false, "", false), INVALID_MOUNT_ID); });
        // "first" is gone, so "failing" then "last" are asked, and both refuse.
        EXPECT_EQ(asked, (std::vector<std::string>{"failing", "last"}));
    }
    // The total of 4 is first, x, and the two factories still registered, which go with the local
    // manager.
    EXPECT_EQ(destroyed, 4);
}

TEST_F(ManagerTest, MountFilterRefusesSilentlyWithoutTakingAnId)
{
    make_file("data/a.txt", "a");
    const std::string source = dir / "data";
    const uint64_t first = m.mount(source.c_str(), "/one", false, "", true);
    struct Seen {
        std::vector<std::string> points;
    } seen;
    m.set_mount_filter(
        [](const char* point, void* user) {
            // The filter sees the mount point as given, before normalisation, so "/Secret" keeps
            // its capital.
            static_cast<Seen*>(user)->points.push_back(point ? point : "(null)");
            return std::string_view(point ? point : "") != "/Secret";
        },
        &seen);
    std::vector<std::string> lines =
        logged_lines([&] { EXPECT_EQ(m.mount(source.c_str(), "/Secret", false, "", false), INVALID_MOUNT_ID); });
    EXPECT_TRUE(lines.empty());
    // The refused mount took no id, so this one gets first + 1.
    EXPECT_EQ(m.mount(source.c_str(), "/open", false, "", true), first + 1);
    EXPECT_EQ(seen.points, (std::vector<std::string>{"/Secret", "/open"}));
    m.set_mount_filter(nullptr, &seen);
    EXPECT_EQ(m.mount(source.c_str(), "/Secret", false, "", true), first + 2);
    // Once the filter is removed it is not called again, and "/Secret" mounts.
    EXPECT_EQ(seen.points.size(), 2u);
}

// --- read hook ------------------------------------------------------------------

class RecordingHook final : public zuvfs::IReadHook {
public:
    std::vector<std::string> calls;

    void* on_read(std::string_view path, uint64_t size, std::string_view source) override
    {
        calls.push_back("read " + std::string(path) + " " + std::to_string(size) + " [" + std::string(source) + "]");
        // The returned token is handed back to the later calls, which check that it comes back
        // unchanged.
        return this;
    }
    void on_buffer(zu::RefPtr<zu::IBuffer> buffer, void* token) override
    {
        EXPECT_EQ(token, this);
        calls.push_back("buffer " + text_of(buffer));
    }
    void on_file(zuvfs::IFile* file, void* token) override
    {
        EXPECT_EQ(token, this);
        calls.push_back(std::string("file ") + (file ? "set" : "null"));
    }
    void on_reader(zu::ReaderPtr& reader, void* token) override
    {
        EXPECT_EQ(token, this);
        calls.push_back(std::string("reader ") + (reader ? "set" : "null"));
    }
};

TEST_F(ManagerTest, ReadHookSeesSuccessfulReads)
{
    make_file("data/x.txt", "hook");
    const std::string source = dir / "data";
    ASSERT_NE(m.mount(source.c_str(), "/d", false, "", true), INVALID_MOUNT_ID);
    RecordingHook hook;
    // set_read_hook returns the hook it replaces, so none was set before.
    EXPECT_EQ(zuvfs::set_read_hook(&hook), nullptr);
    EXPECT_EQ(read_text(m, "/D/x.txt"), "hook");
    zuvfs::FilePtr file(m.open_file("/d/x.txt", 0, true));
    zu::ReaderPtr reader = m.open_reader("/d/x.txt", true);
    m.read_all_copies("/d/x.txt", [](zu::RefPtr<zu::IBuffer>) {}, true);
    const std::string real = dir / "data/x.txt";
    zuvfs::read_real_file(real, true);
    zuvfs::read_real_file_to_memory(real, {}, true);
    m.read_file("/d/none.txt", true); // failures are not seen
    EXPECT_EQ(zuvfs::set_read_hook(nullptr), &hook);
    m.read_file("/d/x.txt", true);
    // Paths appear as the caller gave them and the source is the mount's folder. Buffer reads
    // report size 4 and opens report 0. Real-file reads report an empty source. The failed read
    // and the read after unhooking add nothing.
    EXPECT_EQ(hook.calls, (std::vector<std::string>{
                              "read /D/x.txt 4 [" + source + "]", "buffer hook",
                              "read /d/x.txt 0 [" + source + "]", "file set",
                              "read /d/x.txt 0 [" + source + "]", "reader set",
                              "read /d/x.txt 4 [" + source + "]", "buffer hook",
                              "read " + real + " 4 []", "buffer hook",
                              "read " + real + " 4 []", "buffer hook",
                          }));
}

// --- the process-wide manager and whole-file reads -----------------------------

// Unmounts from the process-wide manager at the end of a test.
struct InstanceMount {
    explicit InstanceMount(const std::string& source, const char* point)
        : id(zuvfs::Manager::instance().mount(source.c_str(), point, false, "instance-test", false))
    {
    }
    // Removing by tag also undoes a mount that raised its count or failed, without needing its id.
    ~InstanceMount() { zuvfs::Manager::instance().unmount_by_tag("instance-test"); }
    uint64_t id;
};

TEST_F(ManagerTest, VirtualPathsAreThoseUnderAMountPoint)
{
    make_file("data/a.txt", "mounted");
    write_bytes(dir / "real.txt", "real");
    const std::string real = dir / "real.txt";
    EXPECT_FALSE(zuvfs::is_virtual_path("/vfs-test/a.txt"));
    EXPECT_EQ(text_of(zuvfs::read_file(real, false)), "real");
    {
        InstanceMount mounted(dir / "data", "/VFS-Test");
        ASSERT_NE(mounted.id, INVALID_MOUNT_ID);
        struct Case {
            const char* path;
            bool virtual_;
        };
        // The mount point must end at '/' or at the end of the path: "/vfs-testx/a.txt" and
        // "/vfs-tes" are not virtual, and neither is any path without a leading '/'.
        for (const Case& c : {Case{"/vfs-test/a.txt", true}, Case{"/VFS-TEST/A.TXT", true}, Case{"/vfs-test", true},
                              Case{"/vfs-test/", true}, Case{"/x/../vfs-test/a.txt", true},
                              Case{"/vfs-testx/a.txt", false}, Case{"/vfs-tes", false}, Case{"vfs-test/a.txt", false},
                              Case{"", false}}) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(zuvfs::is_virtual_path(c.path), c.virtual_);
        }
        EXPECT_FALSE(zuvfs::is_virtual_path(real));
        EXPECT_EQ(text_of(zuvfs::read_file("/Vfs-Test/A.txt", false)), "mounted");
        const std::vector<std::string> lines =
            logged_lines([&] { EXPECT_FALSE(zuvfs::read_file("/vfs-test/none.txt", false)); });
        expect_logged(lines, {{"ERROR", "Can't open file: /vfs-test/none.txt"}});
        // Real absolute paths stay real: read, written and opened.
        EXPECT_EQ(text_of(zuvfs::read_file(real, false)), "real");
        EXPECT_TRUE(zuvfs::write_file(dir / "out.bin", "out", 3, false));
        EXPECT_EQ(read_bytes(dir / "out.bin"), "out");
        zuvfs::FilePtr file(zuvfs::open_real_file(real, zuvfs::OPEN_READ, false));
        EXPECT_TRUE(file);
        // The mounted file system is read-only.
        EXPECT_FALSE(zuvfs::write_file("/vfs-test/a.txt", "x", 1, false));
        // Paths under the mount point are refused by these real-file calls.
        EXPECT_FALSE(zuvfs::open_real_file("/vfs-test/a.txt", zuvfs::OPEN_READ, true));
        EXPECT_FALSE(zuvfs::read_real_file_to_memory("/vfs-test/a.txt", {}, true));
        EXPECT_EQ(read_bytes(dir / "data/a.txt"), "mounted");
    }
    EXPECT_FALSE(zuvfs::is_virtual_path("/vfs-test/a.txt"));
    // Unmounted, the path is a real one again (and does not exist).
    EXPECT_FALSE(zuvfs::read_file("/vfs-test/a.txt", true));
}

// --- threads --------------------------------------------------------------------

TEST_F(ManagerTest, LookupsFromSeveralThreadsWhileMountsChange)
{
    make_file("base/a.txt", "base");
    make_file("base/Sub/b.txt", "b");
    make_file("over/a.txt", "over");
    make_file("over/c.txt", "c");
    ASSERT_NE(m.mount((dir / "base").c_str(), "/c", true, "base", true), INVALID_MOUNT_ID);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<uint64_t> reads{0};
    std::vector<std::thread> threads;
    logged_lines([&] {
        // Even threads read through open_reader and read c.txt, which exists only while "over" is
        // mounted. Odd threads stat a folder, list and count copies.
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                while (!done.load()) {
                    const std::string a = read_text(m, "/c/a.txt");
                    // a.txt must always come from one of the two sources, whichever is mounted in
                    // front at that moment.
                    if (a != "base" && a != "over")
                        ++wrong;
                    if (t % 2 == 0) {
                        zu::ReaderPtr reader = m.open_reader("/C/A.txt", true);
                        const std::string r = reader ? reader_text(*reader) : "";
                        if (r != "base" && r != "over")
                            ++wrong;
                        m.read_file("/c/c.txt", true);
                    } else {
                        zuvfs::FileStat record;
                        if (!m.stat("/c/sub", &record) || record.type != FILE_TYPE_FOLDER)
                            ++wrong;
                        folder_listing(m, "/c");
                        m.copy_count("/c/a.txt");
                    }
                    ++reads;
                }
            });
        }
        // The loop runs at least 200 rounds and keeps going until the readers have done 400 reads,
        // so reads and mount changes overlap.
        for (int round = 0; round < 200 || reads.load() < 400; ++round) {
            // Even rounds put "over" in front and odd rounds append it, so a.txt is answered by
            // either source.
            const uint64_t id = m.mount((dir / "over").c_str(), "/c", round % 2 == 0, "over", true);
            if (id == INVALID_MOUNT_ID)
                ++wrong;
            m.unmount(id);
        }
        done = true;
        for (std::thread& thread : threads)
            thread.join();
    });
    EXPECT_EQ(wrong.load(), 0);
    // Each round unmounted "over", so only "base" answers and c.txt is gone.
    EXPECT_EQ(read_text(m, "/c/a.txt"), "base");
    EXPECT_FALSE(m.exists("/c/c.txt"));
    EXPECT_EQ(drivers_of(m).size(), 1u);
}

} // namespace
