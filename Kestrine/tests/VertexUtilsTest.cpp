/*
 * Exercises the vertex utilities over small Vertices and Indices built with the rendertest
 * helpers. The tests cover turning a position's fourth float into a bone index, building a normal
 * matrix, and transforming and bounding rigid vertices or those of one bone. They also cover
 * finding and dropping degenerate triangles, and removing or remapping texture coordinate
 * attributes while a VertexFormat is kept in step. Further tests copy, compact and prune vertices
 * through an index list. Most tests run a table of cases, and refusals are checked by the thrown
 * message and by the input left as it was.
 */
#include "MatrixUtils.h"
#include "RenderTestSupport.h"
#include "utils/VertexUtils.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

using namespace model;
using rendertest::data;
using rendertest::list;
using rendertest::makeIndices;
using rendertest::makeVertices;
using rendertest::thrownMessage;
using rendertest::translationMatrix;

// The cases follow one rule: add 0.5, truncate toward zero to a wide integer and keep its low 32
// bits, so 1.49 gives 1 and 1.5 gives 2. NaN, the infinities and values too large for that
// integer, such as ±1e30, give 0xFFFFFFFF.
TEST(VertexUtilsTest, BoneIndexOfAFourthFloat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        uint32_t index;
    } cases[] = {
        {0.0f, 0},          {1.49f, 1},         {1.5f, 2},           {2.0f, 2},
        {2.49f, 2},         {2.5f, 3},          {-0.4f, 0},          {-0.7f, 0}, // -0.2 truncates to 0
        {-1.5f, 0xFFFFFFFFu}, {-3.0f, 0xFFFFFFFEu}, // -2.5 truncates to -2
        {5e9f, 705032704u},  // 5000000000 keeps its low 32 bits
        {nan, 0xFFFFFFFFu},  {inf, 0xFFFFFFFFu},  {-inf, 0xFFFFFFFFu}, {1e30f, 0xFFFFFFFFu},
        {-1e30f, 0xFFFFFFFFu}, {9.2233715e18f, 0}, // the largest float below 2^63: low 32 bits all 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(toBoneIndex(c.value), c.index) << c.value;
}

TEST(VertexUtilsTest, NormalMatrix)
{
    // A zero scale on one axis cannot be inverted: identity, false.
    osg::Matrixd flat = identityMatrix();
    flat(1, 1) = 0.0;
    osg::Matrixd out = translationMatrix(7, 7, 7);
    out(0, 0) = 3.0;
    // On failure, all of out is overwritten with identity, including the translation row and the
    // 3.0 set above.
    EXPECT_FALSE(calcNormalMatrix(flat, out));
    EXPECT_TRUE(isIdentityMatrix(out, 0.0));

    // Scales vanish in the orthonormalisation; the translation is ignored.
    osg::Matrixd scaled = translationMatrix(1, 2, 3);
    scaled(0, 0) = 2.0;
    scaled(2, 2) = 5.0;
    out = identityMatrix();
    // The scales of 2 on x and 5 on z drop out, which leaves identity.
    EXPECT_TRUE(calcNormalMatrix(scaled, out));
    EXPECT_TRUE(isIdentityMatrix(out, 1e-12));

    // A rotation is its own normal matrix; out's fourth row and column stay.
    osg::Matrixd rotation = identityMatrix();
    rotation(0, 0) = 0.0;
    rotation(0, 1) = 1.0;
    rotation(1, 0) = -1.0;
    rotation(1, 1) = 0.0;
    out = translationMatrix(4, 5, 6);
    // Out starts with the translation (4, 5, 6). Only its upper 3x3 is written, so the checks
    // below find the fourth row unchanged.
    EXPECT_TRUE(calcNormalMatrix(rotation, out));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out(r, c), rotation(r, c), 1e-12) << r << c;
    EXPECT_EQ(out(3, 0), 4.0);
    EXPECT_EQ(out(3, 2), 6.0);

    // A shear: the upper 3x3 of out is the inverse transpose of the
    // orthonormalised 3x3 (columns (1,0,0), (1,1,0)/sqrt2, (0,0,1)).
    osg::Matrixd shear = identityMatrix();
    shear(0, 1) = 1.0;
    out = identityMatrix();
    EXPECT_TRUE(calcNormalMatrix(shear, out));
    const double s = std::sqrt(2.0);
    const double expected[3][3] = {{1, 0, 0}, {-1, s, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out(r, c), expected[r][c], 1e-12) << r << c;
}

