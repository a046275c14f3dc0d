// Mounts a zip archive of many deflated entries with zuvfs::ZDriver and reads
// every entry once: whole (read_file, how the file system reads a file) and
// streamed (open_reader, 64 KiB reads). Raw zlib inflating the same entries
// from memory is the measure: one inflater a entry, as each entry is its own
// stream. The ratio is zlib's time over ours (1.0: as fast as zlib alone).
// Times are the best of three runs, in processor time of the thread (system
// calls included); the archive is written first, in the temporary folder.
//
//     bench_zip [entries] [smallest KiB] [largest KiB]
#include "BenchSupport.h"

#include "zuvfs/Drivers/ZDriver.h"

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using bench::seconds_of;

constexpr int RUNS = 3;

// One entry's data; the archive repeats a few hundred of them.
struct Payload {
    std::string data;
    std::string packed;
    uint32_t crc;
};

void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char(value >> (8 * i)));
}

// The archive: local headers and data, the central directory, then the ZIP64
// record and locator (the entries outnumber a 16-bit count) and the end
// record. The driver reads a ZIP64 directory only when every header carries
// a ZIP64 block; none of these needs a field, so each block is empty.
// Returns the payload of every entry.
std::vector<uint32_t> write_archive(const std::string& path, size_t entries, const std::vector<Payload>& payloads)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror("fopen");
        exit(1);
    }
    std::mt19937 rng(7);
    std::vector<uint32_t> chosen(entries);
    std::string central;
    std::string local;
    uint64_t offset = 0;
    for (size_t i = 0; i < entries; ++i) {
        chosen[i] = uint32_t(rng() % payloads.size());
        const Payload& p = payloads[chosen[i]];
        char name[64];
        const int nameSize = snprintf(name, sizeof(name), "Assets/%03zu/Entry%06zu.txt", i / 1000, i);
        local.clear();
        put(local, 0x04034b50, 4);
        for (uint64_t v : {20, 0, 8, 0, 0x5A21}) // version, flags, method, time, date
            put(local, v, 2);
        put(local, p.crc, 4);
        put(local, p.packed.size(), 4);
        put(local, p.data.size(), 4);
        put(local, uint64_t(nameSize), 2);
        put(local, 0, 2);
        local.append(name, size_t(nameSize));
        fwrite(local.data(), 1, local.size(), f);
        fwrite(p.packed.data(), 1, p.packed.size(), f);

        put(central, 0x02014b50, 4);
        for (uint64_t v : {45, 45, 0, 8, 0, 0x5A21})
            put(central, v, 2);
        put(central, p.crc, 4);
        put(central, p.packed.size(), 4);
        put(central, p.data.size(), 4);
        for (uint64_t v : {uint64_t(nameSize), uint64_t(4), uint64_t(0), uint64_t(0), uint64_t(0)})
            put(central, v, 2);
        put(central, 0, 4);
        put(central, offset, 4);
        central.append(name, size_t(nameSize));
        put(central, 1, 2); // the ZIP64 block, empty
        put(central, 0, 2);
        offset += local.size() + p.packed.size();
    }
    std::string tail;
    put(tail, 0x06064b50, 4);
    put(tail, 44, 8);
    put(tail, 45, 2);
    put(tail, 45, 2);
    put(tail, 0, 4);
    put(tail, 0, 4);
    put(tail, entries, 8);
    put(tail, entries, 8);
    put(tail, central.size(), 8);
    put(tail, offset, 8);
    put(tail, 0x07064b50, 4);
    put(tail, 0, 4);
    put(tail, offset + central.size(), 8);
    put(tail, 1, 4);
    put(tail, 0x06054b50, 4);
    for (int i = 0; i < 4; ++i)
        put(tail, 0xFFFF, 2);
    put(tail, 0xFFFFFFFF, 4);
    put(tail, 0xFFFFFFFF, 4);
    put(tail, 0, 2);
    fwrite(central.data(), 1, central.size(), f);
    fwrite(tail.data(), 1, tail.size(), f);
    if (fclose(f) != 0) {
        perror("fclose");
        exit(1);
    }
    return chosen;
}

