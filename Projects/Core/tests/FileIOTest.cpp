/*
 * Tests the free functions that read, write, open, list and stat real files. An empty file reads
 * as the shared empty buffer, and files under 1 MiB go into a memory buffer that a later read can
 * take over once released. Larger files are mapped, and a failed read logs one line unless silent.
 * A write replaces a file's bytes, leaves no other file behind, and follows links to their final
 * target. It fails at once on a FIFO with no reader and keeps the old content when it runs out of
 * room. logged_lines captures what a call logs, so the exact messages can be compared.
 */
#include "zuvfs/FileIO.h"
#include "zuvfs/MappedFileBuffer.h"

#include "FileTestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <tuple>

using namespace std::string_literals;

namespace {

using filetest::expect_messages;
using filetest::logged_lines;
using filetest::pattern;
using filetest::text_of;
using filetest::read_bytes;
using filetest::write_bytes;

// Each test gets its own scratch folder `dir`; paths are built as dir / "name".
class FileIOTest : public testing::Test {
protected:
    filetest::ScratchDir dir;
};

// --- reading ----------------------------------------------------------------

TEST_F(FileIOTest, EmptyFileIsTheSharedEmptyBuffer)
{
    write_bytes(dir / "empty", "");
    zu::RefPtr<zu::IBuffer> buffer;
    // No log line, and the very object that EmptyBuffer::instance holds, so an empty read can be
    // recognised by pointer.
    const auto lines = logged_lines([&] { buffer = zuvfs::read_real_file(dir / "empty", false); });
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->size(), 0u);
    EXPECT_EQ(buffer.get(), zu::EmptyBuffer::instance().get());
}

TEST_F(FileIOTest, FilesBelow1MiBAreReadIntoMemoryAndLargerOnesMapped)
{
    struct Case {
        size_t size;
        bool mapped;
    };
    // The cases sit on both sides of the 1 MiB limit: 1048575 bytes stays in memory and 1048576 is
    // mapped. 3 MiB + 5 checks that an odd size is mapped in full.
    for (const Case c : {Case{1, false}, Case{1024 * 1024 - 1, false}, Case{1024 * 1024, true},
                         Case{3 * 1024 * 1024 + 5, true}}) {
        SCOPED_TRACE(c.size);
        const std::string bytes = pattern(c.size, uint32_t(c.size));
        write_bytes(dir / "f", bytes);
        zu::RefPtr<zu::IBuffer> buffer = zuvfs::read_file(dir / "f", false);
        ASSERT_TRUE(buffer);
        // Exactly one of the two casts succeeds, which tells a memory buffer from a mapped one.
        EXPECT_EQ(dynamic_cast<zu::MemBuffer*>(buffer.get()) != nullptr, !c.mapped);
        EXPECT_EQ(dynamic_cast<zuvfs::MappedFileBuffer*>(buffer.get()) != nullptr, c.mapped);
        ASSERT_EQ(buffer->size(), bytes.size());
        EXPECT_TRUE(text_of(buffer) == bytes);
    }
}

TEST_F(FileIOTest, ReleasedReadBufferIsReusedByTheNextRead)
{
    // Emptying the cache first means the only buffer the second read can take is the one this test
    // releases.
    zu::MemBuffer::release_cache();
    write_bytes(dir / "a", pattern(3000, 1));
    write_bytes(dir / "b", "second");
    zu::RefPtr<zu::IBuffer> first = zuvfs::read_real_file(dir / "a", false);
    ASSERT_TRUE(first);
    zu::IBuffer* object = first.get();
    first.reset();
    zu::RefPtr<zu::IBuffer> second = zuvfs::read_real_file(dir / "b", false);
    ASSERT_TRUE(second);
    // After first.reset() the 3000-byte buffer is parked and the next read takes it. Its capacity
    // stays 3000 even though it now holds 6 bytes.
    EXPECT_EQ(second.get(), object);
    EXPECT_EQ(text_of(second), "second");
    EXPECT_EQ(static_cast<zu::MemBuffer*>(second.get())->capacity(), 3000u);
}

