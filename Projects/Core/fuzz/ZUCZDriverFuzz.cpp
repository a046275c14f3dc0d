// Zucz archives through zuvfs::ZUCZDriverFactory: mount the input as an
// archive, then read every entry every way the driver offers (whole, through
// an open file, as a stream). A refused archive must give one of the
// factory's reasons or zu::ReadFormatError; every read failure must be a
// zu::ReadError; listed paths must stay inside the mount point; whole and
// streamed reads that both succeed must agree.
#include "zu/LogConfig.h"
#include "zu/ReadError.h"
#include "zuvfs/Drivers/ZUCZDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborting makes the fuzzer record the input as a crash, with the message on standard error.
[[noreturn]] void fail(const char* what)
{
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

// The archive file of this process, in memory-backed storage when there is
// some.
const std::string& archive_source()
{
    // Computed once per process. The process id keeps parallel fuzzing processes on separate
    // files, and /dev/shm is used only when it is writable.
    static const std::string source = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/zucz-fuzz-" + std::to_string(getpid());
    }();
    return source;
}

void write_archive(const uint8_t* data, size_t size)
{
    // The suffix is added only here; create_driver below is passed archive_source() without it.
    const std::string path = archive_source() + ".zucz";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot write the archive");
    // write may take fewer bytes than asked, so it loops until all are written. A size of 0 skips
    // the loop and leaves an empty, truncated file.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            fail("cannot write the archive");
        done += size_t(n);
    }
    close(fd);
}

struct Listed {
    uint64_t number;
    std::string key;
    uint32_t type;
};

// Accepts "/m" or anything under "/m/" with no ".." component in the middle or at the end.
// "/m/a/../b" and "/m/.." are refused, "/m/..x" and "/m/a..b" pass, and "/mx" is refused.
bool inside_mount_point(std::string_view key)
{
    if (key != "/m" && key.rfind("/m/", 0) != 0)
        return false;
    return key.find("/../") == key.npos && !key.ends_with("/..");
}

// The stream's bytes, or false when it failed.
bool drain(zu::Reader& reader, uint64_t expected, std::string& out)
{
    try {
        char piece[4096];
        for (;;) {
            const uint64_t n = reader.read(piece, sizeof(piece));
            out.append(piece, n);
            if (out.size() > expected)
                fail("stream longer than its entry");
            if (n < sizeof(piece))
                break;
        }
    } catch (const zu::ReadError&) {
        return false;
    }
    if (reader.remaining() != 0)
        fail("stream ended with bytes remaining");
    return true;
}

void read_everything(zuvfs::ZUCZDriver& driver, const std::vector<Listed>& listed)
{
    for (const Listed& entry : listed) {
        zuvfs::FileStat record;
        if (!driver.stat(entry.number, &record) || record.type != entry.type)
            fail("stat");
        // A folder must refuse all three ways of reading.
        if (entry.type == zuvfs::FILE_TYPE_FOLDER) {
            if (driver.read_file(entry.number) || driver.open_file(entry.number) || driver.open_reader(entry.number))
                fail("a folder was read");
            continue;
        }

        const zu::RefPtr<zu::IBuffer> whole = driver.read_file(entry.number);
        if (whole && whole->size() != record.size)
            fail("whole read of another size");

        // open_file must succeed even when the whole read failed; the failure has to show up in
        // its reads instead.
        zuvfs::FilePtr file(driver.open_file(entry.number));
        if (!file)
            fail("open_file");
        char byte;
        const uint64_t got = file->read(&byte, 1);
        // The whole read succeeds exactly when the first byte can be read. For an empty entry no
        // byte exists, so read_all decides.
        if (bool(whole) != (got == 1 || (record.size == 0 && file->read_all())))
            fail("open file and whole read disagree");
        // After the first byte matches, seeking to the end must work and give a read of 0, while
        // seeking one past the end must be refused.
        if (whole && record.size != 0 && (byte != char(whole->data()[0]) || !file->seek(record.size) ||
                                          file->read(&byte, 1) != 0 || file->seek(record.size + 1)))
            fail("open file");

        const zuvfs::ZUCZEntry& e = driver.entry(entry.number);
        zu::ReaderPtr reader = driver.open_reader(entry.number);
        if (!reader)
            continue;
        // The bound for the stream is the unpacked size for zstd entries and the stored size
        // otherwise.
        const uint64_t streamed = (e.flags & zuvfs::ZUCZ_ZSTD) ? e.unpacked : e.stored;
        std::string out;
        // The bytes are compared only when both reads succeed with the same length; a failed or
        // shorter stream is not compared.
        if (drain(*reader, streamed, out) && whole && out.size() == whole->size() &&
            memcmp(out.data(), whole->data(), out.size()) != 0)
            fail("stream and whole read differ");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zu::log_settings().direct = true; // the expected log lines stay out of the fuzzer's output
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_archive(data, size);
    zuvfs::ZUCZDriverFactory factory;
    // stop starts true, so the check below catches a factory that never clears it.
    char error[512] = "";
    bool stop = true;
    zu::RefPtr<zuvfs::IDriver> driver;
    try {
        // A ReadFormatError is an accepted way to refuse the archive.
        driver = factory.create_driver(1, "fuzz", archive_source().c_str(), "/m/", "", error, sizeof(error), &stop);
    } catch (const zu::ReadFormatError&) {
        return 0;
    }
    // stop must come back false whether the archive mounted or was refused.
    if (stop)
        fail("stop set");
    if (!driver) {
        const std::string text = error;
        // A refusal must end with one of these two reasons.
        if (!text.ends_with("Reason: archive is broken.") && !text.ends_with("Reason: encrypted archive isn't supported."))
            fail("refused without a reason");
        return 0;
    }

    std::vector<Listed> listed;
    // A captureless lambda serves as the callback; the vector comes through the user pointer. Each
    // key must equal its path and lie inside the mount point.
    driver->enumerate(
        [](void* user, uint64_t number, const char* key, const char* path, uint32_t type) {
            if (strcmp(key, path) != 0 || !inside_mount_point(key))
                fail("listed path");
            static_cast<std::vector<Listed>*>(user)->push_back({number, key, type});
        },
        &listed);
    // Numbers must run 0, 1, 2… in listing order, so each number also indexes listed.
    for (size_t i = 0; i < listed.size(); ++i) {
        if (listed[i].number != i)
            fail("entry numbers");
    }
    // read_everything needs entry(), which only ZUCZDriver offers, so the driver is cast down.
    read_everything(static_cast<zuvfs::ZUCZDriver&>(*driver), listed);
    return 0;
}
