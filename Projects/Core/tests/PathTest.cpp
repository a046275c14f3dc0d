/*
 * Table-driven tests of the path helpers. normalized_path and normalize_path turn backslashes into
 * slashes, collapse repeated separators, drop "." segments and let ".." undo the segment before
 * it. They can also lowercase the result, stop at a NUL or at a multi-byte sequence cut off by the
 * end, and put '?' for a broken one. normalize_path writes into a given string, replacing its
 * contents. Further tables cover parent_path, ends_with, trim_trailing_separators and join_path.
 */
#include "zu/Path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: an input path, the result with case kept, and the result with lowering on.
struct NormalizeCase {
    const char* path;
    const char* normalized;
    const char* lowered;
};

// Worked trace for "a/b/c/../../d": the two ".." remove c and then b, which leaves "a/d". A ".."
// with nothing before it to undo is kept ("..", "../a", "/../a"). Names that merely start with
// dots, such as "..abc", "a/..." or "./.A", are ordinary segments. A trailing separator survives
// ("a/b/", "a/./"), but a final "." is dropped together with its slash ("a/." gives "a").
const NormalizeCase normalize_cases[] = {
    {"a\\b/./c", "a/b/c", "a/b/c"},
    {"/mnt/Dir/../File.TXT", "/mnt/File.TXT", "/mnt/file.txt"},
    {"a/../b", "/b", "/b"},
    {"./a", "a", "a"},
    {".", "", ""},
    {"..", "..", ".."},
    {"../a", "../a", "../a"},
    {"/../a", "/../a", "/../a"},
    {"..abc", "..abc", "..abc"},
    {"/", "/", "/"},
    {"a//b", "a/b", "a/b"},
    {"a/b/", "a/b/", "a/b/"},
    {"a/b/c/../../d", "a/d", "a/d"},
    {"x/.y/..", "", ""},
    {"a/...", "a/...", "a/..."},
    {"D:\\Temp\\.\\x.txt", "D:/Temp/x.txt", "d:/temp/x.txt"},
    // every state and its end
    {"", "", ""},
    {"//", "/", "/"},
    {"/.", "/", "/"},
    {"/..", "/..", "/.."},
    {"/...", "/...", "/..."},
    {".../A", ".../A", ".../a"},
    {"./", "", ""},
    {".//.", "", ""},
    {"./.A", ".A", ".a"},
    {"a/.", "a", "a"},
    {"a/./", "a/", "a/"},
    {"a/.B", "a/.B", "a/.b"},
    {"a/..", "", ""},
    {"a/..B", "a/..B", "a/..b"},
    {"/a/b/..", "/a", "/a"},
    {"a/../..", "/..", "/.."},
    {"a.b.", "a.b.", "a.b."},
    {"\\\\Server\\Share", "/Server/Share", "/server/share"},
    {"/\xC3\x84RGER/\xC3\x9C", "/\xC3\x84RGER/\xC3\x9C", "/\xC3\xA4rger/\xC3\xBC"},
};

TEST(Path, NormalizeTable)
{
    for (const NormalizeCase& c : normalize_cases) {
        EXPECT_EQ(zu::normalized_path(c.path, false), c.normalized) << c.path;
        EXPECT_EQ(zu::normalized_path(c.path, true), c.lowered) << c.path;

        // The destination's template size 4 is smaller than most results, yet it must still
        // receive the whole lowered path.
        zu::InlineString<4> small;
        zu::normalize_path(c.path, small, true);
        EXPECT_EQ(small.view(), c.lowered) << c.path;
    }
}

TEST(Path, NormalizeReplacesTheOutput)
{
    zu::string out = "old";
    // The next call, with an empty input, must leave out empty, which shows the output is replaced
    // rather than appended to.
    zu::normalize_path("a/b", out, false);
    EXPECT_EQ(out, "a/b");
    zu::normalize_path("", out, false);
    EXPECT_EQ(out, "");
}

TEST(Path, NormalizeStopsAtTheEndOrANul)
{
    const char buffer[] = "abc/def";
    // A view of three characters ends before the slash even though the buffer goes on. The
    // six-byte view ends at its embedded NUL, so "/cd" is dropped.
    EXPECT_EQ(zu::normalized_path(std::string_view(buffer, 3), false), "abc");
    EXPECT_EQ(zu::normalized_path(std::string_view("ab\0/cd", 6), false), "ab");
    // a sequence cut off by the end of the path ends it
    EXPECT_EQ(zu::normalized_path("ab\xE2\x82", false), "ab");
    // a broken sequence becomes '?'
    EXPECT_EQ(zu::normalized_path("a\xC3/b", false), "a?b");
}