TEST_F(FileIOTest, FailedReadsLogOneLineUnlessSilent)
{
    const std::string missing = dir / "missing.txt";
    struct Case {
        const char* what;
        std::string path;
    };
    // Four ways an open fails: a missing file, a folder, an empty path, and a path below a file.
    for (const Case& c : {Case{"missing file", missing}, Case{"folder", dir.path()}, Case{"empty path", ""},
                          Case{"file as a folder", missing + "/x"}}) {
        SCOPED_TRACE(c.what);
        zu::RefPtr<zu::IBuffer> buffer;
        auto lines = logged_lines([&] { buffer = zuvfs::read_file(c.path, false); });
        EXPECT_FALSE(buffer);
        // read_file names the "fs" in its one line. read_real_file with silent set logs nothing at
        // all.
        expect_messages(lines, {"Can't open file '" + c.path + "' from fs"});

        lines = logged_lines([&] { buffer = zuvfs::read_real_file(c.path, true); });
        EXPECT_FALSE(buffer);
        EXPECT_TRUE(lines.empty());
    }
}

TEST_F(FileIOTest, PathsBeginningWithSlashAreRealWithoutAMountPoint)
{
    // Neither an empty, a relative nor an absolute path counts as virtual. read_file then reads an
    // absolute path straight from disk.
    EXPECT_FALSE(zuvfs::is_virtual_path(""));
    EXPECT_FALSE(zuvfs::is_virtual_path("relative/file"));
    EXPECT_FALSE(zuvfs::is_virtual_path(dir / "x"));
    write_bytes(dir / "abs", "absolute");
    ASSERT_EQ(dir.path()[0], '/');
    zu::RefPtr<zu::IBuffer> buffer = zuvfs::read_file(dir / "abs", false);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(text_of(buffer), "absolute");
}

TEST_F(FileIOTest, ReadToMemoryFillsTheBufferToReuse)
{
    const std::string large = pattern(1024 * 1024 + 10);
    write_bytes(dir / "large", large);
    write_bytes(dir / "small", "small");
    write_bytes(dir / "empty", "");

    // The reusable buffer starts at capacity 0 and grows to exactly the file size, 1048586. The
    // file is over 1 MiB, yet it is read into that buffer rather than mapped.
    zu::RefPtr<zu::MemBuffer> reuse = zu::MemBuffer::create(0);
    ASSERT_TRUE(reuse);
    zu::RefPtr<zu::IBuffer> buffer = zuvfs::read_real_file_to_memory(dir / "large", reuse, false);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer.get(), reuse.get()); // in memory, never mapped
    EXPECT_EQ(reuse->capacity(), large.size());
    EXPECT_TRUE(text_of(buffer) == large);

    buffer = zuvfs::read_real_file_to_memory(dir / "small", reuse, false);
    ASSERT_EQ(buffer.get(), reuse.get());
    EXPECT_EQ(text_of(buffer), "small");
    // Reading 5 bytes keeps the larger capacity from before instead of shrinking it.
    EXPECT_EQ(reuse->capacity(), large.size());

    // Without a buffer to reuse, an empty file still gets a memory buffer.
    buffer = zuvfs::read_real_file_to_memory(dir / "empty", {}, false);
    ASSERT_TRUE(buffer);
    EXPECT_NE(dynamic_cast<zu::MemBuffer*>(buffer.get()), nullptr);
    EXPECT_EQ(buffer->size(), 0u);

    // A failure leaves the buffer to reuse claiming no bytes.
    const std::string missing = dir / "missing";
    const auto lines = logged_lines([&] { buffer = zuvfs::read_real_file_to_memory(missing, reuse, false); });
    EXPECT_FALSE(buffer);
    EXPECT_EQ(reuse->size(), 0u);
    // The message says "from real path fs." here, where read_file says "from fs"; with silent set,
    // nothing is logged.
    expect_messages(lines, {"Can't open file '" + missing + "' from real path fs."});
    EXPECT_TRUE(logged_lines([&] { zuvfs::read_real_file_to_memory(missing, {}, true); }).empty());
}

// --- writing ----------------------------------------------------------------

