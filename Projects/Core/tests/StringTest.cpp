/*
 * Tests the library's string types. InlineString keeps its text inline until it outgrows the area,
 * then moves to the heap with a capacity of 1.8 times the size asked for plus one. FixedString
 * cuts text at its capacity. zu::snprintf returns the full length as snprintf does, and
 * format_string keeps at most 8191 characters.
 */
#include "zu/FixedString.h"
#include "zu/Format.h"
#include "zu/InlineString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

namespace {

TEST(InlineString, StaysInlineUntilItOutgrowsItsArea)
{
    zu::InlineString<4> s;
    EXPECT_EQ(s.capacity(), 4u);
    EXPECT_STREQ(s.c_str(), "");
    for (char c : std::string("abcd"))
        s.push_back(c);
    EXPECT_FALSE(s.on_heap());
    EXPECT_STREQ(s.c_str(), "abcd");

    s.push_back('e'); // reserve(5): 5 * 1.8 + 1 = 10
    EXPECT_TRUE(s.on_heap());
    EXPECT_EQ(s.capacity(), 10u);
    EXPECT_STREQ(s.c_str(), "abcde");

    s.reserve(11); // from the heap: 11 * 1.8 + 1 = 20.8, truncated
    EXPECT_EQ(s.capacity(), 20u);
    s.reserve(3); // never shrinks, never goes back inline
    EXPECT_EQ(s.capacity(), 20u);
    s.clear();
    EXPECT_TRUE(s.on_heap());
    EXPECT_STREQ(s.c_str(), "");
}

TEST(InlineString, GrowthOfALogRecordArea)
{
    zu::InlineString<255> s;
    s.reserve(255);
    EXPECT_FALSE(s.on_heap());
    s.reserve(300);
    EXPECT_TRUE(s.on_heap());
    // The growth follows the size asked for, not the old capacity: 300 * 1.8 + 1 = 541.
    EXPECT_EQ(s.capacity(), 541u);
    // A request below the capacity leaves it unchanged.
    s.reserve(256);
    EXPECT_EQ(s.capacity(), 541u);
}

TEST(InlineString, AssignEraseAppendCopy)
{
    zu::InlineString<8> s;
    s.assign("hello, world", 12);
    EXPECT_EQ(s.view(), "hello, world");
    EXPECT_EQ(s.size(), 12u);
    // erase takes a begin and an end position. Erasing 5 to 7 drops ", " from "hello, world".
    // Erasing 5 to 10 then drops "world", and an empty range like 2 to 2 changes nothing.
    s.erase(5, 7);
    EXPECT_EQ(s.view(), "helloworld");
    s.erase(5, 10);
    EXPECT_EQ(s.view(), "hello");
    s.erase(2, 2);
    EXPECT_EQ(s.view(), "hello");
    s.append(" there");
    EXPECT_EQ(s.view(), "hello there");
    // The terminator stays in place after append grows the text past 8 characters.
    EXPECT_EQ(s.c_str()[s.size()], '\0');

    zu::InlineString<8> copy(s);
    zu::InlineString<8> assigned;
    assigned = s;
    // Changing s afterwards shows that the copy and the assigned string hold their own text.
    s.assign("x", 1);
    EXPECT_EQ(copy.view(), "hello there");
    EXPECT_EQ(assigned.view(), "hello there");
    EXPECT_EQ(s.view(), "x");
}

TEST(InlineString, FailedGrowthLeavesTheTextAlone)
{
    zu::InlineString<8> s("keep");
    EXPECT_THROW(s.reserve(size_t(1) << 50), std::bad_alloc);
    EXPECT_THROW(s.reserve(SIZE_MAX), std::bad_alloc);
    EXPECT_EQ(s.view(), "keep");
    EXPECT_FALSE(s.on_heap());

    // 14 characters outgrow the 8-character area, so this append moves the text to the heap.
    s.append(" this text");
    ASSERT_TRUE(s.on_heap());
    EXPECT_THROW(s.reserve(size_t(1) << 50), std::bad_alloc);
    EXPECT_EQ(s.view(), "keep this text");
}

TEST(FixedString, FormatCutsAtTheCapacity)
{
    zu::FixedString<128> s;
    // 31 is the length of the formatted text, which fits in 128.
    EXPECT_EQ(s.format("%d duplicate message(s) skipped.", 2), 31u);
    EXPECT_STREQ(s.c_str(), "2 duplicate message(s) skipped.");

    const std::string exact(128, 'x');
    EXPECT_EQ(s.format("%s", exact.c_str()), 128u);
    EXPECT_EQ(s.view(), exact);

    // 130 characters are formatted, but 128 is returned: format reports what it stored, unlike
    // snprintf. The terminator at index 128 shows the buffer holds capacity plus one.
    EXPECT_EQ(s.format("%s%s", exact.c_str(), "yz"), 128u);
    EXPECT_EQ(s.view(), exact);
    EXPECT_EQ(s.c_str()[128], '\0');

    // Building from 100 characters keeps the first 64.
    zu::FixedString<64> name(std::string(100, 'n'));
    EXPECT_EQ(name.size(), 64u);
    name.assign("worker");
    EXPECT_STREQ(name.c_str(), "worker");
}

TEST(Format, SnprintfReportsTheFullLength)
{
    char buf[8] = "#######";
    // "abcdef-42" is 9 characters. The 8-byte buffer holds 7 and a terminator, yet 9 is returned.
    EXPECT_EQ(zu::snprintf(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buf, "abcdef-");
    // size 0 measures and writes nothing
    EXPECT_EQ(zu::snprintf(buf + 1, 0, "%s", "xyz"), 3);
    // The size-0 call left the buffer as it was.
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(zu::snprintf(buf, sizeof buf, "%llu %zu", 123ULL, size_t(7)), 5);
    EXPECT_STREQ(buf, "123 7");
}

TEST(Format, FormatStringHoldsAtMost8191Characters)
{
    EXPECT_EQ(zu::format_string("%s=%.2f", "x", 0.5), "x=0.50");
    const std::string big(10000, 'b');
    const zu::string s = zu::format_string("%s", big.c_str());
    // 10000 characters are cut to 8191.
    EXPECT_EQ(s.size(), 8191u);
    EXPECT_EQ(std::string_view(s), big.substr(0, 8191));
}

} // namespace
