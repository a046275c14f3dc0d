/*
 * Tests for the model's vertex and index containers. They cover semantic names, lookup errors,
 * vertex counts and sizes, format queries, appending, interleaving, validity, and the binary
 * records each container writes. Records are written into a MemBinaryFileW and compared byte for
 * byte with lists built by Expect. Index records are also read back through ByteReader, so each
 * written record has to decode to the list it came from.
 */
#include "Indices.h"
#include "RecordBytes.h"
#include "RenderTestSupport.h"
#include "Vertices.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace model;
using recordtest::Bytes;
using recordtest::ByteReader;
using recordtest::Expect;
using rendertest::makeVertices;
using rendertest::thrownMessage;

namespace {

// Returns the bytes of the vertex record, ready to compare with an Expect list.
Bytes writeVertices(const Vertices& v)
{
    MemBinaryFileW file;
    v.write(file);
    return recordtest::written(file);
}

// Same as writeVertices, for an index list.
Bytes writeIndices(const Indices& i)
{
    MemBinaryFileW file;
    i.write(file);
    return recordtest::written(file);
}

// Copies into std::vector so expectations can be written against std::vector literals.
std::vector<float> asStd(const zu::vector<float>& v) { return std::vector<float>(v.begin(), v.end()); }
std::vector<uint32_t> asStd(const zu::vector<uint32_t>& v) { return std::vector<uint32_t>(v.begin(), v.end()); }

} // namespace

// Ids 4 to 19 name TEXCOORD0 to TEXCOORD15, 20 and 21 the first two colours, and 22 to 26 the
// second set. Every id from 27 up, including the largest u32, gives UnknownSemantic.
TEST(VertexSemanticTest, Names)
{
    const struct {
        uint32_t id;
        const char* name;
    } cases[] = {
        {0, "POSITION0"},  {1, "NORMAL0"},    {2, "TANGENT0"},   {3, "BINORMAL0"}, {4, "TEXCOORD0"},
        {13, "TEXCOORD9"}, {14, "TEXCOORD10"}, {19, "TEXCOORD15"}, {20, "COLOR0"},   {21, "COLOR1"},
        {22, "POSITION1"}, {23, "NORMAL1"},    {24, "TANGENT1"},  {25, "BINORMAL1"}, {26, "COLOR2"},
        {27, "UnknownSemantic"}, {0xFFFFFFFFu, "UnknownSemantic"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(getSemanticName(c.id), c.name) << c.id;
}

// A missing attribute throws zu::ExtException whose message names the semantic as getSemanticName
// spells it, from the const and non-const getAttribute alike. findAttribute returns null instead
// of throwing, and points at the same attribute getAttribute returns.
TEST(VerticesTest, MissingAttributeNamesItInBothForms)
{
    Vertices v = makeVertices({{POSITION0, 3, {}}});
    const Vertices& cv = v;
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { v.getAttribute(TEXCOORD3); }),
              "Vertices don't have TEXCOORD3 attribute.");
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { cv.getAttribute(COLOR2); }),
              "Vertices don't have COLOR2 attribute.");
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { v.getAttribute(VertexSemantic(40)); }),
              "Vertices don't have UnknownSemantic attribute.");
    EXPECT_EQ(v.getAttributes().size(), 1u);
    EXPECT_EQ(&v.getAttribute(POSITION0), v.findAttribute(POSITION0));
    EXPECT_EQ(v.findAttribute(NORMAL0), nullptr);
}

// The size is the sum of all attributes' components. The count is the first attribute with
// components, its float count divided by its components, rounding down. For example, 4 floats of 3
// components give 1 vertex, and empty attributes of 4 and 3 components give count 0 but size 7.
TEST(VerticesTest, VertexCountAndSize)
{
    const struct {
        const char* what;
        Vertices v;
        uint32_t count;
        uint32_t size;
    } cases[] = {
        {"empty", Vertices(), 0, 0},
        {"two positions", makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {TEXCOORD0, 2, {0, 0, 1, 1}}}), 2, 5},
        // The lowest id holds no components: no division by zero, the count
        // comes from the first attribute that has components.
        {"lowest without components", makeVertices({{POSITION0, 0, {}}, {NORMAL0, 3, {0, 0, 1, 0, 1, 0, 1, 0, 0}}}), 3,
         3},
        {"only attributes without components", makeVertices({{POSITION0, 0, {}}, {COLOR0, 0, {}}}), 0, 0},
        {"empty attributes", makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {}}}), 0, 7},
        {"partial vertex ignored", makeVertices({{POSITION0, 3, {1, 2, 3, 4}}}), 1, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.getVertexCount(), c.count) << c.what;
        EXPECT_EQ(c.v.getVertexSize(), c.size) << c.what;
    }
}