TEST_F(FileIOTest, WriteReplacesALongerFileWithExactlyTheNewBytes)
{
    const std::string path = dir / "model.vkm";
    write_bytes(path, pattern(5000));
    // The old file gets mode 0640 so the test can check that the replaced file keeps its
    // permissions.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Eight bytes with a zero byte inside and far fewer than the old 5000. The write must use the
    // given size, and any old bytes left over would show in the comparison.
    const std::string bytes = "VKM\x0a\x00new"s;
    std::vector<std::string> lines;
    bool ok = false;
    lines = logged_lines([&] { ok = zuvfs::write_file(path, bytes.data(), bytes.size(), false); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"model.vkm"}); // no temporary file left
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file, and an empty one.
    EXPECT_TRUE(zuvfs::write_file(dir / "new.bin", "abc", 3, false));
    EXPECT_EQ(read_bytes(dir / "new.bin"), "abc");
    // A null pointer with size 0 empties the file rather than failing.
    EXPECT_TRUE(zuvfs::write_file(dir / "new.bin", nullptr, 0, false));
    EXPECT_EQ(read_bytes(dir / "new.bin"), "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"model.vkm", "new.bin"}));
}

TEST_F(FileIOTest, WriteThroughALinkKeepsTheLink)
{
    write_bytes(dir / "real.bin", "old");
    ASSERT_EQ(symlink("real.bin", (dir / "link.bin").c_str()), 0);
    EXPECT_TRUE(zuvfs::write_file(dir / "link.bin", "fresh", 5, false));
    struct stat st;
    // lstat looks at the link itself, which must still be a link and not a regular file put in its
    // place.
    ASSERT_EQ(lstat((dir / "link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_bytes(dir / "real.bin"), "fresh");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.bin", "real.bin"}));
}

// A link that names no file yet gets its target made; the link stays a link.
TEST_F(FileIOTest, WriteThroughADanglingLinkMakesItsTarget)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string link;
        std::string linkTarget; // as the link holds it
        std::string made;       // the file the write makes
    };
    // A relative target resolves from the link's own folder: "../b-real.vkm" in "sub" names
    // dir/b-real.vkm.
    const Case cases[] = {
        {"beside the link", dir / "a.vkm", "a-real.vkm", dir / "a-real.vkm"},
        {"relative from a subfolder", dir / "sub/b.vkm", "../b-real.vkm", dir / "b-real.vkm"},
        {"absolute", dir / "c.vkm", dir / "sub/c-real.vkm", dir / "sub/c-real.vkm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(symlink(c.linkTarget.c_str(), c.link.c_str()), 0);
        EXPECT_TRUE(zuvfs::write_file(c.link, "fresh", 5, false));
        struct stat st;
        ASSERT_EQ(lstat(c.link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(read_bytes(c.made), "fresh");
    }
    // A chain of links ends at the file it finally names.
    ASSERT_EQ(symlink("chain2", (dir / "chain1").c_str()), 0);
    ASSERT_EQ(symlink("sub/chain3", (dir / "chain2").c_str()), 0);
    ASSERT_EQ(symlink("end.vkm", (dir / "sub/chain3").c_str()), 0);
    EXPECT_TRUE(zuvfs::write_file(dir / "chain1", "end", 3, false));
    EXPECT_EQ(read_bytes(dir / "sub/end.vkm"), "end");
    // Only the top folder is listed. The made a-real.vkm and b-real.vkm appear beside the links,
    // and nothing else is left behind.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a-real.vkm", "a.vkm", "b-real.vkm", "c.vkm", "chain1",
                                                     "chain2", "sub"}));
}

// Links that lead nowhere: a loop, and a target in a missing folder. The
// write fails and every link stays as it was.
TEST_F(FileIOTest, WriteThroughABrokenLinkChainFails)
{
    ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
    ASSERT_EQ(symlink("missing/x.vkm", (dir / "nowhere").c_str()), 0);
    const std::string loop = dir / "loop1";
    bool ok = true;
    // Even with silent set, the CreateFile line naming the link error is logged; silent drops only
    // the "Can't open" line.
    auto lines = logged_lines([&] { ok = zuvfs::write_file(loop, "data", 4, true); });
    EXPECT_FALSE(ok);
    expect_messages(lines, {"[" + loop + "] CreateFile(REWRITE): Too many levels of symbolic links"});
    // The target's folder does not exist, so the file cannot be made.
    EXPECT_FALSE(zuvfs::write_file(dir / "nowhere", "data", 4, true));
    for (const char* name : {"loop1", "loop2", "nowhere"}) {
        struct stat st;
        ASSERT_EQ(lstat((dir / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"loop1", "loop2", "nowhere"}));
}

// A FIFO that no reader holds open cannot take the bytes: the write fails at
// once instead of waiting for a reader. With a reader it takes them.
TEST_F(FileIOTest, WriteToAFifo)
{
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    bool ok = true;
    const auto lines = logged_lines([&] { ok = zuvfs::write_file(fifo, "data", 4, false); });
    EXPECT_FALSE(ok);
    expect_messages(lines, {"[" + fifo + "] CreateFile(REWRITE): No such device or address",
                            "Can't open file '" + fifo + "' from real path fs."});

    // The reader is opened non-blocking, so this open does not wait for a writer. With it held,
    // the write finds a reader and succeeds.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(zuvfs::write_file(fifo, "data", 4, false));
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got), "data");
    close(reader);
}

