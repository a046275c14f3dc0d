#include "zu/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared here rather than taken from the header: the tests call the
// functions by their exported C names.
extern "C" uint32_t UTF8_getc(const char** cursor, size_t available);
extern "C" size_t UTF8_putc(char** cursor, size_t room, uint32_t c);

namespace {

struct GetcCase {
    std::string bytes;
    size_t available;
    uint32_t expected;
    size_t advance;
};

TEST(Utf8, GetcDecodesAndAdvances)
{
    const GetcCase cases[] = {
        {"", 0, 0, 0},
        {"A", 0, 0, 0},
        {"A", 1, 0x41, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},
        {"\xDF\xBF", 2, 0x7FF, 2},
        {"\xEF\xBF\xBF", 3, 0xFFFF, 3},
        // truncated input: 0, everything available consumed
        {"\xC3", 1, 0, 1},
        {"\xE2\x82", 2, 0, 2},
        {"\xF0\x9F\x98\x80", 3, 0, 3},
        // a byte that cannot continue the sequence stays consumed
        {"\xC3\x41", 2, '?', 2},
        {"\xE2\x41\x41", 3, '?', 2},
        {std::string("\xC3\x00", 2), 2, 0, 2},
        // continuation bytes in lead position
        {"\x80", 1, '?', 1},
        {"\xBF\x41", 2, '?', 1},
        // overlong forms and surrogates come back as they are
        {std::string("\xC0\x80", 2), 2, 0, 2},
        {"\xC1\xBF", 2, 0x7F, 2},
        {"\xED\xA0\x80", 3, 0xD800, 3},
        // five- and six-byte forms
        {"\xF8\x88\x80\x80\x80", 5, 0x200000, 5},
        {"\xFC\x84\x80\x80\x80\x80", 6, 0x4000000, 6},
        {"\xFE\x80\x80\x80\x80\x80\x80", 7, '?', 7},
        {"\xFF\x80\x80", 3, 0, 3},
    };
    for (const GetcCase& c : cases) {
        const char* p = c.bytes.data();
        EXPECT_EQ(UTF8_getc(&p, c.available), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_EQ(static_cast<size_t>(p - c.bytes.data()), c.advance) << testing::PrintToString(c.bytes);
    }
}

struct PutcCase {
    uint32_t c;
    size_t room;
    std::string bytes;
};

TEST(Utf8, PutcEncodesWhenThereIsRoom)
{
    const PutcCase cases[] = {
        {0x41, 1, "A"},
        {0x41, 0, ""},
        {0x7F, 1, "\x7F"},
        {0x80, 2, "\xC2\x80"},
        {0xE9, 1, ""},
        {0x7FF, 2, "\xDF\xBF"},
        {0x800, 3, "\xE0\xA0\x80"},
        {0x20AC, 2, ""},
        {0x20AC, 3, "\xE2\x82\xAC"},
        {0x20AC, 8, "\xE2\x82\xAC"},
        {0xFFFF, 3, "\xEF\xBF\xBF"},
        {0x10000, 4, "\xF0\x90\x80\x80"},
        {0x1F600, 3, ""},
        {0x1F600, 4, "\xF0\x9F\x98\x80"},
        {0x1FFFFF, 4, "\xF7\xBF\xBF\xBF"},
        {0x200000, 1, "?"},
        {0x200000, 0, ""},
        {0xFFFFFFFF, 4, "?"},
    };
    for (const PutcCase& c : cases) {
        char out[8] = {'#', '#', '#', '#', '#', '#', '#', '#'};
        char* p = out;
        const size_t n = UTF8_putc(&p, c.room, c.c);
        EXPECT_EQ(n, c.bytes.size()) << std::hex << c.c;
        EXPECT_EQ(static_cast<size_t>(p - out), n) << std::hex << c.c;
        EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << c.c;
        EXPECT_EQ(out[n], '#') << std::hex << c.c;
    }
}

TEST(Utf8, EncodeAndDecodeRoundTrip)
{
    for (uint32_t c : {0x1u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xFFFDu, 0x10000u, 0x10FFFFu, 0x1FFFFFu}) {
        char out[4];
        char* p = out;
        const size_t n = zu::utf8_encode(&p, c);
        const char* q = out;
        EXPECT_EQ(UTF8_getc(&q, n), c);
        EXPECT_EQ(q, out + n);
    }
}

struct ToUtf16 {
    std::vector<char16_t> units;
    zu::Utf16Conversion r;
};

ToUtf16 to_utf16(const std::string& text, bool strict, size_t room = 64)
{
    ToUtf16 out;
    out.units.resize(room);
    out.r = zu::utf8_to_utf16(out.units.data(), out.units.data() + room, text.data(), text.size(), strict);
    out.units.resize(out.r.written);
    return out;
}

TEST(Utf8, ToUtf16)
{
    using U = std::vector<char16_t>;
    ToUtf16 t = to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false);
    EXPECT_EQ(t.units, (U{0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(t.r.consumed, 10u);
    EXPECT_EQ(t.r.errors, 0u);

    // A sequence cut off by the end: U+FFFD, or nothing when strict.
    t = to_utf16("\xC3", false);
    EXPECT_EQ(t.units, U{0xFFFD});
    EXPECT_EQ(t.r.errors, 1u);
    EXPECT_EQ(t.r.consumed, 1u);
    t = to_utf16("a\xC3", true);
    EXPECT_EQ(t.units, U{0x61});
    EXPECT_EQ(t.r.consumed, 1u);
    EXPECT_EQ(t.r.errors, 0u);

    // A broken sequence ends before the byte that breaks it.
    t = to_utf16("\xE2\x82\x41", false);
    EXPECT_EQ(t.units, (U{0xFFFD, 0x41}));
    EXPECT_EQ(t.r.errors, 1u);
    EXPECT_EQ(t.r.consumed, 3u);

    // Stray continuation bytes and impossible leads: one byte each.
    t = to_utf16("\x80\xF8\xFF", false);
    EXPECT_EQ(t.units, (U{0xFFFD, 0xFFFD, 0xFFFD}));
    EXPECT_EQ(t.r.errors, 3u);

    // An encoded U+FFFD counts as an error too.
    t = to_utf16("\xEF\xBF\xBD", false);
    EXPECT_EQ(t.units, U{0xFFFD});
    EXPECT_EQ(t.r.errors, 1u);

    // Beyond U+10FFFF there is no UTF-16 form.
    t = to_utf16("\xF4\x90\x80\x80", false);
    EXPECT_EQ(t.units, U{0xFFFD});
    EXPECT_EQ(t.r.errors, 1u);
    EXPECT_EQ(t.r.consumed, 4u);

    // The output bounds the conversion; a pair is never split.
    t = to_utf16("abc", false, 2);
    EXPECT_EQ(t.units, (U{0x61, 0x62}));
    EXPECT_EQ(t.r.consumed, 2u);
    t = to_utf16("a\xF0\x9F\x98\x80", false, 2);
    EXPECT_EQ(t.units, U{0x61});
    EXPECT_EQ(t.r.consumed, 1u);
}

TEST(Utf8, FromUtf16)
{
    const char16_t text[] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD800, 0x62};
    char out[32];
    zu::Utf16Conversion r = zu::utf16_to_utf8(out, out + sizeof out, text, 7);
    EXPECT_EQ(std::string(out, r.written), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xA0\x80"
                                           "b");
    EXPECT_EQ(r.consumed, 7u);

    // Stops before a unit that does not fit.
    r = zu::utf16_to_utf8(out, out + 4, text, 7);
    EXPECT_EQ(std::string(out, r.written), "a\xC3\xA9");
    EXPECT_EQ(r.consumed, 2u);
}

TEST(Utf8, Utf16Length)
{
    EXPECT_EQ(zu::utf16_length(""), 0u);
    EXPECT_EQ(zu::utf16_length("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 5u);
    EXPECT_EQ(zu::utf16_length("ab\xC3"), 3u);
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += "\xE2\x82\xAC";
    EXPECT_EQ(zu::utf16_length(euros), 100u);
    std::string faces;
    for (int i = 0; i < 40; ++i)
        faces += "\xF0\x9F\x98\x80";
    EXPECT_EQ(zu::utf16_length(faces), 80u);
}

} // namespace
