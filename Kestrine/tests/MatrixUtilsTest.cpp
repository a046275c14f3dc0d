/*
 * Checks the model namespace's matrix, quaternion and tangent-basis helpers with Google Test,
 * mostly through tables of cases run in loops. Matrices are built from 16 row-major values or
 * filled with one marker value, so a test can see which elements a helper writes and which it
 * leaves alone; a tolerance of zero means an exact comparison. The tangent tests go through the
 * Mesh helper, which presets both outputs to 5 before passing its arrays to calcTangentBasis, so a
 * refused call can be told apart from one that wrote results.
 */
#include "MatrixUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using osg::Matrixd;
using osg::Quat;
using osg::Vec3f;

// Copies the values in order into the array that Matrixd reads row by row, so value 4r + c lands
// at m(r, c) and the fourth group of four is row 3, where the products test puts its translation.
// Callers pass exactly 16 values.
Matrixd matrix(std::initializer_list<double> rowMajor)
{
    double e[16];
    int i = 0;
    for (double v : rowMajor)
        e[i++] = v;
    return Matrixd(e);
}

// Every element gets the same value, used as a marker: an element that still holds it after a call
// was not written by the helper under test.
Matrixd filled(double value)
{
    double e[16];
    for (double& v : e)
        v = value;
    return Matrixd(e);
}

// A zero tolerance selects EXPECT_EQ for an exact match; any other value checks each element with
// EXPECT_NEAR. A failure names the row and column.
void expectMatrixEq(const Matrixd& actual, const Matrixd& expected, double tolerance = 0.0)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (tolerance == 0.0)
                EXPECT_EQ(actual(r, c), expected(r, c)) << "element " << r << "," << c;
            else
                EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "element " << r << "," << c;
        }
}

TEST(MatrixUtils, IdentityMatrix)
{
    const Matrixd m = model::identityMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m(r, c), r == c ? 1.0 : 0.0);
}