TEST(VertexUtilsTest, TransformRigidVertices)
{
    Vertices v = makeVertices({{POSITION0, 3, {1, 2, 3, -1, 0, 0.5f}},
                               {NORMAL0, 3, {0, 0, 2, 1, 0, 0}},
                               {TANGENT0, 4, {1, 0, 0, -1, 0, 1, 0, 1}},
                               {TEXCOORD0, 2, {0.5f, 0.5f, 1, 1}},
                               {POSITION1, 3, {0, 0, 0, 1, 1, 1}}});
    // Rotation of 90 degrees about z (x -> y), then a translation.
    osg::Matrixd m = translationMatrix(10, 20, 30);
    m(0, 0) = 0.0;
    m(0, 1) = 1.0;
    m(1, 0) = -1.0;
    m(1, 1) = 0.0;
    // With the row-vector layout, where translationMatrix keeps the translation in row 3, m(0,1) =
    // 1 sends x to y and m(1,0) = -1 sends y to -x. So (1, 2, 3) becomes (-2, 1, 3), and then (8,
    // 21, 33) after adding (10, 20, 30).
    transformVertices(v, m, 0xFFFFFFFFu); // the bone index does not matter for 3 components

    EXPECT_EQ(data(v, POSITION0), (std::vector<float>{8, 21, 33, 10, 19, 30.5f}));
    // POSITION1 gets the same full transform: (1, 1, 1) becomes (-1, 1, 1) plus the translation,
    // which is (9, 21, 31).
    EXPECT_EQ(data(v, POSITION1), (std::vector<float>{10, 20, 30, 9, 21, 31}));
    // Directions are turned and renormalised, a tangent's sign stays.
    EXPECT_EQ(data(v, NORMAL0), (std::vector<float>{0, 0, 1, 0, 1, 0}));
    // The tangent (1, 0, 0, -1) turns to (0, 1, 0) and keeps -1 as its fourth float. Texture
    // coordinates are not touched.
    EXPECT_EQ(data(v, TANGENT0), (std::vector<float>{0, 1, 0, -1, -1, 0, 0, 1}));
    EXPECT_EQ(data(v, TEXCOORD0), (std::vector<float>{0.5f, 0.5f, 1, 1}));
}

TEST(VertexUtilsTest, TransformSkinnedVerticesOfOneBone)
{
    // Fourth floats: only 2.0, 1.5 and 2.49 name bone 2.
    const std::vector<float> bones{2.0f, 1.5f, 2.49f, 1.49f, 2.5f, 3.0f};
    std::vector<float> positions, normals;
    for (float b : bones) {
        positions.insert(positions.end(), {1, 1, 1, b});
        normals.insert(normals.end(), {1, 0, 0});
    }
    Vertices v = makeVertices({{POSITION0, 4, positions}, {NORMAL0, 3, normals}});
    osg::Matrixd m = translationMatrix(5, 0, 0);
    m(0, 0) = 0.0; // x goes to y: a rotation about z
    m(0, 1) = 1.0;
    m(1, 0) = -1.0;
    m(1, 1) = 0.0;
    // Only vertices whose fourth float rounds to bone 2 move: 2.0, 1.5 and 2.49 do, while 1.49
    // rounds to 1, and 2.5 and 3.0 round to 3. A moved (1, 1, 1) becomes (-1, 1, 1) + (5, 0, 0) =
    // (4, 1, 1), its normal (1, 0, 0) turns to (0, 1, 0), and the fourth float is kept.
    transformVertices(v, m, 2);

    const std::vector<float> p = data(v, POSITION0), n = data(v, NORMAL0);
    for (size_t i = 0; i < bones.size(); ++i) {
        const bool moved = i < 3;
        const std::vector<float> pi(p.begin() + 4 * i, p.begin() + 4 * i + 4);
        const std::vector<float> ni(n.begin() + 3 * i, n.begin() + 3 * i + 3);
        const std::vector<float> pe = moved ? std::vector<float>{4, 1, 1, bones[i]} : std::vector<float>{1, 1, 1, bones[i]};
        const std::vector<float> ne = moved ? std::vector<float>{0, 1, 0} : std::vector<float>{1, 0, 0};
        EXPECT_EQ(pi, pe) << i;
        EXPECT_EQ(ni, ne) << i;
    }
}