void report(const char* what, double seconds, uint64_t bytes, double rawSeconds)
{
    printf("  %-30s %9.1f ms %8.0f MB/s", what, seconds * 1e3, bytes / seconds / 1e6);
    if (rawSeconds > 0)
        printf("   ratio %.2f", rawSeconds / seconds);
    printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const size_t entries = argc > 1 ? size_t(atol(argv[1])) : 100000;
    const size_t smallest = (argc > 2 ? size_t(atol(argv[2])) : 4) << 10;
    const size_t largest = (argc > 3 ? size_t(atol(argv[3])) : 32) << 10;

    // A few hundred payloads of sizes between the bounds, cut from one text.
    const std::string text = bench::sample(8 << 20);
    std::mt19937 rng(3);
    std::vector<Payload> payloads(256);
    for (Payload& p : payloads) {
        const size_t n = smallest + rng() % (largest - smallest + 1);
        p.data = text.substr(rng() % (text.size() - n), n);
        p.packed = bench::deflate_raw(p.data);
        p.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(p.data.data()), uInt(p.data.size())));
    }
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zu-bench-zip-" + std::to_string(getpid()) + ".zip")).string();
    const std::vector<uint32_t> chosen = write_archive(path, entries, payloads);
    uint64_t total = 0;
    uint64_t packed = 0;
    for (uint32_t c : chosen) {
        total += payloads[c].data.size();
        packed += payloads[c].packed.size();
    }
    printf("zip archive: %zu deflated entries of %zu to %zu KiB, %.1f MiB into %.1f MiB\n", entries, smallest >> 10,
           largest >> 10, total / 1048576.0, packed / 1048576.0);

    // Mount: the central directory into the entry list.
    zuvfs::ZDriverFactory factory;
    zu::RefPtr<zuvfs::IDriver> driver;
    char error[512] = "";
    const auto wallStart = std::chrono::steady_clock::now();
    const double mountSeconds = seconds_of(
        [&] {
            bool stop = false;
            driver = factory.create_driver(1, path.c_str(), path.c_str(), "/data/", "", error, sizeof(error), &stop);
        },
        1);
    const double mountWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (!driver) {
        printf("mount failed: %s\n", error);
        return 1;
    }
    printf("  %-30s %9.1f ms (%.1f ms wall), %.0f ns per entry\n", "mount", mountSeconds * 1e3, mountWall * 1e3,
           mountSeconds / entries * 1e9);

    // zlib alone, from memory into one buffer.
    std::string out(largest, '\0');
    const double rawSeconds = seconds_of(
        [&] {
            for (uint32_t c : chosen) {
                const Payload& p = payloads[c];
                z_stream s{};
                inflateInit2(&s, -MAX_WBITS);
                s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p.packed.data()));
                s.avail_in = uInt(p.packed.size());
                s.next_out = reinterpret_cast<Bytef*>(out.data());
                s.avail_out = uInt(p.data.size());
                if (inflate(&s, Z_FINISH) != Z_STREAM_END) {
                    printf("zlib failed\n");
                    exit(1);
                }
                inflateEnd(&s);
            }
        },
        RUNS);
    report("zlib inflate from memory", rawSeconds, total, 0);

    bool same = true;
    const double wholeSeconds = seconds_of(
        [&] {
            for (size_t i = 0; i < entries; ++i) {
                const zu::RefPtr<zu::IBuffer> b = driver->read_file(i);
                const std::string& data = payloads[chosen[i]].data;
                same = same && b && b->size() == data.size() && (i % 97 != 0 || !memcmp(b->data(), data.data(), data.size()));
            }
        },
        RUNS);
    report("read_file, every entry", wholeSeconds, total, rawSeconds);

    const double streamSeconds = seconds_of(
        [&] {
            for (size_t i = 0; i < entries; ++i) {
                zu::ReaderPtr reader = driver->open_reader(i);
                const std::string& data = payloads[chosen[i]].data;
                uint64_t at = 0;
                while (uint64_t n = reader->read(out.data(), std::min<uint64_t>(64 << 10, out.size())))
                    at += n;
                same = same && at == data.size();
            }
        },
        RUNS);
    report("open_reader, every entry", streamSeconds, total, rawSeconds);

    driver.reset();
    std::filesystem::remove(path);
    if (!same) {
        printf("the driver read something else\n");
        return 1;
    }
    return 0;
}