TEST(Path, NormalizeKeepsCodePointsAboveTheBasicPlane)
{
    // U+10000 and U+1F600 pass whole, and U+10000 does not end the path.
    EXPECT_EQ(zu::normalized_path("/A\xF0\x90\x80\x80/\xF0\x9F\x98\x80.TXT", true),
              "/a\xF0\x90\x80\x80/\xF0\x9F\x98\x80.txt");
}

TEST(Path, NormalizeDeepPaths)
{
    // More segments than the stack keeps inline, then all but one undone.
    std::string path = "s0";
    // Builds s0 through s39, 40 segments in all.
    for (int i = 1; i < 40; ++i)
        path += "/s" + std::to_string(i);
    // 39 ".." segments undo s39 down to s1, leaving s0, so appending "/end" gives "s0/end".
    for (int i = 1; i < 40; ++i)
        path += "/..";
    path += "/end";
    EXPECT_EQ(zu::normalized_path(path, false), "s0/end");
}

TEST(Path, ParentPath)
{
    // The result keeps whichever separator comes last, slash or backslash. With no separator the
    // result is empty, and "/" yields itself.
    EXPECT_EQ(zu::parent_path(std::u16string_view(u"a/b\\c.txt")), u"a/b\\");
    EXPECT_EQ(zu::parent_path(std::u16string_view(u"a\\b/c.txt")), u"a\\b/");
    EXPECT_EQ(zu::parent_path(std::u16string_view(u"c.txt")), u"");
    EXPECT_EQ(zu::parent_path(std::u16string_view(u"/")), u"/");
    EXPECT_EQ(zu::parent_path(std::string_view("/mnt/x/y.bin")), "/mnt/x/");
    EXPECT_EQ(zu::parent_path(std::string_view("")), "");
}

TEST(Path, EndsWith)
{
    struct Case {
        const char* text;
        const char* suffix;
        bool allow_equal;
        bool expected;
    };
    // allow_equal decides whether a suffix exactly as long as the text counts, which is why ""
    // matches "" only with it set. Any shorter suffix, including an empty one, matches, and the
    // comparison is case-sensitive.
    const Case cases[] = {
        {"a.zucz", ".zucz", false, true},
        {"a.zucz", ".zip", false, false},
        {"a", "a", false, false},
        {"a", "a", true, true},
        {"a", "ab", true, false},
        {"ab", "", false, true},
        {"", "", false, false},
        {"", "", true, true},
        {"x.ZUCZ", ".zucz", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zu::ends_with(c.text, c.suffix, c.allow_equal), c.expected)
            << c.text << " / " << c.suffix << " / " << c.allow_equal;
}

TEST(Path, TrimTrailingSeparators)
{
    // Any run of slashes and backslashes at the end is removed, but a path made only of separators
    // stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b//\\", "a/b"}, {"a/b", "a/b"}, {"a\\", "a"}, {"///", "///"}, {"", ""}, {"/a/", "/a"},
    };
    for (const auto& [path, trimmed] : cases) {
        zu::InlineString<16> s(path);
        zu::trim_trailing_separators(s);
        EXPECT_EQ(s.view(), trimmed) << path;
    }
}

TEST(Path, JoinPath)
{
    struct Case {
        const char* start;
        std::initializer_list<std::string_view> parts;
        const char* joined;
    };
    // A "/" is inserted only when neither side has a separator at the joint. An existing separator
    // of either kind is reused, separators on both sides give "a//b", empty parts add neither text
    // nor a separator, and an empty list leaves the start unchanged.
    const Case cases[] = {
        {"", {"a/", "b"}, "a/b"},
        {"", {"a", "/b"}, "a/b"},
        {"", {"a", "b"}, "a/b"},
        {"", {"", "b"}, "b"},
        {"", {"a\\", "b"}, "a\\b"},
        {"", {"a", "\\b"}, "a\\b"},
        {"", {"a", "", "b"}, "a/b"},
        {"", {"a/", "/b"}, "a//b"},
        {"root", {"x", "y.txt"}, "root/x/y.txt"},
        {"root/", {}, "root/"},
    };
    for (const Case& c : cases) {
        zu::string out = c.start;
        zu::join_path(out, c.parts);
        EXPECT_EQ(out, c.joined);
    }
}

} // namespace