TEST(VertexUtilsTest, TransformWithoutUsablePositionsChangesNothing)
{
    const std::vector<float> normals{1, 0, 0};
    // Positions of 2 or 5 components, like a missing POSITION0 below, leave every attribute as it
    // was, normals included.
    for (int32_t components : {2, 5}) {
        Vertices v = makeVertices({{POSITION0, components, std::vector<float>(size_t(components), 1.0f)},
                                   {NORMAL0, 3, normals}});
        transformVertices(v, translationMatrix(1, 1, 1), 0);
        EXPECT_EQ(data(v, POSITION0), std::vector<float>(size_t(components), 1.0f)) << components;
        EXPECT_EQ(data(v, NORMAL0), normals) << components;
    }
    Vertices noPositions = makeVertices({{NORMAL0, 3, normals}});
    transformVertices(noPositions, translationMatrix(1, 1, 1), 0);
    EXPECT_EQ(data(noPositions, NORMAL0), normals);
}

TEST(VertexUtilsTest, Bounds)
{
    const BoundingBox empty;
    const struct {
        const char* what;
        Vertices v;
        int32_t bone;
        BoundingBox box;
    } cases[] = {
        {"no positions", makeVertices({{NORMAL0, 3, {1, 0, 0}}}), 0, empty},
        {"rigid", makeVertices({{POSITION0, 3, {1, -2, 3, -1, 0, 5}}}), 7,
         {osg::Vec3f(-1, -2, 3), osg::Vec3f(1, 0, 5)}},
        {"bone 1 only", makeVertices({{POSITION0, 4, {1, 1, 1, 1, 9, 9, 9, 0, -1, 2, 0, 1.2f}}}), 1,
         {osg::Vec3f(-1, 1, 0), osg::Vec3f(1, 2, 1)}},
        {"no vertex of the bone", makeVertices({{POSITION0, 4, {1, 1, 1, 0}}}), 3, empty},
        // -2 + 0.5 truncates to -1; -1 + 0.5 truncates to 0.
        {"bone -1", makeVertices({{POSITION0, 4, {1, 1, 1, -2, 3, 3, 3, -1}}}), -1,
         {osg::Vec3f(1, 1, 1), osg::Vec3f(1, 1, 1)}},
        {"fourth float -1 is bone 0", makeVertices({{POSITION0, 4, {1, 1, 1, -2, 3, 3, 3, -1}}}), 0,
         {osg::Vec3f(3, 3, 3), osg::Vec3f(3, 3, 3)}},
        {"two components", makeVertices({{POSITION0, 2, {1, 1}}}), 0, empty},
    };
    for (const auto& c : cases) {
        // Rigid positions ignore the bone, here 7. With four components only the vertices of the
        // bone count: fourth floats 1 and 1.2 round to 1, so (1, 1, 1) and (-1, 2, 0) give min
        // (-1, 1, 0) and max (1, 2, 1), and the vertex on bone 0 is skipped. Without any matching
        // vertex the box stays the empty default.
        const BoundingBox box = calcVerticesBounds(c.v, c.bone);
        EXPECT_EQ(box.min, c.box.min) << c.what;
        EXPECT_EQ(box.max, c.box.max) << c.what;
    }
    // The empty default has min at FLT_MAX and max at -FLT_MAX, so it is not valid.
    EXPECT_EQ(empty.min, osg::Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(empty.max, osg::Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_FALSE(empty.isValid());
}

TEST(VertexUtilsTest, DegenerateTriangles)
{
    const float t = DEGENERATE_TRIANGLE_TOLERANCE;
    const struct {
        const char* what;
        std::vector<float> positions; // three vertices of 3 floats
        bool degenerate;
    } cases[] = {
        {"agree only in z", {0, 0, 0, 1, 0, 0, 0, 1, 0}, false},
        {"line parallel to x", {0, 1, 2, 5, 1, 2, -3, 1, 2}, true},
        {"y and z at the tolerance", {0, 0, 0, 1, 0.0001f, 0, 2, 0, 0.0001f}, true},
        {"y beyond the tolerance", {0, 0, 0, 1, 0.00011f, 0, 2, 0, 0.0001f}, false},
        {"measured from the first vertex", {0, 0, 0, 1, 0.0001f, 0, 2, -0.0001f, 0}, true},
        {"second and third differ by twice the tolerance", {0, 0, 0, 1, 0.0001f, 0.0001f, 2, -0.0001f, -0.0001f},
         true},
        // 1.0001f - 1.0f is 1.00017e-4 in f32: beyond the f32 tolerance.
        {"f32 rounding above 1", {0, 1, 1, 1, 1.0001f, 1, 2, 1, 1.0001f}, false},
        {"all three axes", {3, 3, 3, 3, 3, 3.00005f, 3, 3, 3}, true},
        {"NaN agrees with nothing", {0, NAN, 0, 1, NAN, 0, 2, NAN, 0}, false},
    };
    // In the cases that hold, the three vertices agree within the tolerance on y and z, or on all
    // three axes, each measured from the first vertex. Agreement on z alone is not enough. In the
    // twice-the-tolerance case the second and third vertices differ from each other by twice what
    // each differs from the first, and the triangle still counts as degenerate.
    for (const auto& c : cases) {
        const Vertices v = makeVertices({{POSITION0, 3, c.positions}});
        EXPECT_EQ(isDegenerateTriangle(0, 1, 2, v, t), c.degenerate) << c.what;
    }

    // Equal numbers are degenerate without looking at positions, even without
    // any vertex data.
    const Vertices none;
    EXPECT_TRUE(isDegenerateTriangle(4, 7, 4, none, t));
    EXPECT_TRUE(isDegenerateTriangle(4, 4, 7, none, t));
    EXPECT_TRUE(isDegenerateTriangle(7, 4, 4, none, t));
    EXPECT_FALSE(isDegenerateTriangle(4, 7, 5, none, t));

    // Positions are read with the attribute's stride.
    const Vertices skinned = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 9, 2, 0, 0, 7}}});
    // With stride 4 the positions are (0,0,0), (1,0,0) and (2,0,0), a line along x. The fourth
    // floats 9 and 7 are not read as coordinates.
    EXPECT_TRUE(isDegenerateTriangle(0, 1, 2, skinned, t));

    // A vertex that POSITION0 does not hold is refused.
    const Vertices one = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 1, 1}}});
    // Only vertices 0 and 1 exist, so index 2 throws.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { isDegenerateTriangle(0, 1, 2, one, t); }),
              "invalid vector subscript");
}