// The second label's s = 2 / 4 is 2 over the squared length 4 of (0, 0, 0, 2), which turns the
// unnormalised quaternion back into the identity. For 1e-160 the squared length, 1e-320, lies
// below the smallest normal double, and the expected block is all zeros, as for the zero
// quaternion.
TEST(MatrixUtils, SetMatrixRotation)
{
    const double h = std::sqrt(0.5);
    struct Case {
        const char* what;
        Quat q;
        double expected[3][3];
        double tolerance;
    };
    const Case cases[] = {
        {"unit identity", Quat(0, 0, 0, 1), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.0},
        {"scaled identity (s = 2 / 4)", Quat(0, 0, 0, 2), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.0},
        {"zero quaternion", Quat(0, 0, 0, 0), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.0},
        {"length below the smallest normal", Quat(1e-160, 0, 0, 0), {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.0},
        {"half turn about x", Quat(1, 0, 0, 0), {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, 0.0},
        // Row vectors: the x axis (row 0) turns into the y axis.
        {"quarter turn about z", Quat(0, 0, h, h), {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 1e-15},
    };
    for (const Case& c : cases) {
        // Filled with 7 so that the loop below can show that only the upper 3 x 3 block is
        // written.
        Matrixd m = filled(7.0);
        model::setMatrixRotation(m, c.q);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                // The rotation block is checked against the table with the case's tolerance; row 3
                // and column 3 must still hold the 7.
                if (r < 3 && k < 3)
                    EXPECT_NEAR(m(r, k), c.expected[r][k], c.tolerance) << c.what << " " << r << "," << k;
                else
                    EXPECT_EQ(m(r, k), 7.0) << c.what << " keeps " << r << "," << k;
            }
    }
}

// Unlike setMatrixRotation, the 7s of row 3 and column 3 come back as 0 with 1 at (3, 3), so the
// whole matrix is reset before the half turn about x fills its block.
TEST(MatrixUtils, MakeRotationMatrixStartsFromIdentity)
{
    Matrixd m = filled(7.0);
    model::makeRotationMatrix(m, Quat(1, 0, 0, 0));
    expectMatrixEq(m, matrix({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
}

// Matrices act on row vectors, so in a product the left matrix applies first. Translate then scale
// carries the offset (1, 2, 3) through the scale (2, 3, 4) to (2, 6, 12); scale then translate
// leaves it at (1, 2, 3). postMultMatrix(m, s) gives m * s and preMultMatrix(m, s) gives s * m.
TEST(MatrixUtils, ProductsApplyTheLeftMatrixFirst)
{
    const Matrixd translate = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
    const Matrixd scale = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    const Matrixd translateThenScale = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1});
    const Matrixd scaleThenTranslate = matrix({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1});

    Matrixd out = filled(0.0);
    model::multMatrix(out, translate, scale);
    expectMatrixEq(out, translateThenScale);
    model::multMatrix(out, scale, translate);
    expectMatrixEq(out, scaleThenTranslate);

    Matrixd m = translate;
    model::postMultMatrix(m, scale);
    expectMatrixEq(m, translateThenScale);
    m = translate;
    model::preMultMatrix(m, scale);
    expectMatrixEq(m, scaleThenTranslate);
}

// The output aliases the left factor, then the right one, then both. Each result must match the
// product written to a separate matrix exactly, so multMatrix has to read every input element
// before overwriting it.
TEST(MatrixUtils, MultMatrixInPlaceMatchesSeparateOutput)
{
    const Matrixd a = matrix({0.5, -1.25, 3, 0.1, 2, 0.3, -0.7, 0, 1e-3, 4, 5, 0.2, 7, -8, 9, 1});
    const Matrixd b = matrix({-2, 0.25, 1, 0, 0.125, 3, -1, 0.5, 6, 0.01, 2, 0, -3, 1, 0.5, 1});
    Matrixd expected = filled(0.0);
    model::multMatrix(expected, a, b);

    Matrixd outIsA = a;
    model::multMatrix(outIsA, outIsA, b);
    expectMatrixEq(outIsA, expected);

    Matrixd outIsB = b;
    model::multMatrix(outIsB, a, outIsB);
    expectMatrixEq(outIsB, expected);

    Matrixd square = filled(0.0);
    model::multMatrix(square, a, a);
    Matrixd all = a;
    model::multMatrix(all, all, all);
    expectMatrixEq(all, square);
}

TEST(MatrixUtils, OrthoNormalizeMatrix)
{
    // Column 0 has length 5, column 1 is zero, column 2 is shorter than 1e-6;
    // column 3 and row 3 are copied.
    const Matrixd m = matrix({3, 0, 0, 5, 4, 0, 0, 6, 0, 0, 2e-7, 7, 10, 11, 12, 9});
    const Matrixd expected = matrix({0.6, 0, 0, 5, 0.8, 0, 0, 6, 0, 0, 2e-7, 7, 10, 11, 12, 9});
    // Filled with 1 so that the copied fourth column and row can be seen to have been written. The
    // in-place call below must give the same result when input and output are one matrix.
    Matrixd out = filled(1.0);
    model::orthoNormalizeMatrix(out, m);
    expectMatrixEq(out, expected);

    Matrixd inPlace = m;
    model::orthoNormalizeMatrix(inPlace, inPlace);
    expectMatrixEq(inPlace, expected);
}

TEST(MatrixUtils, IsIdentityMatrix)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int row, col;
        double value, tolerance;
        bool identity;
    };
    // Each case changes one element of the identity. A diagonal entry is measured from 1, so 1.5
    // passes within 0.5 and 0.5 fails within 0.4999. An infinite value fails even against a
    // tolerance of 1e300, and a NaN fails even against an infinite one.
    const Case cases[] = {
        {0, 0, 1.0, 0.0, true},
        {0, 1, 0.25, 0.25, true},    // exactly the tolerance passes
        {0, 1, 0.25, 0.2499, false},
        {2, 2, 1.5, 0.5, true},
        {2, 2, 0.5, 0.4999, false},
        {3, 0, -1e-9, 1e-8, true},
        {3, 0, -1e-7, 1e-8, false},
        {3, 3, nan, 1e9, false},     // a NaN is never within tolerance
        {1, 2, nan, inf, false},
        {1, 2, inf, 1e300, false},
    };
    for (const Case& c : cases) {
        Matrixd m = model::identityMatrix();
        m(c.row, c.col) = c.value;
        EXPECT_EQ(model::isIdentityMatrix(m, c.tolerance), c.identity)
            << c.row << "," << c.col << " = " << c.value << " within " << c.tolerance;
    }
}

// Compares the four components by index, which for osg::Quat runs x, y, z, w.
void expectQuatNear(const Quat& actual, const Quat& expected, double tolerance)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Quaternions are written (x, y, z, w), so quarterZ, with half angle pi / 4, is a quarter turn
// about z, and eighthZ is half of that turn. Times before the first key or after the last return
// the end keys exactly. Halfway between the keys gives the eighth turn.
TEST(MatrixUtils, InterpolateRotationKeys)
{
    const double pi = 3.14159265358979323846;
    const Quat identity(0, 0, 0, 1);
    const Quat quarterZ(0, 0, std::sin(pi / 4), std::cos(pi / 4));
    const Quat eighthZ(0, 0, std::sin(pi / 8), std::cos(pi / 8));
    const std::vector<model::RotationKey> keys = {{0.0, identity}, {1.0, quarterZ}};
    struct Case {
        double t;
        Quat expected;
        double tolerance;
    };
    const Case cases[] = {
        {-1.0, identity, 0.0}, {0.0, identity, 0.0}, {1.0, quarterZ, 0.0}, {5.0, quarterZ, 0.0},
        {0.5, eighthZ, 1e-15},
    };
    for (const Case& c : cases) {
        // Preset to 9s so that a successful call has to write every component.
        Quat out(9, 9, 9, 9);
        ASSERT_TRUE(model::interpolateRotationKeys(keys, c.t, out)) << c.t;
        expectQuatNear(out, c.expected, c.tolerance);
    }
}

// With no keys the call returns false and the output keeps its exact previous value.
TEST(MatrixUtils, InterpolateWithoutKeysLeavesTheOutput)
{
    Quat out(1, 2, 3, 4);
    EXPECT_FALSE(model::interpolateRotationKeys({}, 0.5, out));
    EXPECT_EQ(out, Quat(1, 2, 3, 4));
}

// q and -q stand for the same rotation. The second key is stored negated, yet the midpoint comes
// out as the positive eighth turn, so the key is mixed on the arc whose dot product with the first
// key is positive.
TEST(MatrixUtils, InterpolateTakesTheShorterArc)
{
    const double pi = 3.14159265358979323846;
    const Quat negatedQuarterZ(0, 0, -std::sin(pi / 4), -std::cos(pi / 4)); // the same rotation
    const std::vector<model::RotationKey> keys = {{0.0, Quat(0, 0, 0, 1)}, {1.0, negatedQuarterZ}};
    Quat out;
    ASSERT_TRUE(model::interpolateRotationKeys(keys, 0.5, out));
    expectQuatNear(out, Quat(0, 0, std::sin(pi / 8), std::cos(pi / 8)), 1e-15);
}

TEST(MatrixUtils, InterpolateMixesNearlyEqualKeysLinearly)
{
    // cos(0.001) lies within 1e-5 of 1: the weights are 1 - f and f.
    const Quat q1(0, 0, std::sin(0.001), std::cos(0.001));
    const std::vector<model::RotationKey> keys = {{0.0, Quat(0, 0, 0, 1)}, {4.0, q1}};
    Quat out;
    // Time 1 between keys at 0 and 4 gives f = 1 / 4, so the first key weighs 0.75 and the second
    // 0.25. The exact comparisons show that the mix is not renormalised.
    ASSERT_TRUE(model::interpolateRotationKeys(keys, 1.0, out));
    EXPECT_EQ(out.x(), 0.0);
    EXPECT_EQ(out.y(), 0.0);
    EXPECT_EQ(out.z(), 0.25 * std::sin(0.001));
    EXPECT_EQ(out.w(), 0.75 + 0.25 * std::cos(0.001));

    // Unnormalised keys whose dot product exceeds 1 mix linearly too.
    const std::vector<model::RotationKey> long_ = {{0.0, Quat(0, 0, 0, 2)}, {1.0, Quat(0, 0, 0.002, 2)}};
    // The keys' dot product is 4. At f = 0.25, z becomes 0.75 * 0 + 0.25 * 0.002 = 0.0005 and w
    // stays 0.75 * 2 + 0.25 * 2 = 2.
    ASSERT_TRUE(model::interpolateRotationKeys(long_, 0.25, out));
    EXPECT_EQ(out.z(), 0.0005);
    EXPECT_EQ(out.w(), 2.0);
}

// Keys b and c share time 1. At t = 1 the result is exactly c, the later of the two, and the isnan
// checks show that no fraction over their zero-length span reached the output.
TEST(MatrixUtils, InterpolateBetweenKeysOfEqualTimeTakesTheLaterKey)
{
    const Quat a(0, 0, 0, 1), b(1, 0, 0, 0), c(0, 1, 0, 0), d(0, 0, 1, 0);
    const std::vector<model::RotationKey> keys = {{0.0, a}, {1.0, b}, {1.0, c}, {2.0, d}};
    Quat out;
    ASSERT_TRUE(model::interpolateRotationKeys(keys, 1.0, out));
    EXPECT_EQ(out, c);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(std::isnan(out[i]));
}

// Each axis is tested on its own. The tolerance is inclusive, so 0.5 within 0.5 counts as equal,
// and NaN components never compare equal, even to NaN.
TEST(MatrixUtils, EqualVec3f)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec3f a, b;
        float tolerance;
        bool equal;
    };
    const Case cases[] = {
        {Vec3f(1, 2, 3), Vec3f(1, 2, 3), 0.0f, true},
        {Vec3f(0, 0, 0), Vec3f(0.5f, -0.5f, 0.25f), 0.5f, true}, // exactly the tolerance
        {Vec3f(0, 0, 0), Vec3f(0, 0, 0.5f), 0.25f, false},
        {Vec3f(0, 0, 0), Vec3f(0, 0.5f, 0), 0.25f, false},
        {Vec3f(0, 0, 0), Vec3f(0.5f, 0, 0), 0.25f, false},
        {Vec3f(nan, 0, 0), Vec3f(nan, 0, 0), 1.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model::equalVec3f(c.a, c.b, c.tolerance), c.equal)
            << c.a.x() << "," << c.a.y() << "," << c.a.z() << " / " << c.b.x() << "," << c.b.y() << "," << c.b.z();
}