// getVertexFormat overwrites every entry, so a stale COLOR2 value does not survive. matchesFormat
// needs the same ids with the same component counts, so an extra id or a changed count both fail.
TEST(VerticesTest, FormatQueries)
{
    Vertices v = makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {}}, {TEXCOORD0, 2, {}}});
    VertexFormat format;
    format[COLOR2] = 5; // cleared by the query
    v.getVertexFormat(format);
    VertexFormat expected;
    expected[POSITION0] = 4;
    expected[NORMAL0] = 3;
    expected[TEXCOORD0] = 2;
    EXPECT_TRUE(format == expected);
    EXPECT_TRUE(v.matchesFormat(expected));

    VertexFormat other = expected;
    other[TEXCOORD1] = 2;
    EXPECT_FALSE(v.matchesFormat(other));
    other = expected;
    other[NORMAL0] = 4;
    EXPECT_FALSE(v.matchesFormat(other));

    // setFormat replaces every attribute by an empty one of the format.
    Vertices w = makeVertices({{COLOR0, 4, {1, 1, 1, 1}}, {POSITION0, 3, {1, 2, 3}}});
    w.setFormat(expected);
    ASSERT_EQ(w.getAttributes().size(), 3u);
    EXPECT_EQ(w.getAttribute(POSITION0).components, 4);
    EXPECT_TRUE(w.getAttribute(POSITION0).data.empty());
    EXPECT_EQ(w.findAttribute(COLOR0), nullptr);
    EXPECT_TRUE(w.matchesFormat(expected));

    // An attribute beyond the format's ids is refused by the format.
    Vertices bad = makeVertices({{POSITION0, 3, {}}, {VertexSemantic(27), 1, {}}});
    // Id 27 lies past the format's entries, so the query throws zu::array's own out_of_range and
    // not a model exception.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { bad.getVertexFormat(format); }),
              "zu::array: index out of range");
}