TEST(VertexUtilsTest, RemoveDegenerateTriangles)
{
    // There are four vertices: (0,0,0), (1,0,0), (0,1,0) and (0,2,0). Vertices 0, 2 and 3 all lie
    // on the y axis, so that triangle is degenerate by position.
    const Vertices v = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2, 0}}});
    const struct {
        const char* what;
        Indices before;
        uint32_t removed;
        std::vector<uint32_t> after;
    } cases[] = {
        {"two of three", makeIndices({0, 0, 1, 2, 2, 1, 0, 1, 2}), 2, {0, 1, 2}},
        {"consecutive", makeIndices({1, 1, 1, 0, 0, 2, 0, 1, 2, 0, 1, 2}), 2, {0, 1, 2, 0, 1, 2}},
        {"by position", makeIndices({0, 2, 3, 0, 1, 2}), 1, {0, 1, 2}},
        {"all", makeIndices({0, 0, 0}), 1, {}},
        {"trailing indices stay", makeIndices({0, 0, 1, 0, 1, 2, 3, 3}), 1, {0, 1, 2, 3, 3}},
        {"not a triangle list", makeIndices({0, 0, 1, 1}, 1), 0, {0, 0, 1, 1}},
        {"strip", makeIndices({0, 0, 1, 2}, 6), 0, {0, 0, 1, 2}},
        {"empty", makeIndices({}), 0, {}},
    };
    // removeDegenerateTriangles returns how many triangles it dropped and keeps the rest in order.
    // Indices past the last full triangle stay. With another primitive type, or with no indices,
    // nothing changes.
    for (const auto& c : cases) {
        Indices indices = c.before;
        EXPECT_EQ(removeDegenerateTriangles(indices, v), c.removed) << c.what;
        EXPECT_EQ(list(indices), c.after) << c.what;
    }

    // An index beyond the vertices is refused before anything changes.
    Indices bad = makeIndices({0, 0, 1, 0, 1, 4});
    // Index 4 names no vertex. The list is left whole even though its first triangle, 0, 0, 1, is
    // degenerate.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { removeDegenerateTriangles(bad, v); }),
              "invalid vector subscript");
    EXPECT_EQ(list(bad), (std::vector<uint32_t>{0, 0, 1, 0, 1, 4}));
}