// Bundles the arrays that calcTangentBasis reads and writes. stride is the number of floats from
// one vertex's position to the next, and the vertex count comes from the normals at three floats
// each.
struct Mesh {
    size_t stride = 3;
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    std::vector<float> tangents, bitangents;

    size_t vertexCount() const { return normals.size() / 3; }
    bool run(size_t triangles)
    {
        // Both outputs are preset to 5 so that the refusal tests can tell that a failing call
        // wrote nothing.
        tangents.assign(3 * vertexCount(), 5.0f);
        bitangents.assign(3 * vertexCount(), 5.0f);
        return model::calcTangentBasis(vertexCount(), stride, triangles, positions, normals, uvs, indices, tangents,
                                       bitangents);
    }
    // Reads vertex v's three floats from the packed output array.
    Vec3f tangent(size_t v) const { return Vec3f(tangents[3 * v], tangents[3 * v + 1], tangents[3 * v + 2]); }
    Vec3f bitangent(size_t v) const
    {
        return Vec3f(bitangents[3 * v], bitangents[3 * v + 1], bitangents[3 * v + 2]);
    }
};

void expectVecEq(const Vec3f& actual, const Vec3f& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.x(), expected.x()) << what;
    EXPECT_FLOAT_EQ(actual.y(), expected.y()) << what;
    EXPECT_FLOAT_EQ(actual.z(), expected.z()) << what;
}

