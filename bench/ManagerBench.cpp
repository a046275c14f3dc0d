// Times the file-system manager over a zucz archive of many small entries:
// mounting it (the driver's index plus the manager's path index and folder
// map) and unmounting it; lookups by path (exists, spelled in other case, and
// stat); whole reads through the manager against the driver alone, which
// shows what the lookup adds to a read. A run of mounts and unmounts shows
// that the slot table does not grow. Figures are the best of several runs, in
// processor time of the thread.
//
//     bench_manager [entries]
#include "zuvfs/Drivers/ZUCZDriver.h"
#include "zuvfs/Manager.h"

#include "BenchSupport.h"
#include "ZuczWriter.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? size_t(atoll(argv[1])) : 100000;
    std::mt19937 random(11);

    // Entries of 64 to 575 bytes, stored raw, in folders of 1000.
    zucztest::Writer w;
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "Assets/" + std::to_string(i / 1000) + "/Entry" + std::to_string(i) + ".bin";
        w.file(name, bench::text_sample(64 + random() % 512, random), false);
        paths.push_back("/bench/" + name);
    }
    const std::string bytes = w.build();
    w.files.clear();
    const std::string folder = (std::filesystem::temp_directory_path() / "bench-manager").string();
    std::filesystem::create_directories(folder);
    const std::string source = folder + "/pack.zucz";
    std::ofstream(source, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    // The same paths in upper case: lookups lower-case them.
    std::vector<std::string> upper = paths;
    for (std::string& p : upper) {
        for (char& c : p)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }

    zuvfs::Manager manager;
    const double mount = bench::seconds_of([&] {
        const uint64_t id = manager.mount(source.c_str(), "/bench", false, "", true);
        if (id == zuvfs::INVALID_MOUNT_ID || !manager.unmount(id)) {
            fprintf(stderr, "mount failed\n");
            exit(1);
        }
    });
    const uint64_t slotsBefore = manager.slot_count();
    for (int i = 0; i < 20; ++i)
        manager.unmount(manager.mount(source.c_str(), "/bench", i % 2 == 0, "", true));
    const uint64_t slotsAfter = manager.slot_count();

    const uint64_t id = manager.mount(source.c_str(), "/bench", false, "", true);
    size_t found = 0;
    const double exists = bench::seconds_of([&] {
        found = 0;
        for (const std::string& p : upper)
            found += manager.exists(p);
    });
    const double stat = bench::seconds_of([&] {
        zuvfs::FileStat record;
        for (const std::string& p : paths)
            found += manager.stat(p, &record) ? 0 : 1000000;
    });
    uint64_t readBytes = 0;
    const double read = bench::seconds_of([&] {
        readBytes = 0;
        for (const std::string& p : paths)
            readBytes += manager.read_file(p, true)->size();
    });

    // The driver alone, by entry number.
    zu::RefPtr<zuvfs::IDriver> driver;
    manager.enumerate_drivers([](zuvfs::IDriver* d, void* user) { *static_cast<zu::RefPtr<zuvfs::IDriver>*>(user) = zu::RefPtr<zuvfs::IDriver>(d); },
                              &driver);
    const double direct = bench::seconds_of([&] {
        for (size_t i = 0; i < count; ++i)
            driver->read_file(i);
    });
    driver = nullptr;
    manager.unmount(id);

    printf("manager over a zucz archive of %zu entries (%zu found of %zu)\n", count, found % 1000000, count);
    printf("  mount + unmount      %9.1f ms  %6.0f ns an entry\n", mount * 1e3, mount / double(count) * 1e9);
    printf("  exists (upper case)  %9.1f ms  %6.0f ns a lookup\n", exists * 1e3, exists / double(count) * 1e9);
    printf("  stat                 %9.1f ms  %6.0f ns a lookup\n", stat * 1e3, stat / double(count) * 1e9);
    printf("  read_file            %9.1f ms  %6.0f ns a file (%.1f MB)\n", read * 1e3, read / double(count) * 1e9,
           double(readBytes) / 1e6);
    printf("  driver read_file     %9.1f ms  %6.0f ns a file; the lookup adds %.0f ns\n", direct * 1e3,
           direct / double(count) * 1e9, (read - direct) / double(count) * 1e9);
    printf("  slot table           %llu slots before and %llu after 20 more mounts\n",
           static_cast<unsigned long long>(slotsBefore), static_cast<unsigned long long>(slotsAfter));
    std::filesystem::remove_all(folder);
    return 0;
}