TEST(VertexUtilsTest, RemoveUnusedTexCoords)
{
    Vertices v = makeVertices({{POSITION0, 3, {0, 0, 0}}, {TEXCOORD0, 2, {0, 0}}, {TEXCOORD1, 2, {1, 1}}});
    VertexFormat f;
    v.getVertexFormat(f);
    TextureCoordinatesChannels c;
    c[4] = 1;
    // Only role 4 uses a set, set 1. So TEXCOORD0 leaves both the vertices and the format, while
    // TEXCOORD1 keeps its data and its 2 components.
    EXPECT_FALSE(removeUnusedTexCoords(v, f, c));
    EXPECT_EQ(v.findAttribute(TEXCOORD0), nullptr);
    EXPECT_EQ(data(v, TEXCOORD1), (std::vector<float>{1, 1}));
    EXPECT_EQ(f[TEXCOORD0], 0);
    EXPECT_EQ(f[TEXCOORD1], 2);

    // The format lists a set that the vertices do not have: the format loses
    // it, the sizes agree again.
    Vertices w = makeVertices({{POSITION0, 3, {0, 0, 0}}});
    VertexFormat g;
    g[POSITION0] = 3;
    g[TEXCOORD15] = 2;
    EXPECT_FALSE(removeUnusedTexCoords(w, g, TextureCoordinatesChannels()));
    EXPECT_EQ(g[TEXCOORD15], 0);

    // A format that disagrees with the vertices after the removal.
    Vertices x = makeVertices({{POSITION0, 3, {0, 0, 0}}, {TEXCOORD0, 2, {0, 0}}});
    VertexFormat h;
    h[POSITION0] = 4;
    h[TEXCOORD0] = 2;
    // The format claims 4 position components against 3 in the vertices, so the size check after
    // the removal throws.
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { removeUnusedTexCoords(x, h, TextureCoordinatesChannels()); }),
              "Wrong vertex size.");
    EXPECT_EQ(x.findAttribute(TEXCOORD0), nullptr); // already removed when thrown
}