// positions holds 15 floats: three vertices at stride 4, plus only three floats for the last
// vertex, which the call accepts. The texture coordinates (0, 0), (1, 0) and (0, 1) on corners
// stepping along x and y give a tangent along x and a bitangent along y.
TEST(TangentBasis, FollowsTheTextureDirections)
{
    // Positions with a stride of 4 floats; the fourth vertex is on no triangle.
    Mesh mesh;
    mesh.stride = 4;
    mesh.positions = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 5, 5, 5};
    mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.uvs = {0, 0, 1, 0, 0, 1, 0.5f, 0.5f};
    mesh.indices = {0, 1, 2};
    ASSERT_TRUE(mesh.run(1));
    for (size_t v = 0; v < 3; ++v) {
        expectVecEq(mesh.tangent(v), Vec3f(1, 0, 0), "tangent");
        expectVecEq(mesh.bitangent(v), Vec3f(0, 1, 0), "bitangent");
    }
    // Unreached: n x (0, 0, 1) vanishes for n = (0, 0, 1), so n x (0, 1, 0).
    expectVecEq(mesh.tangent(3), Vec3f(-1, 0, 0), "fallback tangent");
    expectVecEq(mesh.bitangent(3), Vec3f(0, -1, 0), "fallback bitangent");
}