TEST_F(FileIOTest, WriteThatCannotOpenLogsAndLeavesNothing)
{
    write_bytes(dir / "file.txt", "a file");
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string path;
        const char* error;
    };
    // The logged error text is the system's message for each failure.
    const Case cases[] = {
        {"missing folder", dir / "missing/out.bin", "No such file or directory"},
        {"folder is a file", dir / "file.txt/out.bin", "Not a directory"},
        {"target is a folder", dir / "folder", "Is a directory"},
        {"too long", dir / std::string(5000, 'x'), "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = true;
        auto lines = logged_lines([&] { ok = zuvfs::write_file(c.path, "data", 4, false); });
        EXPECT_FALSE(ok);
        expect_messages(lines, {"[" + c.path + "] CreateFile(REWRITE): " + c.error,
                                "Can't open file '" + c.path + "' from real path fs."});
        // Silent drops the second line only.
        lines = logged_lines([&] { ok = zuvfs::write_file(c.path, "data", 4, true); });
        EXPECT_FALSE(ok);
        expect_messages(lines, {"[" + c.path + "] CreateFile(REWRITE): " + c.error});
    }
    // After all the failed writes, the file and the folder the cases name are unchanged and no
    // other name appears.
    EXPECT_EQ(read_bytes(dir / "file.txt"), "a file");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"file.txt", "folder"}));
}

TEST_F(FileIOTest, FailedWriteKeepsThePreviousFileAndLeavesNoTemporaryFile)
{
    const std::string path = dir / "model.vkm";
    const std::string old = pattern(300, 7);
    write_bytes(path, old);
    const std::string bytes = pattern(1000, 9);

    // Files of this process may not grow past 500 bytes (room for the captured
    // log line, not for the new content): the write of the new
    // content fails part way, as on a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the limit makes the write fail with "File too large"
    // instead of ending the process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = true;
    const auto lines = logged_lines([&] { ok = zuvfs::write_file(path, bytes.data(), bytes.size(), false); });
    // The limit and the handler are restored straight after the call, so nothing later in the
    // process is held to 500 bytes.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    // Only the WriteFile line with the byte count is logged: the open itself worked, so there is
    // no "Can't open" line.
    expect_messages(lines, {"[" + path + "] WriteFile(1000): File too large"});
    // The 300 old bytes are intact and only model.vkm remains in the folder.
    EXPECT_TRUE(read_bytes(path) == old);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"model.vkm"});
}

TEST_F(FileIOTest, WriteToADeviceGoesStraightToIt)
{
    bool ok = true;
    // The error is reported by WriteFile, not CreateFile, so the device itself was opened and
    // written. /dev/full rejects the bytes, while /dev/null takes them.
    const auto lines = logged_lines([&] { ok = zuvfs::write_file("/dev/full", "bytes", 5, false); });
    EXPECT_FALSE(ok);
    expect_messages(lines, {"[/dev/full] WriteFile(5): No space left on device"});
    EXPECT_TRUE(zuvfs::write_file("/dev/null", "bytes", 5, false));
}

