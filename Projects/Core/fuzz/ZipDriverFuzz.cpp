// Zip archives through zuvfs::ZDriver: the input is written to a file, which
// is mounted and then read whole: every entry described, read at once, opened
// as a file and streamed. A refused archive must say why in the factory's
// text; every listed path must stay inside the mount point; an entry that
// reads at once must stream to the same bytes and the other way round; a
// stream fails only with a zu::ReadError.
#include "zu/ReadError.h"
#include "zuvfs/Drivers/ZDriver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

// The archive lives in memory (a memfd), reached by a path the driver can
// open; a file on disk would cost a write-back at every input.
int archive_fd()
{
    static const int fd = memfd_create("zip-driver-fuzz", 0);
    if (fd < 0)
        fail("memfd_create");
    return fd;
}

const std::string& archive_path()
{
    static const std::string path = "/proc/self/fd/" + std::to_string(archive_fd());
    return path;
}

void write_archive(const uint8_t* data, size_t size)
{
    const int fd = archive_fd();
    if (ftruncate(fd, 0) != 0 || (size != 0 && pwrite(fd, data, size, 0) != ssize_t(size)))
        fail("cannot write the archive");
}

struct Listed {
    std::string key;
    uint32_t type;
};

// The whole stream, or false when it raised a read error.
bool stream(zu::Reader& reader, std::vector<uint8_t>& out)
{
    out.clear();
    try {
        uint8_t piece[4096];
        while (uint64_t n = reader.read(piece, sizeof(piece)))
            out.insert(out.end(), piece, piece + n);
        if (reader.remaining() != 0)
            fail("remaining after the end");
    } catch (const zu::ReadError&) {
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_archive(data, size);
    const std::string& path = archive_path();
    zuvfs::ZDriverFactory factory;
    char error[512] = "";
    bool stop = false;
    zu::RefPtr<zuvfs::IDriver> driver =
        factory.create_driver(1, path.c_str(), path.c_str(), "/m/", "", error, sizeof(error), &stop);
    if (!driver) {
        static const char prefix[] = "ZipDriver: Failed to open zip archive ";
        if (stop || strncmp(error, prefix, sizeof(prefix) - 1) != 0)
            fail("refused without a reason");
        return 0;
    }
    if (!stop)
        fail("mounted without stop");

    std::vector<Listed> listed;
    driver->enumerate(
        [](void* user, uint64_t, const char* key, const char*, uint32_t type) {
            static_cast<std::vector<Listed>*>(user)->push_back({key, type});
        },
        &listed);
    std::vector<uint8_t> streamed;
    for (uint64_t i = 0; i < listed.size(); ++i) {
        const std::string& key = listed[i].key;
        if (key != "/m" && key.compare(0, 3, "/m/") != 0)
            fail("entry outside the mount point");
        if (key.find("/../") != key.npos || (key.size() >= 3 && key.compare(key.size() - 3, 3, "/..") == 0))
            fail("entry with ..");

        zuvfs::FileStat record{};
        if (!driver->stat(i, &record) || record.type != listed[i].type)
            fail("stat");

        const zu::RefPtr<zu::IBuffer> whole = driver->read_file(i);
        if (whole && whole->size() != record.size)
            fail("read size");
        if (listed[i].type == zuvfs::FILE_TYPE_FOLDER && whole)
            fail("a folder read");

        zu::ReaderPtr reader = driver->open_reader(i);
        const bool streamedOk = reader && stream(*reader, streamed);
        reader.reset();
        if (streamedOk != bool(whole))
            fail(whole ? "read whole but not streamed" : "streamed but not read whole");
        if (whole && (streamed.size() != whole->size() ||
                      (!streamed.empty() && memcmp(streamed.data(), whole->data(), streamed.size()) != 0)))
            fail("streamed bytes differ");

        if (zuvfs::IFile* file = driver->open_file(i)) {
            const zu::RefPtr<zu::IBuffer> all = file->read_all();
            file->release();
            if (!whole || !all || all->size() != whole->size())
                fail("open file");
        }
    }
    return 0;
}