// Flipping v to -1 at the third corner keeps the tangent on x but turns the bitangent to -y, the
// opposite of n x t, so the handedness of the texture mapping carries into the basis.
TEST(TangentBasis, MirroredTextureFlipsTheBitangent)
{
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh.uvs = {0, 0, 1, 0, 0, -1};
    mesh.indices = {0, 1, 2};
    ASSERT_TRUE(mesh.run(1));
    for (size_t v = 0; v < 3; ++v) {
        expectVecEq(mesh.tangent(v), Vec3f(1, 0, 0), "tangent");
        expectVecEq(mesh.bitangent(v), Vec3f(0, -1, 0), "bitangent");
    }
}

TEST(TangentBasis, RemovesTheNormalComponent)
{
    // The texture direction (1, 0, 0) against the normal (0.6, 0, 0.8):
    // (1, 0, 0) - 0.6 n = (0.64, 0, -0.48), normalised (0.8, 0, -0.6).
    Mesh mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    mesh.normals = {0.6f, 0, 0.8f, 0.6f, 0, 0.8f, 0.6f, 0, 0.8f};
    mesh.uvs = {0, 0, 1, 0, 0, 1};
    mesh.indices = {0, 1, 2};
    ASSERT_TRUE(mesh.run(1));
    for (size_t v = 0; v < 3; ++v) {
        expectVecEq(mesh.tangent(v), Vec3f(0.8f, 0, -0.6f), "tangent");
        // n x t = (0, 1, 0), on the side of the texture's v direction.
        expectVecEq(mesh.bitangent(v), Vec3f(0, 1, 0), "bitangent");
    }
}