TEST(VertexUtilsTest, RemapVertexAttributes)
{
    const struct {
        const char* what;
        AttributeMap map;
        // TEXCOORD0, TEXCOORD1, TEXCOORD2 afterwards (empty: absent)
        std::vector<float> t0, t1, t2;
    } cases[] = {
        {"swap", {{4, 5}, {5, 4}}, {1, 1}, {0, 0}, {2, 2}},
        {"rotate", {{4, 5}, {5, 6}, {6, 4}}, {2, 2}, {0, 0}, {1, 1}},
        {"chain", {{4, 5}, {5, 6}}, {}, {0, 0}, {1, 1}},
        {"onto an attribute that stays put", {{4, 6}}, {}, {1, 1}, {0, 0}},
        {"identity", {{4, 4}, {5, 5}}, {0, 0}, {1, 1}, {2, 2}},
        {"empty map", {}, {0, 0}, {1, 1}, {2, 2}},
    };
    for (const auto& c : cases) {
        Vertices v = makeVertices(
            {{POSITION0, 3, {9, 9, 9}}, {TEXCOORD0, 2, {0, 0}}, {TEXCOORD1, 2, {1, 1}}, {TEXCOORD2, 2, {2, 2}}});
        VertexFormat f;
        v.getVertexFormat(f);
        bool threw = false;
        try {
            // Each map entry moves the attribute of its first id to its second, with TEXCOORD0 as
            // id 4. In the chain, 4 → 5 and 5 → 6 leave TEXCOORD0 empty and drop the old TEXCOORD2
            // data. The entry 4 → 6 replaces TEXCOORD2 while TEXCOORD1 stays. Catching here turns
            // an exception into a failed check for this case rather than ending the test.
            remapVertexAttributes(c.map, v, f);
        } catch (const zu::ExtException& e) {
            threw = true;
            EXPECT_STREQ(e.what(), "Wrong vertex size.") << c.what;
        }
        // A move onto a present attribute drops the old one: no size check
        // fails, since the format follows the same rule.
        EXPECT_FALSE(threw) << c.what;
        const std::vector<float>* expected[] = {&c.t0, &c.t1, &c.t2};
        for (int k = 0; k < 3; ++k) {
            const VertexSemantic id = VertexSemantic(TEXCOORD0 + k);
            if (expected[k]->empty()) {
                EXPECT_EQ(v.findAttribute(id), nullptr) << c.what << k;
                EXPECT_EQ(f[id], 0) << c.what << k;
            } else {
                EXPECT_EQ(data(v, id), *expected[k]) << c.what << k;
                EXPECT_EQ(f[id], 2) << c.what << k;
            }
        }
        EXPECT_EQ(data(v, POSITION0), (std::vector<float>{9, 9, 9})) << c.what;
        // A format rebuilt from the remapped vertices must equal f, which shows that the vertices
        // and the format moved together.
        VertexFormat check;
        v.getVertexFormat(check);
        EXPECT_TRUE(check == f) << c.what;
    }
}

TEST(VertexUtilsTest, RemapRefusals)
{
    Vertices v = makeVertices({{POSITION0, 3, {9, 9, 9}}, {TEXCOORD0, 2, {0, 0}}});
    VertexFormat f;
    v.getVertexFormat(f);

    // An id beyond the format: nothing changes.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { remapVertexAttributes({{4, 27}}, v, f); }),
              "zu::array: index out of range");
    EXPECT_EQ(data(v, TEXCOORD0), (std::vector<float>{0, 0}));
    EXPECT_EQ(f[TEXCOORD0], 2);

    // The format names a source that the vertices lack: the format moves it,
    // the vertices cannot, and the sizes disagree afterwards.
    f[TEXCOORD3] = 2;
    // TEXCOORD3 (id 7) moves to TEXCOORD1 (id 5) in f only. The call throws after f has already
    // changed.
    EXPECT_EQ(thrownMessage<zu::ExtException>([&] { remapVertexAttributes({{7, 5}}, v, f); }),
              "Wrong vertex size.");
    EXPECT_EQ(f[TEXCOORD3], 0);
    EXPECT_EQ(f[TEXCOORD1], 2);
    EXPECT_EQ(v.findAttribute(TEXCOORD1), nullptr);
}

