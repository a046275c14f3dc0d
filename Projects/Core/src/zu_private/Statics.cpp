// Every process-wide object of the core library with a tear-down, in the
// order in which it is built at load. Each registers its tear-down with the
// run time's exit list right after it is built, and the exit list runs
// backwards, so every object here outlives the ones defined below it. Hence
// a pool comes before the caches and objects that hold its blocks, and what
// a host may leave behind comes last: at unload the owned objects go first,
// then the task system (stopping and joining its threads), as deinit does,
// while everything they may touch is still there.
//
// The objects are built before the default-priority static objects of the
// rest of the program (their order across files would be the linker's), so
// that they are torn down after every one of those.
#include "zu_private/Statics.h"

#include "zu/ChunkCache.h"
#include "zu/LogConfig.h"
#include "zu/MemBuffer.h"
#include "zu/OwnedObjects.h"
#include "zu/tasks/SharedGroupBarrier.h"
#include "zu/tasks/SyncTaskQueue.h"
#include "zu/tasks/TaskSystem.h"
#include "zu/tasks/Timer.h"
#include "zu_private/platform/Fork.h"
#include "zuvfs/Drivers/DataProviders/DecompressContextQueue.h"
#include "zuvfs/Drivers/ZReader.h"
#include "zuvfs/Drivers/ZUCZFile.h"
#include "zuvfs/Drivers/ZUCZReader.h"
#include "zuvfs/LuaSource.h"
#include "zuvfs/Manager.h"
#include "zuvfs/MappedFileBuffer.h"
#include "zuvfs/MemReader.h"
#include "zuvfs/WinFileRaw.h"
#include "zuvfs/ZstdContext.h"

#include <cstddef>

#define ZU_STATIC __attribute__((init_priority(101)))

namespace zu {

namespace {

// Builds the log at load. It is never torn down, so that every tear-down
// below may still log.
struct LogAtLoad {
    LogAtLoad() { log_settings(); }
};

// The library's pools: a thread of the task system may be taking a block of
// any of them when another thread forks.
constexpr BlockPool* kPools[] = {
    &shared_group_barrier_pool,      &timer_pool,
    &main_task_pool,                 &zuvfs::vfs_manager_pool,
    &zuvfs::mem_file_pool,           &mem_buffer_pool,
    &zuvfs::mapped_file_buffer_pool, &zuvfs::win_file_raw_pool,
    &zuvfs::zdriver_pool,            &zuvfs::zucz_driver_pool,
    &zuvfs::zucz_file_pool,
};

// Their free lists' heads while a fork holds them.
void* fork_heads[std::size(kPools)];

// Around every fork of the process. Before the copy, the forking thread
// waits until no other thread is in the middle of a log message or of a
// pool's free list, and takes them; after it, they are free again in both
// processes. The child, which has the forking thread alone, then lets the
// parent's task system go (TaskSystem::forget_after_fork).
struct ForkHandlers {
    ForkHandlers()
    {
        if (!platform::on_fork(&before, &in_parent, &in_child))
            log("ZUCORESTATIC", LOG_ERROR, "The fork handlers cannot be registered.");
    }

    static void before()
    {
        log_before_fork();
        for (size_t i = 0; i < std::size(kPools); ++i)
            fork_heads[i] = kPools[i]->begin_fork_hold();
    }
    static void give_pools_back()
    {
        for (size_t i = 0; i < std::size(kPools); ++i)
            kPools[i]->end_fork_hold(fork_heads[i]);
    }
    static void in_parent()
    {
        give_pools_back();
        log_after_fork_in_parent();
    }
    static void in_child()
    {
        give_pools_back();
        log_after_fork_in_child();
        TaskSystem::forget_after_fork();
    }
};

// Destroys a task system that is still there at unload.
struct TaskSystemHook {
    constexpr TaskSystemHook() noexcept = default;
    ~TaskSystemHook() { TaskSystem::destroy(); }
};

} // namespace

ThreadPolicyHook::~ThreadPolicyHook() { delete policy.exchange(nullptr); }

std::span<BlockPool* const> library_pools() noexcept { return kPools; }

// --- the core ---------------------------------------------------------------------

LogAtLoad log_at_load ZU_STATIC;
ForkHandlers fork_handlers ZU_STATIC;
constinit ThreadPolicyHook thread_policy_hook ZU_STATIC;
constinit BlockPool shared_group_barrier_pool ZU_STATIC("SharedGroupBarrier", sizeof(SharedGroupBarrier), 2048);
constinit BlockPool timer_pool ZU_STATIC("timer", sizeof(Timer::Entry), 128);
constinit BlockPool main_task_pool ZU_STATIC("MainTask", sizeof(MainTask), 1024);

} // namespace zu

// --- the file system --------------------------------------------------------------

namespace zuvfs {

constinit zu::BlockPool vfs_manager_pool ZU_STATIC("VFSManager", sizeof(FileRef), 8192);
constinit zu::BlockPool mem_file_pool ZU_STATIC("MemFile", sizeof(MemReader), 256);

} // namespace zuvfs

namespace zu {

constinit BlockPool mem_buffer_pool ZU_STATIC("MemBuffer", sizeof(MemBuffer), 256);

} // namespace zu

namespace zuvfs {

constinit zu::BlockPool mapped_file_buffer_pool ZU_STATIC("MappedFileBuffer", sizeof(MappedFileBuffer), 512);
constinit zu::BlockPool win_file_raw_pool ZU_STATIC("WinFileRaw", sizeof(WinFileRaw), 256);
constinit zu::BlockPool zdriver_pool ZU_STATIC("ZDriver", sizeof(ZReader), 128);
constinit zu::BlockPool zucz_driver_pool ZU_STATIC("ZUCZDriver", sizeof(ZUCZReader), 128);
constinit zu::BlockPool zucz_file_pool ZU_STATIC("ZUCZFile", sizeof(ZUCZFile), 512);
constinit LuaSource lua_source ZU_STATIC;

} // namespace zuvfs

namespace zu {

// A cache comes after the pool of the objects it parks, and so is emptied
// before that pool frees its chunks.
constinit MemBufferCache mem_buffer_cache ZU_STATIC;
constinit ChunkCache chunk_cache ZU_STATIC;

} // namespace zu

namespace zuvfs {

constinit ReaderContextPool reader_contexts ZU_STATIC;
DecompressContextQueue decompress_contexts ZU_STATIC;

// The manager owns the mounted drivers, which hold files, buffers, readers
// and file references of the pools and caches above.
Manager manager ZU_STATIC;

} // namespace zuvfs

// --- last: what a host left behind ------------------------------------------------

namespace zu {

namespace {

constinit TaskSystemHook task_system_hook ZU_STATIC;

} // namespace

constinit OwnedObjectList owned_objects ZU_STATIC;

} // namespace zu
