/*
 * Checks the library's process-wide objects: each named block pool reports its expected name and
 * blocks per chunk and a block size that is a multiple of 8, and the VFS manager's instance() is
 * the global manager.
 */
#include "zu_private/Statics.h"

#include "zuvfs/Manager.h"

#include <gtest/gtest.h>

namespace {

TEST(Statics, TheLibrarysBlockPools)
{
    struct Case {
        const zu::BlockPool& pool;
        const char* name;
        uint32_t blocksPerChunk;
    };
    const Case cases[] = {
        {zu::shared_group_barrier_pool, "SharedGroupBarrier", 2048},
        {zu::timer_pool, "timer", 128},
        {zu::main_task_pool, "MainTask", 1024},
        {zuvfs::vfs_manager_pool, "VFSManager", 8192},
        {zuvfs::mem_file_pool, "MemFile", 256},
        {zu::mem_buffer_pool, "MemBuffer", 256},
        {zuvfs::mapped_file_buffer_pool, "MappedFileBuffer", 512},
        {zuvfs::win_file_raw_pool, "WinFileRaw", 256},
        {zuvfs::zdriver_pool, "ZDriver", 128},
        {zuvfs::zucz_driver_pool, "ZUCZDriver", 128},
        {zuvfs::zucz_file_pool, "ZUCZFile", 512},
    };
    for (const Case& c : cases) {
        // Labels any failure below with the pool's name, since the loop checks every pool in one
        // test.
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.pool.name(), c.name);
        EXPECT_EQ(c.pool.blocks_per_chunk(), c.blocksPerChunk);
        // Only the block size's multiple of 8 is fixed here, not its exact value.
        EXPECT_EQ(c.pool.block_size() % 8, 0u);
    }
}

TEST(Statics, TheManagerIsTheProcessWideOne)
{
    EXPECT_EQ(&zuvfs::Manager::instance(), &zuvfs::manager);
}

} // namespace
