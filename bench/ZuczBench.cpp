// Times a zucz archive of many entries: mounting it (trailer, index, paths)
// and reading every entry once, whole (zuvfs::ZUCZDriver::read_file: a read
// at the entry's offset and one decompression into the same buffer) and as
// a stream (open_reader, read in 32 KiB pieces). The whole reads are set
// against zstd alone decompressing the same frames from memory into one
// buffer; the ratio is our throughput over the library's (goal: 0.8 or more).
// Each figure is the best of several runs, in processor time of the thread.
//
//     bench_zucz [entries]
#include "zu/Reader.h"
#include "zuvfs/Drivers/ZUCZDriver.h"

#include "BenchSupport.h"
#include "ZuczWriter.h"

#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

// Runs of each measurement; the best counts.
constexpr int RUNS = 5;

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? size_t(atoll(argv[1])) : 100000;
    std::mt19937 random(7);

    // Entries of 256 B to 32 KiB, spread evenly over the orders of magnitude;
    // one in ten stored raw.
    zucztest::Writer w;
    w.folder("data");
    uint64_t unpackedBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t size = size_t(256.0 * std::pow(128.0, double(random() % 1000) / 999.0));
        w.file("data/Entry" + std::to_string(i) + ".bin", bench::text_sample(size, random), i % 10 != 0);
        unpackedBytes += size;
    }
    zucztest::Layout at;
    const std::string bytes = w.build(&at);
    w.files.clear();

    const std::string folder = (std::filesystem::temp_directory_path() / "bench-zucz").string();
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/pack.zucz";
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    zuvfs::ZUCZDriverFactory factory;
    zu::RefPtr<zuvfs::IDriver> driver;
    const double mount = bench::seconds_of([&] {
        char error[512] = "";
        bool stop;
        driver = nullptr;
        driver = factory.create_driver(1, path.c_str(), path.c_str(), "/bench/", "", error, sizeof(error), &stop);
        if (!driver) {
            fprintf(stderr, "mount failed: %s\n", error);
            exit(1);
        }
    }, RUNS);

    // The library alone: every frame decompressed from memory; raw entries
    // copied.
    std::vector<zuvfs::ZUCZEntry> entries(count);
    memcpy(entries.data(), bytes.data() + at.entriesAt, count * sizeof(zuvfs::ZUCZEntry));
    std::vector<char> out(32 << 10);
    ZSTD_DCtx* context = ZSTD_createDCtx();
    uint64_t check = 0;
    auto alone = [&] {
        for (const zuvfs::ZUCZEntry& e : entries) {
            const char* stored = bytes.data() + e.offset;
            if (e.flags & zuvfs::ZUCZ_ZSTD) {
                check += ZSTD_decompressDCtx(context, out.data(), e.unpacked, stored, e.stored);
            } else {
                memcpy(out.data(), stored, e.unpacked);
                check += e.unpacked;
            }
        }
    };
    uint64_t whole = 0;
    auto reads = [&] {
        for (uint64_t i = 0; i < count; ++i) {
            zu::RefPtr<zu::IBuffer> b = driver->read_file(i);
            whole += b ? b->size() : 0;
        }
    };
    uint64_t streamed = 0;
    auto streams = [&] {
        for (uint64_t i = 0; i < count; ++i) {
            zu::ReaderPtr reader = driver->open_reader(i);
            for (uint64_t n; (n = reader->read(out.data(), out.size())) != 0;)
                streamed += n;
        }
    };
    // The three take turns, so that a change in the machine's load meets all
    // of them alike.
    double best[3] = {1e30, 1e30, 1e30};
    for (int run = 0; run < RUNS; ++run) {
        best[0] = std::min(best[0], bench::seconds_of(alone, 1));
        best[1] = std::min(best[1], bench::seconds_of(reads, 1));
        best[2] = std::min(best[2], bench::seconds_of(streams, 1));
    }
    ZSTD_freeDCtx(context);
    const double library = best[0], whole_reads = best[1], stream_reads = best[2];
    std::filesystem::remove_all(folder);

    if (whole != unpackedBytes * RUNS || streamed != unpackedBytes * RUNS || check != unpackedBytes * RUNS) {
        fprintf(stderr, "bytes differ: %llu %llu %llu of %llu\n", (unsigned long long)whole,
                (unsigned long long)streamed, (unsigned long long)check, (unsigned long long)unpackedBytes);
        return 1;
    }
    const double mib = double(unpackedBytes) / (1 << 20);
    printf("zucz archive: %zu entries, %.1f MiB unpacked, %.1f MiB stored\n", count, mib,
           double(bytes.size()) / (1 << 20));
    printf("  mount (trailer, index, paths)   %8.3f s\n", mount);
    printf("  zstd alone, from memory         %8.3f s  %7.1f MiB/s\n", library, mib / library);
    printf("  read_file, every entry          %8.3f s  %7.1f MiB/s  ratio %.2f\n", whole_reads, mib / whole_reads,
           library / whole_reads);
    printf("  open_reader, every entry        %8.3f s  %7.1f MiB/s  ratio %.2f\n", stream_reads,
           mib / stream_reads, library / stream_reads);
    printf("  mount and read_file together    %8.3f s\n", mount + whole_reads);
    return 0;
}