TEST(VertexUtilsTest, ReplaceBoneIndex)
{
    Vertices v = makeVertices({{POSITION0, 4, {0, 0, 0, 1, 0, 0, 0, 1.4f, 0, 0, 0, 2, 0, 0, 0, 0.6f}}});
    // The fourth floats 1, 1.4, 2 and 0.6 round to bones 1, 1, 2 and 1. So three of them become 3,
    // and the 2 stays.
    replaceBoneIndex(v, 1, 3);
    EXPECT_EQ(data(v, POSITION0), (std::vector<float>{0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 3}));
    // The index 0xFFFFFFFF lands as -1.0f in vertex 2's fourth float.
    replaceBoneIndex(v, 2, 0xFFFFFFFFu); // the new index as a signed value
    EXPECT_EQ(data(v, POSITION0)[11], -1.0f);

    // From a first vertex on: the vertices before it keep their bone.
    Vertices tail = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}}});
    // The replacement starts at vertex 2. Vertex 2 holds bone 1 and vertex 3 holds bone 0, so only
    // vertex 3 becomes 7, while vertices 0 and 1 keep bone 0.
    replaceBoneIndex(tail, 0, 7, 2);
    EXPECT_EQ(data(tail, POSITION0), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7}));
    replaceBoneIndex(tail, 0, 7, 4); // past the last vertex: nothing
    EXPECT_EQ(data(tail, POSITION0)[3], 0.0f);

    Vertices rigid = makeVertices({{POSITION0, 3, {0, 0, 1}}});
    // Three-component positions carry no bone and are left alone, as are vertices without
    // POSITION0.
    replaceBoneIndex(rigid, 1, 5);
    EXPECT_EQ(data(rigid, POSITION0), (std::vector<float>{0, 0, 1}));

    Vertices none = makeVertices({{NORMAL0, 3, {0, 0, 1}}});
    replaceBoneIndex(none, 0, 5);
    EXPECT_EQ(none.findAttribute(POSITION0), nullptr);
}

TEST(VertexUtilsTest, CopyVertices)
{
    const Vertices source =
        makeVertices({{POSITION0, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}}, {COLOR0, 0, {}}, {TEXCOORD0, 2, {0, 1, 2, 3, 4, 5}}});
    Vertices target = makeVertices({{NORMAL0, 3, {7, 7, 7}}});
    const std::vector<uint32_t> order{2, 0, 2};
    // The target's own attributes are replaced by the source's three, COLOR0 with 0 components
    // included. Vertices are copied in list order, so 2, 0, 2 repeats vertex 2.
    copyVertices(source, target, order);
    EXPECT_EQ(target.getAttributes().size(), 3u);
    EXPECT_EQ(data(target, POSITION0), (std::vector<float>{2, 2, 2, 0, 0, 0, 2, 2, 2}));
    EXPECT_EQ(data(target, TEXCOORD0), (std::vector<float>{4, 5, 0, 1, 4, 5}));
    EXPECT_EQ(target.getAttribute(COLOR0).components, 0);

    // An empty list gives the source's attributes without vertices.
    copyVertices(source, target, {});
    EXPECT_EQ(target.getAttributes().size(), 3u);
    EXPECT_EQ(target.getVertexCount(), 0u);

    const std::vector<uint32_t> beyond{1, 3};
    // Index 3 names none of the three vertices.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { copyVertices(source, target, beyond); }),
              "invalid vector subscript");
}