// append succeeds only when both sides have the same ids with the same component counts. Each
// attribute's floats are then concatenated in order.
TEST(VerticesTest, Append)
{
    Vertices a = makeVertices({{POSITION0, 3, {1, 2, 3}}, {TEXCOORD0, 2, {0.5f, 0.25f}}});
    const Vertices b = makeVertices({{POSITION0, 3, {4, 5, 6}}, {TEXCOORD0, 2, {1, 0}}});
    ASSERT_TRUE(a.append(b));
    EXPECT_EQ(asStd(a.getAttribute(POSITION0).data), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(asStd(a.getAttribute(TEXCOORD0).data), (std::vector<float>{0.5f, 0.25f, 1, 0}));

    // Appending to itself doubles the data.
    Vertices self = makeVertices({{POSITION0, 3, {1, 2, 3}}});
    // The source is the target itself, so its data grows while it is read; the expected result
    // holds exactly one copy of the original after it.
    ASSERT_TRUE(self.append(self));
    EXPECT_EQ(asStd(self.getAttribute(POSITION0).data), (std::vector<float>{1, 2, 3, 1, 2, 3}));

    const struct {
        const char* what;
        Vertices other;
    } refused[] = {
        {"fewer attributes", makeVertices({{POSITION0, 3, {4, 5, 6}}})},
        {"more attributes", makeVertices({{POSITION0, 3, {}}, {TEXCOORD0, 2, {}}, {COLOR0, 4, {}}})},
        {"other id", makeVertices({{POSITION0, 3, {4, 5, 6}}, {TEXCOORD1, 2, {1, 0}}})},
        {"other components", makeVertices({{POSITION0, 4, {4, 5, 6, 0}}, {TEXCOORD0, 2, {1, 0}}})},
    };
    // Each refused case starts from a fresh target, and a refusal must leave its floats and
    // attribute count untouched.
    for (const auto& c : refused) {
        Vertices target = makeVertices({{POSITION0, 3, {1, 2, 3}}, {TEXCOORD0, 2, {0.5f, 0.25f}}});
        EXPECT_FALSE(target.append(c.other)) << c.what;
        EXPECT_EQ(asStd(target.getAttribute(POSITION0).data), (std::vector<float>{1, 2, 3})) << c.what;
        EXPECT_EQ(target.getAttributes().size(), 2u) << c.what;
    }
}

TEST(VerticesTest, InterleaveAndBack)
{
    // Attributes in ascending id whatever the order they were added in; an
    // attribute without components takes no part.
    Vertices v = makeVertices({{TEXCOORD0, 2, {0.5f, 0.25f, -1, 0}},
                               {COLOR0, 0, {}},
                               {POSITION0, 3, {1, 2, 3, 4, 5, 6}}});
    // Per vertex, POSITION0's 3 floats come before TEXCOORD0's 2 because POSITION0 has the lower
    // id, although TEXCOORD0 was added first.
    const std::vector<float> interleaved{1, 2, 3, 0.5f, 0.25f, 4, 5, 6, -1, 0};
    EXPECT_EQ(asStd(v.getInterleaved()), interleaved);

    // Floats beyond the vertex count are not used.
    v.getAttribute(TEXCOORD0).data.push_back(9);
    v.getAttribute(TEXCOORD0).data.push_back(9);
    EXPECT_EQ(asStd(v.getInterleaved()), interleaved);

    Vertices w = makeVertices({{POSITION0, 3, {7, 7, 7}}, {COLOR0, 0, {}}, {TEXCOORD0, 2, {}}});
    // The source is split by each attribute's component count, two vertices in all. The old
    // {7,7,7} is replaced, and COLOR0 with 0 components receives nothing.
    w.setInterleaved(interleaved, 2);
    EXPECT_EQ(asStd(w.getAttribute(POSITION0).data), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(asStd(w.getAttribute(TEXCOORD0).data), (std::vector<float>{0.5f, 0.25f, -1, 0}));
    EXPECT_TRUE(w.getAttribute(COLOR0).data.empty());
}

TEST(VerticesTest, ShortDataIsOutOfRange)
{
    // TEXCOORD0 holds one vertex where POSITION0 holds two.
    const Vertices v = makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {TEXCOORD0, 2, {0, 0}}});
    // The count comes from POSITION0 (2 vertices), so reading TEXCOORD0's second vertex runs past
    // its 2 floats and throws.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { v.getInterleaved(); }), "invalid vector subscript");

    // A source of one and a half vertices: the whole vertex is kept.
    Vertices w = makeVertices({{POSITION0, 3, {}}, {TEXCOORD0, 2, {}}});
    const std::vector<float> source{1, 2, 3, 0.5f, 0.25f, 4, 5};
    // Vertex 2 needs floats 5 to 9 but the source holds 7. The throw comes after vertex 1 is
    // stored whole in both attributes.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { w.setInterleaved(source, 2); }), "invalid vector subscript");
    EXPECT_EQ(asStd(w.getAttribute(POSITION0).data), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(asStd(w.getAttribute(TEXCOORD0).data), (std::vector<float>{0.5f, 0.25f}));

    // A vertex count far beyond the source does not reserve for it.
    EXPECT_THROW(w.setInterleaved(source, 0xFFFFFFFFu), std::out_of_range);
}

// Valid means that every attribute holds whole vertices and every attribute with components agrees
// on one count. An attribute of zero or negative components must hold no floats, and an empty
// attribute beside filled ones breaks the agreement.
TEST(VerticesTest, Validity)
{
    const struct {
        const char* what;
        Vertices v;
        bool valid;
    } cases[] = {
        {"empty container", Vertices(), true},
        {"whole vertices", makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {TEXCOORD0, 2, {0, 0, 1, 1}}}), true},
        {"no components and no floats", makeVertices({{POSITION0, 3, {1, 2, 3}}, {COLOR0, 0, {}}}), true},
        {"all attributes empty", makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {}}}), true},
        {"7 floats of 3 components", makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6, 7}}}), false},
        {"floats without components", makeVertices({{COLOR0, 0, {1}}}), false},
        {"floats with negative components", makeVertices({{COLOR0, -1, {1}}}), false},
        {"attributes of different vertex counts",
         makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {TEXCOORD0, 2, {0, 0}}}), false},
        {"empty attribute beside filled ones", makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {0, 0, 1}}}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.v.isValid(), c.valid) << c.what;
}