// The cases expect the longer of n x (0, 0, 1) and n x (0, 1, 0), taking the second on a tie. For
// n = (0.6, 0.8, 0) these are (0.8, -0.6, 0) of length 1 and (0, 0, 0.6), so the first wins. The
// bitangent is n ^ t, the cross product, and the dot product n * t must vanish.
TEST(TangentBasis, DegenerateTextureCoordinatesUseTheAxisFallback)
{
    // All three texture coordinates equal: the triangle adds nothing.
    struct Case {
        Vec3f normal, tangent;
    };
    const Case cases[] = {
        {Vec3f(0, 0, 1), Vec3f(-1, 0, 0)},
        {Vec3f(1, 0, 0), Vec3f(0, 0, 1)},      // both candidates as long: the second
        {Vec3f(0, 1, 0), Vec3f(1, 0, 0)},      // n x (0, 1, 0) vanishes
        {Vec3f(0.6f, 0.8f, 0), Vec3f(0.8f, -0.6f, 0)},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        for (int v = 0; v < 3; ++v)
            mesh.normals.insert(mesh.normals.end(), {c.normal.x(), c.normal.y(), c.normal.z()});
        mesh.uvs = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        mesh.indices = {0, 1, 2};
        ASSERT_TRUE(mesh.run(1));
        for (size_t v = 0; v < 3; ++v) {
            expectVecEq(mesh.tangent(v), c.tangent, "tangent");
            EXPECT_NEAR(mesh.tangent(v) * c.normal, 0.0f, 1e-7f);
            expectVecEq(mesh.bitangent(v), c.normal ^ c.tangent, "bitangent");
        }
    }
}

// Each spoiled mesh breaks one size or range rule, and the call must return false with both
// outputs still all 5. Index 3 already lies past the three vertices. Two triangles need six
// indices but only three exist. Three vertices at stride 4 need 2 * 4 + 3 = 11 position floats but
// only nine exist. Texture coordinates need two floats per vertex.
TEST(TangentBasis, RefusesBadInputBeforeReadingIt)
{
    auto valid = [] {
        Mesh mesh;
        mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        mesh.uvs = {0, 0, 1, 0, 0, 1};
        mesh.indices = {0, 1, 2};
        return mesh;
    };
    struct Case {
        const char* what;
        // A plain function pointer, which the capture-less lambdas of the table convert to.
        void (*spoil)(Mesh&);
        size_t triangles;
    };
    const Case cases[] = {
        {"index equal to the vertex count", [](Mesh& m) { m.indices[2] = 3; }, 1},
        {"huge index", [](Mesh& m) { m.indices[0] = 0xFFFFFFFF; }, 1},
        {"more triangles than indices", [](Mesh&) {}, 2},
        {"positions too short", [](Mesh& m) { m.positions.pop_back(); }, 1},
        {"positions too short for the stride", [](Mesh& m) { m.stride = 4; }, 1},
        {"texture coordinates too short", [](Mesh& m) { m.uvs.pop_back(); }, 1},
    };
    for (const Case& c : cases) {
        Mesh mesh = valid();
        c.spoil(mesh);
        EXPECT_FALSE(mesh.run(c.triangles)) << c.what;
        for (float v : mesh.tangents)
            EXPECT_EQ(v, 5.0f) << c.what;
        for (float v : mesh.bitangents)
            EXPECT_EQ(v, 5.0f) << c.what;
    }

    // Output arrays shorter than the vertex count.
    Mesh mesh = valid();
    // Each output needs three floats per vertex, nine here, and eight is refused for either array.
    std::vector<float> shortOut(8), out(9);
    EXPECT_FALSE(model::calcTangentBasis(3, 3, 1, mesh.positions, mesh.normals, mesh.uvs, mesh.indices, shortOut,
                                         out));
    EXPECT_FALSE(model::calcTangentBasis(3, 3, 1, mesh.positions, mesh.normals, mesh.uvs, mesh.indices, out,
                                         shortOut));
    // Normals for fewer vertices than the count.
    EXPECT_FALSE(model::calcTangentBasis(4, 3, 1, mesh.positions, mesh.normals, mesh.uvs, mesh.indices, out, out));

    // Nothing at all is fine.
    EXPECT_TRUE(model::calcTangentBasis(0, 3, 0, {}, {}, {}, {}, {}, {}));
}

} // namespace