TEST_F(FileIOTest, OpenRealFileModes)
{
    const std::string path = dir / "log.txt";
    write_bytes(path, "first;");

    // Append mode adds after the existing bytes, and release() ends use of the file before it is
    // read back.
    zuvfs::IFile* file = zuvfs::open_real_file(path, zuvfs::OPEN_APPEND, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("second;", 7), 7u);
    file->release();
    EXPECT_EQ(read_bytes(path), "first;second;");

    file = zuvfs::open_real_file(path, zuvfs::OPEN_READ, false);
    ASSERT_TRUE(file);
    // 13 bytes: the 6 of "first;" plus the 7 appended.
    EXPECT_EQ(file->size(), 13u);
    file->release();

    // Rewrite mode drops the old 13 bytes, leaving only what is written.
    file = zuvfs::open_real_file(path, zuvfs::OPEN_REWRITE, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->write("x", 1), 1u);
    file->release();
    EXPECT_EQ(read_bytes(path), "x");

    const std::string missing = dir / "missing";
    const std::string cant = "Can't open file '" + missing + "' from real path fs.";
    struct Case {
        uint32_t mode;
        bool silent;
        std::vector<std::string> messages;
    };
    // Mode 3 logs only the "Can't open" line and no CreateFile line. Read mode logs both, and
    // silent leaves nothing but the CreateFile line for the write modes.
    const Case cases[] = {
        {3, false, {cant}},
        {3, true, {}},
        {zuvfs::OPEN_READ, false, {"[" + missing + "] CreateFile(RO): No such file or directory", cant}},
        {zuvfs::OPEN_READ, true, {}},
        {zuvfs::OPEN_REWRITE, true,
         {"[" + missing + "/x] CreateFile(REWRITE): No such file or directory"}},
        {zuvfs::OPEN_APPEND, true, {"[" + missing + "/x] CreateFile(APPEND): No such file or directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " silent " << c.silent);
        // The write modes would create a missing file, so they target a path below the missing
        // folder to make the open fail.
        const std::string target = c.mode == zuvfs::OPEN_REWRITE || c.mode == zuvfs::OPEN_APPEND ? missing + "/x"
                                                                                                  : missing;
        const auto lines = logged_lines([&] { file = zuvfs::open_real_file(target, c.mode, c.silent); });
        EXPECT_EQ(file, nullptr);
        expect_messages(lines, c.messages);
    }
    // try_open_real_file returns null for a missing path.
    EXPECT_EQ(zuvfs::try_open_real_file(missing, {}), nullptr);
}

// --- listing and status -----------------------------------------------------

using Entries = std::set<std::tuple<std::string, std::string, uint32_t>>;

// Callback for list_real_directory: `user` is the Entries set, and each call adds one (folder,
// name, type) triple.
void collect(void* user, const char* folder, const char* name, uint32_t type)
{
    static_cast<Entries*>(user)->emplace(folder, name, type);
}

TEST_F(FileIOTest, ListingShowsVisibleFilesAndFoldersOnly)
{
    // Sets up a hidden folder and file, a link to a file, a link to a folder and a FIFO beside a
    // plain file and a subfolder.
    ASSERT_EQ(mkdir((dir / ".git").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    write_bytes(dir / ".hidden", "h");
    write_bytes(dir / "a.txt", "a");
    write_bytes(dir / "sub/inner.txt", "i");
    ASSERT_EQ(symlink("a.txt", (dir / "file-link").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir / "folder-link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);

    Entries entries;
    EXPECT_TRUE(zuvfs::list_real_directory(dir.path(), collect, &entries));
    // Hidden names, the link to a folder and the FIFO are left out, and the link to a file is
    // listed as a file (type 1). Listing does not descend into sub.
    EXPECT_EQ(entries, (Entries{{dir.path(), "a.txt", 1}, {dir.path(), "file-link", 1}, {dir.path(), "sub", 2}}));

    // An empty folder text lists the current folder and is passed on as "".
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir((dir / "sub").c_str()), 0);
    entries.clear();
    EXPECT_TRUE(zuvfs::list_real_directory("", collect, &entries));
    // The working folder is restored before the result is checked, so a failing expectation does
    // not leave it changed.
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    EXPECT_EQ(entries, (Entries{{"", "inner.txt", 1}}));

    entries.clear();
    EXPECT_FALSE(zuvfs::list_real_directory(dir / "missing", collect, &entries));
    // A missing folder and a plain file both fail and add no entries.
    EXPECT_FALSE(zuvfs::list_real_directory(dir / "a.txt", collect, &entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileIOTest, StatOfFilesAndFolders)
{
    write_bytes(dir / "f.bin", pattern(1234));
    // Access time, then modification time. The record takes the modification time's whole seconds,
    // 1234567890, and drops the half second.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.bin").c_str(), times, 0), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "sub").c_str(), times, 0), 0);

    zuvfs::FileStat record{};
    ASSERT_TRUE(zuvfs::stat_real_file(dir / "f.bin", &record));
    EXPECT_EQ(record.size, 1234u);
    EXPECT_EQ(record.time, 1234567890);
    EXPECT_EQ(record.type, zuvfs::FILE_TYPE_FILE);

    ASSERT_TRUE(zuvfs::stat_real_file(dir / "sub", &record));
    EXPECT_EQ(record.size, 0u);
    EXPECT_EQ(record.time, 1234567890);
    EXPECT_EQ(record.type, zuvfs::FILE_TYPE_FOLDER);

    // A failing stat_real_file leaves every field of the record as it was. FSDriver::stat instead
    // clears them.
    zuvfs::FileStat untouched{7, 8, 9};
    EXPECT_FALSE(zuvfs::stat_real_file(dir / "missing", &untouched));
    EXPECT_FALSE(zuvfs::stat_real_file("", &untouched));
    EXPECT_EQ(untouched.size, 7u);
    EXPECT_EQ(untouched.time, 8);
    EXPECT_EQ(untouched.type, 9u);

    // The nanoseconds are dropped and the seconds kept as they are, even when negative: {-1,
    // 999999999} gives -1.
    EXPECT_EQ(zuvfs::file_time_to_time({-1, 999999999}), -1);
    EXPECT_STREQ(zuvfs::default_mount_source().c_str(), "./");
}

} // namespace