TEST(VertexUtilsTest, CompactVertices)
{
    std::vector<float> positions;
    for (int i = 0; i < 10; ++i)
        positions.insert(positions.end(), {float(i), 0, 0});
    const Vertices v = makeVertices({{POSITION0, 3, positions}});

    const struct {
        const char* what;
        std::vector<uint32_t> before, after;
        std::vector<float> xs;
    } cases[] = {
        {"4 9 4 7", {4, 9, 4, 7}, {0, 2, 0, 1}, {4, 7, 9}},
        {"all in order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"reversed pair", {9, 0}, {1, 0}, {0, 9}},
        {"empty", {}, {}, {}},
    };
    for (const auto& c : cases) {
        Indices indices = makeIndices(c.before);
        // compactVertices keeps the used vertices in order of their old numbers, not of first use,
        // and renumbers the indices. With 4, 9, 4, 7 it keeps 4, 7 and 9 as 0, 1 and 2, so the
        // list becomes 0, 2, 0, 1.
        const Vertices result = compactVertices(indices, v);
        EXPECT_EQ(list(indices), c.after) << c.what;
        std::vector<float> xs;
        const std::vector<float> p = data(result, POSITION0);
        for (size_t i = 0; i < p.size(); i += 3)
            xs.push_back(p[i]);
        EXPECT_EQ(xs, c.xs) << c.what;
    }

    // A list that names a vertex beyond the data keeps its numbers.
    Indices bad = makeIndices({1, 10});
    // Index 10 is past the last vertex, which is 9.
    EXPECT_THROW(compactVertices(bad, v), std::out_of_range);
    EXPECT_EQ(list(bad), (std::vector<uint32_t>{1, 10}));
}

TEST(VertexUtilsTest, RemoveUnusedVertices)
{
    // Five vertices with x = their number, and a second attribute.
    const Vertices five = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}},
                                        {TEXCOORD0, 2, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14}}});
    const struct {
        const char* what;
        std::vector<uint32_t> before;
        int32_t removed;
        std::vector<uint32_t> after;
        std::vector<float> xs;
    } cases[] = {
        {"all used", {0, 1, 2, 2, 3, 4}, 0, {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"1 and 3 used", {3, 1, 3}, 3, {1, 0, 1}, {1, 3}},
        {"gaps before and between", {4, 2, 4}, 3, {1, 0, 1}, {2, 4}},
        {"last unused", {0, 1, 2, 3}, 1, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"no indices", {}, 5, {}, {}},
    };
    for (const auto& c : cases) {
        Vertices v = five;
        Indices indices = makeIndices(c.before);
        // removeUnusedVertices returns how many vertices it dropped, which is 5 minus the number
        // used, and renumbers the indices in old order. With 3, 1, 3 the survivors 1 and 3 become
        // 0 and 1, so 3 are removed. With no indices all five go, and every attribute shrinks the
        // same way.
        EXPECT_EQ(removeUnusedVertices(v, indices), c.removed) << c.what;
        EXPECT_EQ(list(indices), c.after) << c.what;
        std::vector<float> xs, ts;
        const std::vector<float> p = data(v, POSITION0), t = data(v, TEXCOORD0);
        for (size_t i = 0; i < p.size(); i += 3)
            xs.push_back(p[i]);
        for (size_t i = 0; i < t.size(); i += 2)
            ts.push_back(t[i]);
        EXPECT_EQ(xs, c.xs) << c.what;
        EXPECT_EQ(ts, c.xs) << c.what; // the attributes stay in step
        EXPECT_EQ(v.getVertexCount(), c.xs.size()) << c.what;
    }

    // No vertices: nothing changes, the indices are not read.
    Vertices empty = makeVertices({{POSITION0, 3, {}}});
    Indices any = makeIndices({5, 6, 7});
    EXPECT_EQ(removeUnusedVertices(empty, any), 0);
    EXPECT_EQ(list(any), (std::vector<uint32_t>{5, 6, 7}));

    // An index that names no vertex: refused before anything changes.
    Vertices v = five;
    Indices bad = makeIndices({0, 5});
    // Index 5 is past the five vertices. After the throw, both the vertex count and the list are
    // checked as unchanged.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { removeUnusedVertices(v, bad); }),
              "invalid vector<bool> subscript");
    EXPECT_EQ(v.getVertexCount(), 5u);
    EXPECT_EQ(list(bad), (std::vector<uint32_t>{0, 5}));
}
