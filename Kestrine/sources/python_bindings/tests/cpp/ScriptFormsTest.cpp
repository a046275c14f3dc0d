/*
 * Tests the conversions from script values to engine forms. Rows become an osg::Matrixd and tuples
 * become an osg::Quat. LOD distances become ranges of squared distance, visibility keys become
 * ranges, and floats become number-control arguments. Position and rotation keys are reduced
 * through the pyvkm key families.
 */
#include "Keys.h"
#include "ScriptForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ScriptForms, RowsAreStoredTransposed)
{
    // Row i of the script form lands in column i, so the last entries of the rows, 5, 6 and 7, are
    // read back at m(3, 0), m(3, 1) and m(3, 2).
    const pyvkm::Rows rows{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {0, 0, 0, 1}};
    const osg::Matrixd m = pyvkm::matrixFromRows(rows);
    EXPECT_EQ(m(3, 0), 5.0);
    EXPECT_EQ(m(3, 1), 6.0);
    EXPECT_EQ(m(3, 2), 7.0);
    EXPECT_EQ(m(3, 3), 1.0);
    EXPECT_EQ(m(0, 3), 0.0);
    // f32 values widened: 0.1 arrives as the f32 nearest to it.
    const osg::Matrixd f = pyvkm::matrixFromRows({{0.1f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {9, 9, 9, 9}});
    EXPECT_EQ(f(0, 0), static_cast<double>(0.1f));
    EXPECT_THROW(pyvkm::matrixFromRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}), std::invalid_argument);
}

TEST(ScriptForms, QuaternionOrder)
{
    // The tuple order is (w, x, y, z): the first element becomes w, so (1, 0, 0, 0) is the
    // identity.
    const osg::Quat q = pyvkm::quaternionFromTuple({1, 0, 0, 0});
    EXPECT_EQ(q.x(), 0.0);
    EXPECT_EQ(q.y(), 0.0);
    EXPECT_EQ(q.z(), 0.0);
    EXPECT_EQ(q.w(), 1.0);
    const osg::Quat r = pyvkm::quaternionFromTuple({4, 1, 2, 3});
    EXPECT_EQ(r.x(), 1.0);
    EXPECT_EQ(r.w(), 4.0);
}

TEST(ScriptForms, LodLevelsAreRangesOfSquaredDistances)
{
    // Each level starts where the previous one ends, and both bounds are squared: distances 10 and
    // 50 give [0, 100] and [100, 2500].
    const auto levels = pyvkm::lodLevels({10, 50});
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].start, 0.0);
    EXPECT_EQ(levels[0].end, 100.0);
    EXPECT_EQ(levels[1].start, 100.0);
    EXPECT_EQ(levels[1].end, 2500.0);
    EXPECT_TRUE(pyvkm::lodLevels({}).empty());
}

TEST(ScriptForms, VisibilityRangesOfKeys)
{
    struct Case {
        pyvkm::VisibilityKeys keys;
        std::vector<std::pair<double, double>> ranges;
    };
    // Range ends taken from f32 key times are widened exactly, so the expectations use the widened
    // f32 values rather than 0.2 and 0.8.
    const double f02 = static_cast<double>(0.2f), f08 = static_cast<double>(0.8f);
    const Case cases[] = {
        {{}, {}},
        {{{0.2f, 1.0f}}, {{-1.0, 1.0}}},
        {{{0.2f, 0.4f}}, {}},
        {{{0.2f, 0.0f}, {0.5f, 1.0f}}, {{0.5, 1.0001}}},
        {{{-1.0f, 1.0f}, {0.0f, 0.0f}, {0.5f, 1.0f}, {0.8f, 0.0f}}, {{-1.0, 0.0}, {0.5, f08}}},
        {{{1.5f, 1.0f}, {2.0f, 1.0f}}, {}},
        // Taken in the order given, not sorted.
        {{{0.5f, 1.0f}, {0.2f, 0.0f}}, {{0.5, f02}}},
    };
    for (const auto& c : cases) {
        const auto ranges = pyvkm::visibilityRanges(c.keys);
        // The sizes are asserted first, so that a mismatch stops the case before the index loop
        // reads past either vector.
        ASSERT_EQ(ranges.size(), c.ranges.size());
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].start, c.ranges[i].first);
            EXPECT_EQ(ranges[i].end, c.ranges[i].second);
        }
    }
}

TEST(ScriptForms, NumberControls)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float in;
        uint32_t out;
    };
    // Values are truncated toward zero: 3.9 gives 3 and -0.5 gives 0. The values -1, NaN and 2^32
    // give 0xFFFFFFFF. 4294967040 (2^32 - 256, the largest f32 below 2^32) passes through
    // unchanged.
    const Case cases[] = {{0.0f, 0}, {3.9f, 3}, {-0.5f, 0}, {-1.0f, 0xFFFFFFFF}, {nan, 0xFFFFFFFF},
                          {4294967296.0f, 0xFFFFFFFF}, {4294967040.0f, 4294967040u}};
    for (const auto& c : cases) {
        // Both arguments get the same input, and the two values must pass through unchanged.
        const model::NumberControl n = pyvkm::numberControl({c.in, 1.5f, c.in, -2.5f});
        EXPECT_EQ(n.firstArgument, c.out) << c.in;
        EXPECT_EQ(n.secondArgument, c.out) << c.in;
        EXPECT_EQ(n.firstValue, 1.5f);
        EXPECT_EQ(n.secondValue, -2.5f);
    }
}

TEST(ScriptForms, PositionKeysReduce)
{
    const double e = 0.0001f;
    std::vector<model::PositionKey> keys{{0, {0, 0, 0}}, {0.5, {0.5, 0, 0}}, {1, {1, 0, 0}}};
    EXPECT_EQ(pyvkm::prepareKeys<pyvkm::PositionKeyFamily>(keys, e, true).size(), 2u);
    // This moves the middle key 0.00011 off the line, above the tolerance of about 0.0001.
    keys[1].value.x() = 0.50011;
    EXPECT_EQ(pyvkm::prepareKeys<pyvkm::PositionKeyFamily>(keys, e, true).size(), 3u);
}

TEST(ScriptForms, RotationKeysReduceOnTheSphericalCurve)
{
    const double e = 0.0001f;
    const double s = std::sqrt(0.5);
    // A quarter turn about z and its midpoint on the great circle: unnormalised
    // slerp of the ends at w = 0.5 gives the normalised midpoint.
    std::vector<model::RotationKey> keys{{0, osg::Quat(0, 0, 0, 1)},
                                         {0.5, osg::Quat(0, 0, std::sin(M_PI / 8), std::cos(M_PI / 8))},
                                         {1, osg::Quat(0, 0, s, s)}};
    // The middle key is the rotation by pi/8 about z, half of the quarter turn, so it lies on the
    // curve and is dropped.
    EXPECT_EQ(pyvkm::prepareKeys<pyvkm::RotationKeyFamily>(keys, e, true).size(), 2u);
    // This quaternion has a length of about 0.924, not 1, so it lies well outside the tolerance of
    // the spherical curve.
    keys[1].value = osg::Quat(0, 0, 0.5 * s, 0.5 + 0.5 * s); // the linear midpoint is off the curve
    EXPECT_EQ(pyvkm::prepareKeys<pyvkm::RotationKeyFamily>(keys, e, true).size(), 3u);
}

} // namespace
