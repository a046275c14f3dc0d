// The core library's process-wide objects: block pools, caches and the hooks
// that tear down what a host left at unload. They are defined together in
// zu_private/Statics.cpp, which fixes the order in which they are built at
// load and torn down, in reverse, at unload.
#pragma once

#include "zu/BlockPool.h"
#include "zu/Thread.h"

#include <atomic>
#include <span>

namespace zu {

class ChunkCache;
class MemBufferCache;

// The host's thread policy; one still set at unload is deleted then.
struct ThreadPolicyHook {
    std::atomic<IThreadPolicy*> policy{nullptr};
    ~ThreadPolicyHook();
};

extern ThreadPolicyHook thread_policy_hook;
extern BlockPool shared_group_barrier_pool; // "SharedGroupBarrier"
extern BlockPool timer_pool;                // "timer"
extern BlockPool main_task_pool;            // "MainTask"
extern BlockPool mem_buffer_pool;           // "MemBuffer"
extern MemBufferCache mem_buffer_cache;
extern ChunkCache chunk_cache;

// Every block pool above and below, in the order they are built.
std::span<BlockPool* const> library_pools() noexcept;

} // namespace zu

namespace zuvfs {

class DecompressContextQueue;
class Manager;
class ReaderContextPool;

extern zu::BlockPool vfs_manager_pool;        // "VFSManager": FileRef
extern zu::BlockPool mem_file_pool;           // "MemFile": MemReader
extern zu::BlockPool mapped_file_buffer_pool; // "MappedFileBuffer"
extern zu::BlockPool win_file_raw_pool;       // "WinFileRaw"
extern zu::BlockPool zdriver_pool;            // "ZDriver": ZReader
extern zu::BlockPool zucz_driver_pool;        // "ZUCZDriver": ZUCZReader
extern zu::BlockPool zucz_file_pool;          // "ZUCZFile"
extern DecompressContextQueue decompress_contexts;
extern ReaderContextPool reader_contexts;
extern Manager manager;

} // namespace zuvfs