// The record is a u32 vertex count, a u32 vertex size, then the interleaved floats little-endian.
// With no vertices both fields are 0, even where getVertexSize would give 7. When the lowest
// attribute has no components, the count 1 and size 3 come from NORMAL0.
TEST(VerticesTest, VertexDataRecords)
{
    const struct {
        const char* what;
        Vertices v;
        Bytes expected;
    } cases[] = {
        {"positions and texture coordinates",
         makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {TEXCOORD0, 2, {0.5f, 0.25f, -1, 0}}}),
         Expect()
             .u32(2)
             .u32(5)
             .raw({0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}) // 1 2 3
             .raw({0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E})                         // 0.5 0.25
             .raw({0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0xA0, 0x40, 0x00, 0x00, 0xC0, 0x40}) // 4 5 6
             .raw({0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00})},                       // -1 0
        {"empty container", Vertices(), Expect().repeat(0, 8)},
        {"empty attributes", makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {}}}), Expect().repeat(0, 8)},
        {"lowest attribute without components",
         makeVertices({{POSITION0, 0, {}}, {NORMAL0, 3, {0, 0, 1}}}),
         Expect().u32(1).u32(3).raw({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(writeVertices(c.v), c.expected) << c.what;
}

TEST(VerticesTest, InvalidDataWritesNothing)
{
    const Vertices cases[] = {
        makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6, 7}}}),
        makeVertices({{POSITION0, 3, {1, 2, 3, 4, 5, 6}}, {NORMAL0, 3, {0, 0, 1}}}),
        makeVertices({{POSITION0, 4, {}}, {NORMAL0, 3, {0, 0, 1}}}),
    };
    // write checks validity before putting out any byte, so a refused record leaves the file
    // buffer empty.
    for (const Vertices& v : cases) {
        MemBinaryFileW file;
        EXPECT_EQ(thrownMessage<zu::ExtException>([&] { v.write(file); }), "Vertex data is invalid.");
        EXPECT_TRUE(file.getBuffer().empty());
    }
}

namespace {

// Builds an index list of the given primitive type from a plain list.
Indices makeIndices(uint32_t type, std::vector<uint32_t> list)
{
    Indices i;
    i.primitiveType = type;
    i.indices.assign(list.begin(), list.end());
    return i;
}

} // namespace

// A new list has primitive type 5, the type this test treats as a triangle list.
TEST(IndicesTest, NewListIsAnEmptyTriangleList)
{
    const Indices i;
    EXPECT_EQ(i.primitiveType, 5u);
    EXPECT_TRUE(i.indices.empty());
    EXPECT_EQ(i.getNumPrimitives(), 0u);
}

