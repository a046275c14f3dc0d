/*
 * Checks VertexFormat, which holds a component count for each vertex semantic, and
 * TextureCoordinatesChannels, which gives each role a texture coordinate set. The tests cover
 * their byte records, sizes, equality, bounds checks and the compact and remap steps. record()
 * writes a value into an in-memory file and returns the bytes, which are compared with
 * Expect-built sequences.
 */
#include "RecordBytes.h"
#include "Vertices.h"
#include "utils/VertexFormat.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace model;
using recordtest::Bytes;
using recordtest::Expect;

namespace {

template <class T>
Bytes record(const T& value)
{
    MemBinaryFileW file;
    value.write(file);
    return recordtest::written(file);
}

// Roles 0, 1, 2 and on receive the given slots in order. Later roles keep the values of a fresh
// object.
TextureCoordinatesChannels makeChannels(std::initializer_list<uint32_t> slots)
{
    TextureCoordinatesChannels c;
    size_t role = 0;
    for (uint32_t s : slots)
        c[role++] = s;
    return c;
}

} // namespace

TEST(VertexFormatTest, NewFormatIsEmpty)
{
    const VertexFormat f;
    EXPECT_EQ(f.getVertexSize(), 0u);
    EXPECT_EQ(record(f), Bytes(Expect().raw({0x1B, 0, 0, 0}).repeat(0, 27)));
}

TEST(VertexFormatTest, RecordAndVertexSize)
{
    VertexFormat f;
    f[POSITION0] = 4;
    f[NORMAL0] = 3;
    f[TEXCOORD0] = 2;
    // The vertex size is the sum of the component counts: 4 + 3 + 2 = 9.
    EXPECT_EQ(f.getVertexSize(), 9u);
    EXPECT_EQ(record(f), Bytes(Expect().raw({0x1B, 0x00, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x02}).repeat(0, 22)));

    VertexFormat last;
    last[COLOR2] = 255;
    last[POSITION1] = 255;
    // Two entries of 255 each give 510.
    EXPECT_EQ(last.getVertexSize(), 510u);
    EXPECT_EQ(record(last), Bytes(Expect().raw({0x1B, 0, 0, 0}).repeat(0, 22).raw({0xFF, 0, 0, 0, 0xFF})));

    f.clear();
    EXPECT_TRUE(f == VertexFormat());
}

TEST(VertexFormatTest, EqualityAndBounds)
{
    VertexFormat a, b;
    a[TEXCOORD15] = 2;
    EXPECT_FALSE(a == b);
    b[TEXCOORD15] = 2;
    EXPECT_TRUE(a == b);

    // Index 27 is refused by both the non-const and the const operator, with the same message.
    EXPECT_THROW(a[27], std::out_of_range);
    try {
        const VertexFormat& ca = a;
        (void)ca[100];
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "zu::array: index out of range");
    }
}

TEST(TextureCoordinatesChannelsTest, Records)
{
    const struct {
        const char* what;
        TextureCoordinatesChannels channels;
        Bytes expected;
    } cases[] = {
        {"fresh", TextureCoordinatesChannels(), Expect().raw({0x0D, 0, 0, 0}).repeat(0xFF, 52)},
        {"roles 0, 1 and 12", makeChannels({0, 1, UNUSED_CHANNEL, UNUSED_CHANNEL, UNUSED_CHANNEL, UNUSED_CHANNEL,
                                            UNUSED_CHANNEL, UNUSED_CHANNEL, UNUSED_CHANNEL, UNUSED_CHANNEL,
                                            UNUSED_CHANNEL, UNUSED_CHANNEL, 0x01020304}),
         Expect().raw({0x0D, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0}).repeat(0xFF, 40).raw({0x04, 0x03, 0x02, 0x01})},
    };
    // In the second case, role 12's value 0x01020304 is recorded low byte first.
    for (const auto& c : cases)
        EXPECT_EQ(record(c.channels), c.expected) << c.what;
}

TEST(TextureCoordinatesChannelsTest, FindAndBounds)
{
    TextureCoordinatesChannels c;
    c[2] = 6;
    c[5] = 6;
    c[7] = 1;
    // find() returns the first role holding the slot, so 6, held by roles 2 and 5, gives 2. An
    // absent slot gives -1. Untouched roles hold UNUSED_CHANNEL, so that slot is found at role 0.
    EXPECT_EQ(c.find(6), 2);
    EXPECT_EQ(c.find(1), 7);
    EXPECT_EQ(c.find(0), -1);
    EXPECT_EQ(c.find(UNUSED_CHANNEL), 0);
    EXPECT_THROW(c[13], std::out_of_range);
    EXPECT_TRUE(TextureCoordinatesChannels() == TextureCoordinatesChannels());
    EXPECT_FALSE(c == TextureCoordinatesChannels());
}

TEST(TextureCoordinatesChannelsTest, Compact)
{
    const uint32_t U = UNUSED_CHANNEL;
    const struct {
        const char* what;
        TextureCoordinatesChannels before;
        TextureCoordinatesChannels after;
        AttributeMap map;
    } cases[] = {
        {"all unused", TextureCoordinatesChannels(), TextureCoordinatesChannels(), {}},
        {"3, unused, 3, 1", makeChannels({3, U, 3, 1}), makeChannels({0, U, 0, 1}), {{7, 4}, {5, 5}}},
        {"already compact", makeChannels({0, 1, 0}), makeChannels({0, 1, 0}), {{4, 4}, {5, 5}}},
        {"first use decides", makeChannels({U, 5, 2, 5, 9, 2}), makeChannels({U, 0, 1, 0, 2, 1}),
         {{9, 4}, {6, 5}, {13, 6}}},
    };
    for (const auto& c : cases) {
        TextureCoordinatesChannels channels = c.before;
        // compact() renumbers the used slots from 0 in order of first use. It returns a map from
        // old to new attribute id, with TEXCOORD0 as id 4, and keeps entries for sets that do not
        // move. For U, 5, 2, 5, 9, 2 the slots 5, 2 and 9 become 0, 1 and 2, which gives 9→4, 6→5
        // and 13→6.
        EXPECT_EQ(channels.compact(), c.map) << c.what;
        EXPECT_TRUE(channels == c.after) << c.what;
    }
}

TEST(TextureCoordinatesChannelsTest, Remap)
{
    const uint32_t U = UNUSED_CHANNEL;
    TextureCoordinatesChannels c = makeChannels({0, 1, U, 2, 1});
    // Ids: set 0 is TEXCOORD0 (4); set 1 moves to set 0, set 2 to set 5.
    c.remap({{5, 4}, {6, 9}, {30, 31}});
    EXPECT_TRUE(c == makeChannels({0, 0, U, 5, 0}));
}
