// A process that leaves the core's objects alive and exits: ExitTest.cpp runs
// it once per scenario and reads what it wrote to standard error.
//
//     zucore_exit_child SCENARIO [FOLDER]
//
// At its very end, after the library's tear-down, it writes the number of
// threads the process still has ("threads at exit: N").
#include "zu/Assert.h"
#include "zu/Deinit.h"
#include "zu/MemBuffer.h"
#include "zu/OwnedObjects.h"
#include "zu/Reader.h"
#include "zu/Thread.h"
#include "zu/tasks/SharedGroupBarrier.h"
#include "zu/tasks/TaskSystem.h"
#include "zuvfs/FileIO.h"
#include "zuvfs/LuaSource.h"
#include "zuvfs/Manager.h"

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const char* text)
{
    // Straight to the descriptor: the stdio streams may be gone at the end.
    (void)!write(STDERR_FILENO, text, std::strlen(text));
}

// Runs after every exit-list entry, the library's tear-down among them: the
// run time calls the program's destructors last.
__attribute__((destructor)) void report_threads_at_exit()
{
    int threads = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks))
            threads += entry->d_name[0] != '.';
        closedir(tasks);
    }
    char line[64];
    std::snprintf(line, sizeof line, "threads at exit: %d\n", threads);
    say(line);
}

// What the program still holds at exit, released by its own tear-down, which
// runs before the library's.
struct Held {
    std::vector<zu::RefPtr<zu::IBuffer>> buffers;
    std::vector<zuvfs::FilePtr> files;
    std::vector<zu::ReaderPtr> readers;
    std::vector<std::unique_ptr<zu::ILuaReader>> scripts;
    zu::SharedGroupBarrier::Ptr group;
};
Held held;

// Counts the threads it was told of, and says at its deletion how many of
// them were joined while it existed.
class CountingPolicy : public IThreadPolicy {
public:
    ~CountingPolicy() override
    {
        char line[96];
        std::snprintf(line, sizeof line, "policy deleted: %d created, %d joined\n", created_.load(), joined_.load());
        say(line);
    }
    std::optional<zu::vector<zu::thread::ThreadInfo>> thread_infos(uint32_t, uint32_t) override { return {}; }
    void thread_created(const char*, const zu::thread::ThreadInfo&, uint64_t) override { ++created_; }
    void thread_joining(uint64_t) override { ++joined_; }
    uint32_t cpu_thread_count(uint32_t) override { return 4; }
    uint32_t io_thread_count(uint32_t) override { return 0; }

private:
    std::atomic<int> created_{0};
    std::atomic<int> joined_{0};
};

class Owned : public zu::OwnedObject {
public:
    explicit Owned(const char* name) : name_(name) {}
    ~Owned() override
    {
        say("owned ");
        say(name_);
        say(zu::TaskSystem::instance() ? " (task system still there)\n" : "\n");
    }

private:
    const char* name_;
};