// The record is a width code byte, a u32 count, a u32 primitive type, then the indices
// little-endian. The width code is 0 for bytes, 1 for u16 and 2 for u32, chosen by the largest
// index. For example, 256 needs code 1, and 300 = 0x012C is written as 2C 01. An empty list writes
// code 0 and no index bytes.
TEST(IndicesTest, RecordsAtTheWidthBoundaries)
{
    const struct {
        const char* what;
        Indices list;
        Bytes expected;
    } cases[] = {
        {"0 1 2", makeIndices(5, {0, 1, 2}), Expect().raw({0x00, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x00, 0x01, 0x02})},
        {"largest 255", makeIndices(5, {255, 0, 7}), Expect().raw({0x00, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0xFF, 0x00, 0x07})},
        {"largest 256", makeIndices(5, {0, 256, 2}),
         Expect().raw({0x01, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00})},
        {"300", makeIndices(5, {0, 1, 300}),
         Expect().raw({0x01, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x2C, 0x01})},
        {"largest 65535", makeIndices(1, {65535, 1}),
         Expect().raw({0x01, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x00})},
        {"largest 65536", makeIndices(1, {65536, 1}),
         Expect().raw({0x02, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00})},
        {"70000", makeIndices(5, {0, 1, 70000}),
         Expect().raw({0x02, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x70, 0x11, 0x01, 0x00})},
        {"largest u32", makeIndices(0, {0xFFFFFFFFu}),
         Expect().raw({0x02, 0x01, 0, 0, 0, 0x00, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"empty", makeIndices(5, {}), Expect().raw({0x00, 0, 0, 0, 0, 0x05, 0, 0, 0})},
        {"empty strip", makeIndices(6, {}), Expect().raw({0x00, 0, 0, 0, 0, 0x06, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeIndices(c.list), c.expected) << c.what;

        // The record reads back as the list it was written from.
        Indices back = makeIndices(9, {1, 2, 3, 4, 5, 6, 7, 8});
        ByteReader reader(c.expected);
        back.read(reader);
        EXPECT_EQ(back.primitiveType, c.list.primitiveType) << c.what;
        EXPECT_EQ(asStd(back.indices), asStd(c.list.indices)) << c.what;
        EXPECT_EQ(reader.remaining(), 0u) << c.what;
    }
}

TEST(IndicesTest, EmptyListReadsBackEmptyWithAnyWidthCode)
{
    // With a count of 0 no index is read, so even code 3 or 200 goes through and only the
    // primitive type is taken.
    for (uint8_t code : {0, 1, 2, 3, 200}) {
        Indices back = makeIndices(5, {1, 2, 3});
        ByteReader reader(Expect().u8(code).u32(0).u32(1));
        EXPECT_NO_THROW(back.read(reader)) << int(code);
        EXPECT_TRUE(back.indices.empty()) << int(code);
        EXPECT_EQ(back.primitiveType, 1u) << int(code);
    }
}

TEST(IndicesTest, UnknownWidthCodeIsRefused)
{
    Indices back;
    // Code 3 with one index to read is refused.
    ByteReader reader(Expect().u8(3).u32(1).u32(5).u32(7));
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { back.read(reader); }), "Invalid index width.");
}

TEST(IndicesTest, ShortStreamLeavesZeros)
{
    Indices back = makeIndices(5, {9, 9, 9});
    // The record declares three u16 indices but holds one. The test expects the missing two as 0
    // and none of the old 9s left.
    ByteReader reader(Expect().u8(1).u32(3).u32(5).u16(7));
    back.read(reader);
    EXPECT_EQ(asStd(back.indices), (std::vector<uint32_t>{7, 0, 0}));
}

// From the table: type 0 gives n, 1 gives n/2, 2 gives n-1, 5 gives n/3, and 6 and 7 give n-2,
// never below 0. Types 3, 4, 8 and any unknown type give 0. For example, 7 indices of type 5 give
// 2 triangles.
TEST(IndicesTest, PrimitiveCounts)
{
    const struct {
        uint32_t type;
        size_t n;
        uint32_t primitives;
    } cases[] = {
        {0, 5, 5}, {0, 0, 0}, {1, 5, 2}, {1, 1, 0}, {2, 5, 4}, {2, 1, 0}, {2, 0, 0},
        {3, 5, 0}, {4, 5, 0}, {5, 7, 2}, {5, 2, 0}, {6, 5, 3}, {6, 2, 0}, {6, 1, 0},
        {6, 0, 0}, {7, 5, 3}, {7, 1, 0}, {8, 5, 0}, {0xFFFFFFFFu, 5, 0},
    };
    for (const auto& c : cases) {
        Indices i;
        i.primitiveType = c.type;
        i.indices.assign(c.n, 0);
        EXPECT_EQ(i.getNumPrimitives(), c.primitives) << "type " << c.type << ", " << c.n << " indices";
    }
}

// getUsedVertices gives the distinct indices sorted. renumber maps each index to its place in that
// list, so 4 becomes 0, 7 becomes 1 and 9 becomes 2. An empty list stays empty.
TEST(IndicesTest, UsedVerticesAndRenumbering)
{
    Indices i = makeIndices(5, {4, 9, 4, 7});
    EXPECT_EQ(asStd(i.getUsedVertices()), (std::vector<uint32_t>{4, 7, 9}));
    i.renumber();
    EXPECT_EQ(asStd(i.indices), (std::vector<uint32_t>{0, 2, 0, 1}));

    Indices empty;
    EXPECT_TRUE(empty.getUsedVertices().empty());
    empty.renumber();
    EXPECT_TRUE(empty.indices.empty());
}
