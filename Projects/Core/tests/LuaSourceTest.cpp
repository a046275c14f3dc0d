#include "zuvfs/LuaSource.h"

#include "zuvfs/Manager.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using filetest::logged_lines;
using filetest::ScratchDir;
using filetest::write_bytes;

// What the reader hands out: every chunk up to the first null, and the size
// each read left in its out size.
struct Reading {
    std::string text;
    int chunks = 0;
    uint64_t lastSize = 0;
};

Reading read_all(zu::ILuaReader& reader)
{
    Reading r;
    for (int i = 0; i < 4; ++i) {
        uint64_t size = 0xDEAD;
        const char* chunk = reader.read(nullptr, &size);
        if (!chunk) {
            EXPECT_EQ(size, 0xDEADu) << "a read that gives nothing leaves the size as it was";
            break;
        }
        ++r.chunks;
        r.text.append(chunk, size_t(size));
        r.lastSize = size;
    }
    return r;
}

TEST(LuaSource, HandsOutTheWholeFileInTheFirstReadThenNothing)
{
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Below 1 MiB a file is read into memory, from 1 MiB on it is mapped.
    const Case cases[] = {
        {"one byte", "x"},
        {"script", "print('hello')\n-- end\n"},
        {"with NUL bytes", std::string("a\0b\0c", 5)},
        {"mapped", filetest::pattern(3 << 20)},
    };
    zu::ILuaSource& source = zuvfs::lua_source;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "script.lua";
        write_bytes(path, c.bytes);
        std::unique_ptr<zu::ILuaReader> reader = source.open(path.c_str());
        ASSERT_TRUE(reader);
        EXPECT_FALSE(reader->at_end());
        const Reading r = read_all(*reader);
        EXPECT_EQ(r.chunks, 1);
        EXPECT_EQ(r.lastSize, c.bytes.size());
        EXPECT_TRUE(r.text == c.bytes);
        // It holds its buffer to the end: at end answers whether it has one.
        EXPECT_FALSE(reader->at_end());
    }
}

TEST(LuaSource, EmptyFileIsAnEmptyScript)
{
    ScratchDir dir;
    write_bytes(dir / "empty.lua", "");
    std::unique_ptr<zu::ILuaReader> reader = zuvfs::lua_source.open((dir / "empty.lua").c_str());
    ASSERT_TRUE(reader);
    // The shared empty buffer has no bytes: the first read already gives
    // nothing, with size 0.
    uint64_t size = 7;
    EXPECT_EQ(reader->read(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(reader->read(nullptr, &size), nullptr);
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(reader->at_end());
}

TEST(LuaSource, WhatCannotBeReadGivesNothingAndLogsNothing)
{
    ScratchDir dir;
    write_bytes(dir / "a.lua", "x");
    const std::string cases[] = {
        dir / "missing.lua",
        dir / "no/such/folder/a.lua",
        dir.path(),               // a folder
        dir / "a.lua/below-a-file",
        "",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<zu::ILuaReader> reader;
        const auto lines = logged_lines([&] { reader = zuvfs::lua_source.open(name.c_str()); });
        EXPECT_FALSE(reader);
        EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);
    }
    EXPECT_FALSE(zuvfs::lua_source.open(nullptr));
}

// A name that begins with '/' under a mount point is read through the mounted
// file system.
TEST(LuaSource, ReadsMountedScripts)
{
    ScratchDir dir;
    write_bytes(dir / "init.lua", "return 42\n");
    write_bytes(dir / "empty.lua", "");
    zuvfs::Manager& manager = zuvfs::Manager::instance();
    const uint64_t id = manager.mount(dir.path().c_str(), "/luascripts/", true, "lua", false);
    ASSERT_NE(id, zuvfs::INVALID_MOUNT_ID);

    std::unique_ptr<zu::ILuaReader> reader = zuvfs::lua_source.open("/luascripts/init.lua");
    ASSERT_TRUE(reader);
    const Reading r = read_all(*reader);
    EXPECT_EQ(r.chunks, 1);
    EXPECT_EQ(r.text, "return 42\n");

    // The folder driver reads into memory: an empty mounted file is one chunk
    // of 0 bytes, which ends a script as well.
    reader = zuvfs::lua_source.open("/luascripts/empty.lua");
    ASSERT_TRUE(reader);
    const Reading empty = read_all(*reader);
    EXPECT_EQ(empty.chunks, 1);
    EXPECT_EQ(empty.lastSize, 0u);
    EXPECT_EQ(empty.text, "");

    const auto lines = logged_lines([&] { reader = zuvfs::lua_source.open("/luascripts/missing.lua"); });
    EXPECT_FALSE(reader);
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(lines);

    EXPECT_TRUE(manager.unmount(id));
}

TEST(LuaBufferReader, WithoutABufferIsAtItsEnd)
{
    zuvfs::LuaBufferReader reader{zu::RefPtr<zu::IBuffer>()};
    EXPECT_TRUE(reader.at_end());
    uint64_t size = 3;
    EXPECT_EQ(reader.read(nullptr, &size), nullptr);
    EXPECT_EQ(size, 3u);
}

TEST(LuaBufferReader, ReadWithoutAnOutSizeStillHandsOutTheBytes)
{
    ScratchDir dir;
    write_bytes(dir / "s.lua", "abc");
    std::unique_ptr<zu::ILuaReader> reader = zuvfs::lua_source.open((dir / "s.lua").c_str());
    ASSERT_TRUE(reader);
    const char* bytes = reader->read(nullptr, nullptr);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(reader->read(nullptr, nullptr), nullptr);
}

} // namespace