// A task system that has run tasks, with main-thread tasks never run and
// timer entries that keep posting. (Tasks still queued or running on an
// executor when it is destroyed are an error the executor asserts.)
void leave_tasks()
{
    zu::TaskSystem::create();
    zu::TaskSystem* ts = zu::TaskSystem::instance();
    held.group = zu::SharedGroupBarrier::create("left at exit");
    for (int i = 0; i < 100; ++i)
        ts->post_io([] {}, held.group, "done before exit");
    ts->post_cpu([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }, held.group, "done before exit");
    held.group->wait();
    ts->post_main_1([] {}, nullptr, "never run");
    ts->post_main_2([] {}, held.group, "never run");
    ts->timer().add(zu::Timer::KIND_CPU, [] { return true; }, 0.001);
    ts->timer().add(zu::Timer::KIND_MAIN_1, [] { return true; }, 0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Tasks still queued when main returns, behind one running on every worker:
// the executor asserts when it is destroyed with them, and the host's
// handler, added after load, takes the assertion.
void leave_queued_tasks()
{
    zu::add_assert_handler([](const zu::source_location_internal&, std::string_view message, std::string_view) {
        say("assertion handled: ");
        (void)!write(STDERR_FILENO, message.data(), message.size());
        say("\n");
        return true;
    });
    zu::TaskSystem::create();
    const uint32_t workers = zu::logical_cpu_count();
    auto started = std::make_shared<std::atomic<uint32_t>>(0);
    for (uint32_t i = 0; i < 4 * workers + 4; ++i) {
        zu::TaskSystem::instance()->post_cpu([started] {
            ++*started;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }, nullptr, "queued at exit");
    }
    while (*started < workers)
        std::this_thread::yield();
}

// Buffers parked in the cache and held, a read chunk in its cache.
void leave_buffers()
{
    for (int i = 0; i < 5; ++i)
        zu::MemBuffer::create(100 + i);
    held.buffers.push_back(zu::MemBuffer::create(5000));
    held.buffers.push_back(zu::EmptyBuffer::instance());
}

// Folder, zip and zucz mounts with files, readers and buffers of each.
bool leave_mounts(const std::string& folder, bool withTasks)
{
    zuvfs::Manager& m = zuvfs::Manager::instance();
    const struct {
        std::string source;
        const char* mountPoint;
    } mounts[] = {
        {folder + "/plain", "/folder/"},
        {folder + "/small.zip", "/zip/"},
        {folder + "/large.zip", "/large/"},
        {folder + "/a.zucz", "/zucz/"},
    };
    for (const auto& mount : mounts) {
        if (m.mount(mount.source.c_str(), mount.mountPoint, true, "exit", false) == zuvfs::INVALID_MOUNT_ID)
            return false;
    }
    const char* paths[] = {"/folder/script.lua", "/zip/Readme.TXT",    "/zip/Data/Sub/Text.txt",
                           "/large/Text.txt",    "/zucz/packed.txt",   "/zucz/stored.bin"};
    for (const char* path : paths) {
        zuvfs::FilePtr file(m.open_file(path, 0, false));
        zu::ReaderPtr reader = m.open_reader(path, false);
        zu::RefPtr<zu::IBuffer> buffer = zuvfs::read_file(path, false);
        if (!file || !reader || !buffer)
            return false;
        // A reader that has begun: its chunk and decompression state are in use.
        char some[16];
        reader->read(some, sizeof some);
        held.files.push_back(std::move(file));
        held.readers.push_back(std::move(reader));
        held.buffers.push_back(std::move(buffer));
    }
    held.scripts.push_back(zuvfs::lua_source.open("/folder/script.lua"));
    held.scripts.push_back(zuvfs::lua_source.open("/zucz/packed.txt"));
    if (!held.scripts[0] || !held.scripts[1])
        return false;
    // Readers released, and their chunks and contexts cached.
    for (const char* path : paths) {
        zu::ReaderPtr reader = m.open_reader(path, false);
        char byte;
        if (!reader || reader->read(&byte, 1) != 1)
            return false;
    }

    if (withTasks) {
        // The task system holds readers, files and buffers of every mount in
        // main-thread tasks never run and in timer callbacks; I/O tasks have
        // read each file whole on the pool's threads.
        leave_tasks();
        zu::TaskSystem* ts = zu::TaskSystem::instance();
        auto group = zu::SharedGroupBarrier::create("reads");
        for (const char* path : paths) {
            std::shared_ptr<zu::Reader> reader = m.open_reader(path, false);
            std::shared_ptr<zuvfs::IFile> file = zuvfs::FilePtr(m.open_file(path, 0, false));
            if (!reader || !file)
                return false;
            ts->post_main_1([reader] { reader->skip(1); }, nullptr, "holds a reader");
            ts->timer().add(zu::Timer::KIND_IO, [file] { return file->size() != 0; }, 1000.0);
            ts->post_io([path, buffer = held.buffers.back()] {
                zu::ReaderPtr whole = zuvfs::Manager::instance().open_reader(path, false);
                char bytes[4096];
                while (whole && whole->read(bytes, sizeof bytes) != 0) {
                }
            }, group, "reads a file whole");
        }
        group->wait();
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string scenario = argc > 1 ? argv[1] : "";
    const std::string folder = argc > 2 ? argv[2] : "";
    if (scenario == "nothing") {
    } else if (scenario == "tasks") {
        leave_tasks();
    } else if (scenario == "deinit") {
        zu::TaskSystem::create();
        zu::deinit();
        zu::deinit();
    } else if (scenario == "deinit-then-tasks") {
        zu::TaskSystem::create();
        zu::deinit();
        leave_tasks();
    } else if (scenario == "policy") {
        zu::set_thread_policy(new CountingPolicy);
        leave_tasks();
    } else if (scenario == "owned") {
        zu::TaskSystem::create();
        zu::owned_objects.add(new Owned("a"));
        zu::owned_objects.add(new Owned("b"));
    } else if (scenario == "queued-tasks") {
        leave_queued_tasks();
    } else if (scenario == "buffers") {
        leave_buffers();
    } else if (scenario == "mounts") {
        if (!leave_mounts(folder, false))
            return 3;
    } else if (scenario == "mounts-and-tasks") {
        leave_buffers();
        if (!leave_mounts(folder, true))
            return 3;
    } else {
        say("unknown scenario\n");
        return 2;
    }
    say("leaving main\n");
    return 0;
}
