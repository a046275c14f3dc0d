/*
 * Tests zu::to_lower, which maps single code points, and zu::utf8_to_lower, which lowers UTF-8
 * text. The tests check spot values, the total number of changed code points from 0 to 0xFFFF, and
 * that results do not change with the C locale. They also check the treatment of bad bytes,
 * embedded nulls and code points above U+FFFF.
 */
#include "zu/Format.h"
#include "zu/LowerCase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

TEST(LowerCase, TableSpotChecks)
{
    // Each pair is (input, expected). Pairs whose two values are equal check code points that
    // to_lower must leave as they are, including neighbours of ranges that do change.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {'A', 'a'},         {'Z', 'z'},         {'@', '@'},         {'[', '['},         {'a', 'a'},
        {0xC0, 0xE0},       {0xD6, 0xF6},       {0xD7, 0xD7},       {0xDE, 0xFE},       {0xDF, 0xDF},
        {0x100, 0x101},     {0x101, 0x101},     {0x12E, 0x12F},     {0x130, 0x130},     {0x178, 0xFF},
        {0x181, 0x253},     {0x18E, 0x258},     {0x18F, 0x259},     {0x189, 0x189},     {0x1A6, 0x1A6},
        {0x1C4, 0x1C6},     {0x1C5, 0x1C5},     {0x1F1, 0x1F3},     {0x1F2, 0x1F2},     {0x1F7, 0x1F7},
        {0x216, 0x217},     {0x218, 0x218},     {0x386, 0x3AC},     {0x391, 0x3B1},     {0x3A3, 0x3C3},
        {0x3E2, 0x3E3},     {0x401, 0x451},     {0x40D, 0x40D},     {0x410, 0x430},     {0x42F, 0x44F},
        {0x480, 0x481},     {0x4C0, 0x4C0},     {0x4F8, 0x4F9},     {0x531, 0x561},     {0x556, 0x586},
        {0x10A0, 0x10D0},   {0x10C5, 0x10F5},   {0x1E00, 0x1E01},   {0x1E9E, 0x1E9E},   {0x1EF8, 0x1EF9},
        {0x1F08, 0x1F00},   {0x1F59, 0x1F51},   {0x1F88, 0x1F80},   {0x1FBA, 0x1FBA},   {0x1FBC, 0x1FBC},
        {0x1FE9, 0x1FE1},   {0x1FEC, 0x1FEC},   {0x2160, 0x2160},   {0x212A, 0x212A},   {0x24B6, 0x24D0},
        {0x24CF, 0x24E9},   {0xFF21, 0xFF41},   {0xFF3A, 0xFF5A},   {0xFF3B, 0xFF3B},   {0x10400, 0x10400},
    };
    // Printing the input in hex names the failing case, since EXPECT_EQ alone would show only
    // decimal results.
    for (const auto& [upper, lower] : cases)
        EXPECT_EQ(zu::to_lower(upper), lower) << std::hex << upper;
}

TEST(LowerCase, MapsExactly665CodePoints)
{
    int mapped = 0;
    // The loop covers all 65536 values up to 0xFFFF and counts each one to_lower changes, so an
    // entry added or lost anywhere in the table changes the total.
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        mapped += zu::to_lower(c) != c;
    EXPECT_EQ(mapped, 665);
}

// The same answers whatever the C locale says.
TEST(LowerCase, DoesNotDependOnTheLocale)
{
    // The name is copied into a std::string because a later setlocale call may overwrite the
    // buffer it returns.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8", "tr_TR.UTF-8"}) {
        // Locales not installed on the machine make setlocale return null and are skipped.
        if (!std::setlocale(LC_ALL, locale))
            continue;
        SCOPED_TRACE(locale);
        EXPECT_EQ(zu::utf8_to_lower("I \xC3\x80\xC3\x89\xC3\x8E Stra\xC3\x9F" "e \xCE\xA3\xCE\x91\xCE\xA3"),
                  "i \xC3\xA0\xC3\xA9\xC3\xAE stra\xC3\x9F" "e \xCF\x83\xCE\xB1\xCF\x83");
        EXPECT_EQ(zu::utf8_to_lower("\xC4\xB0\xD0\x81\xEF\xBC\xA1"), "\xC4\xB0\xD1\x91\xEF\xBD\x81");
        char number[32];
        // zu::snprintf must write '.' as the decimal point under every locale tried, so "1234.500"
        // holds in all of them.
        zu::snprintf(number, sizeof number, "%.3f|%g", 1234.5, 0.25);
        EXPECT_STREQ(number, "1234.500|0.25");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(LowerCase, Utf8ToLower)
{
    // Above U+FFFF characters pass whole; U+10000 does not end the text.
    EXPECT_EQ(zu::utf8_to_lower("\xF0\x90\x80\x80" "AB\xF0\x90\x90\x80"), "\xF0\x90\x80\x80" "ab\xF0\x90\x90\x80");
    // The view has 5 bytes with a null at index 2. The output stops there and gives "ab", not "ab"
    // plus more text.
    EXPECT_EQ(zu::utf8_to_lower(std::string_view("AB\0CD", 5)), "ab");
    // A lone continuation byte becomes '?' and a lead byte cut off at the end adds nothing, giving
    // "?a".
    EXPECT_EQ(zu::utf8_to_lower("\x80" "A\xC3"), "?a");
    EXPECT_EQ(zu::utf8_to_lower(""), "");

    // The out overload replaces the "stale" text. Its expected result is longer than 8 bytes, so
    // it is not cut to the inline size.
    zu::InlineString<8> out("stale");
    zu::utf8_to_lower("M\xC3\x9C" "LLER-STRASSE", out);
    EXPECT_EQ(out.view(), "m\xC3\xBCller-strasse");
}

} // namespace
