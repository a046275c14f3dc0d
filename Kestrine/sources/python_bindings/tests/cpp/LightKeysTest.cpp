#include "LightKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using pyvkm::FloatKeys;
using pyvkm::LightKeyList;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(LightKeys, ResamplingClampsOutsideTheKeys)
{
    const FloatKeys keys{{0.25, 2.0f}, {0.75, 4.0f}};
    const std::vector<float> s = pyvkm::resampleFloatKeys(keys, 5, 0.0, 1.0);
    EXPECT_EQ(s, (std::vector<float>{2.0f, 2.0f, 3.0f, 4.0f, 4.0f}));
}

TEST(LightKeys, ResamplingMixesInDoubleAndRoundsOnce)
{
    // Sample i lies at i * 1.0 / 127 (the product first), and the line from
    // 0 to 1 gives that time back, rounded to f32 once.
    const std::vector<float> s = pyvkm::resampleFloatKeys({{0.0, 0.0f}, {1.0, 1.0f}}, 128, 0.0, 1.0);
    ASSERT_EQ(s.size(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(s[i], static_cast<float>(i * 1.0 / 127)) << i;
}

TEST(LightKeys, KeysOfEqualTimeGiveTheLaterValue)
{
    const FloatKeys keys{{0.0, 0.0f}, {0.5, 1.0f}, {0.5, 3.0f}, {1.0, 3.0f}};
    const std::vector<float> s = pyvkm::resampleFloatKeys(keys, 3, 0.0, 1.0);
    EXPECT_EQ(s, (std::vector<float>{0.0f, 3.0f, 3.0f}));
}

TEST(LightKeys, ResamplingEdgeCounts)
{
    EXPECT_EQ(pyvkm::resampleFloatKeys({}, 3, 0.0, 1.0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(pyvkm::resampleFloatKeys({{0.0, 0.0f}, {1.0, 1.0f}}, 1, 0.25, 1.0), (std::vector<float>{0.25f}));
    EXPECT_TRUE(pyvkm::resampleFloatKeys({{0.0, 1.0f}}, 0, 0.0, 1.0).empty());
}

TEST(LightKeys, TableHoldsTheSamplesOfEveryLightInOrder)
{
    const std::vector<LightKeyList> lights{
        {0, {{1.0f, 1.0f}, {0.0f, 0.0f}}}, // out of time order: sorted first
        {1, {{0.5f, 7.0f}}},
    };
    const std::vector<float> values = pyvkm::fakeLightAnimationValues(lights);
    ASSERT_EQ(values.size(), 256u);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(values[i], static_cast<float>(i * 1.0 / 127)) << i;
        EXPECT_EQ(values[128 + i], 7.0f) << i;
    }
}

TEST(LightKeys, ReductionLeavesTheFirstKey)
{
    // The middle key lies within 0.001 of the flat line: every key goes but
    // the first, and every sample is its value.
    const std::vector<float> values = pyvkm::fakeLightAnimationValues({{0, {{0.0f, 1.0f}, {0.5f, 1.0005f}, {1.0f, 1.0f}}}});
    EXPECT_EQ(values, std::vector<float>(128, 1.0f));

    // 0.002 off the line: the key stays and bends the curve.
    const std::vector<float> bent = pyvkm::fakeLightAnimationValues({{0, {{0.0f, 1.0f}, {0.5f, 1.002f}, {1.0f, 1.0f}}}});
    EXPECT_NE(bent, std::vector<float>(128, 1.0f));
}

TEST(LightKeys, LightIndexOutOfPlaceGivesNoTable)
{
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{0, {{0.0f, 1.0f}}}, {2, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{1, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{-1, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({}).empty());
}

TEST(LightKeys, LightWithoutKeysIsZero)
{
    const std::vector<float> values = pyvkm::fakeLightAnimationValues({{0, {}}, {1, {{0.0f, 2.0f}}}});
    ASSERT_EQ(values.size(), 256u);
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 128), std::vector<float>(128, 0.0f));
    EXPECT_EQ(std::vector<float>(values.begin() + 128, values.end()), std::vector<float>(128, 2.0f));
}

TEST(LightKeys, NanTimeIsRefused)
{
    EXPECT_THROW(pyvkm::fakeLightAnimationValues({{0, {{0.0f, 1.0f}, {kNaN, 2.0f}}}}), std::invalid_argument);
}

TEST(LightKeys, InfiniteTimesEnd)
{
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> values = pyvkm::fakeLightAnimationValues({{0, {{-inf, 0.0f}, {inf, 1.0f}}}});
    EXPECT_EQ(values.size(), 128u);
}

// ---- Spot light angles ----------------------------------------------------------

using pyvkm::FloatCurve;

FloatCurve constant(float value)
{
    FloatCurve c;
    c.value = value;
    return c;
}

FloatCurve animated(FloatKeys keys, uint32_t argument)
{
    FloatCurve c;
    c.animated = true;
    c.keys = std::move(keys);
    c.argument = argument;
    return c;
}

// The sample times of the inner cone: from -1 by 0.001, accumulated in f32.
size_t coneSampleCount()
{
    size_t n = 0;
    for (float t = -1.0f; t <= 1.0f; t += 0.001f)
        ++n;
    return n;
}

TEST(SpotAngles, InnerConeAngle)
{
    EXPECT_EQ(pyvkm::innerConeAngle(1.0f, 0.0f), 1.0f);
    EXPECT_EQ(pyvkm::innerConeAngle(1.0f, 1.0f), 0.0f);
    EXPECT_EQ(pyvkm::innerConeAngle(0.0f, 0.5f), 0.0f);
    // Half the tangent of the half angle.
    EXPECT_FLOAT_EQ(pyvkm::innerConeAngle(1.0f, 0.5f), 2.0f * std::atan(std::tan(0.5f) * 0.5f));
    EXPECT_TRUE(std::isnan(pyvkm::innerConeAngle(kNaN, 0.0f)));
}

TEST(SpotAngles, CurvesOfConstantAndAnimatedProperties)
{
    EXPECT_EQ(constant(2.5f).at(-7.0), 2.5f);
    const FloatCurve ramp = animated({{0.0, 0.0f}, {1.0, 2.0f}}, 4);
    EXPECT_EQ(ramp.at(-1.0), 0.0f);
    EXPECT_EQ(ramp.at(0.25), 0.5f);
    EXPECT_EQ(ramp.at(3.0), 2.0f);
    EXPECT_EQ(animated({}, 4).at(0.5), 0.0f); // no keys: 0
}

TEST(SpotAngles, ConeOfFlatCurvesKeepsItsFirstSample)
{
    const FloatKeys keys = pyvkm::innerConeKeys(animated({{0.0, 1.0f}}, 2), constant(0.0f));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].time, -1.0);
    EXPECT_EQ(keys[0].value, 1.0f);
}

TEST(SpotAngles, ConeFollowsAnAnimatedFraction)
{
    // s falls from 1 to 0 over [0, 1]: the angle is 0 up to t = 0, then rises
    // to phi along a curve that needs keys between the ends.
    const FloatKeys keys = pyvkm::innerConeKeys(constant(1.0f), animated({{0.0, 1.0f}, {1.0, 0.0f}}, 3));
    ASSERT_GT(keys.size(), 3u);
    EXPECT_EQ(keys.front().time, -1.0);
    EXPECT_EQ(keys.front().value, 0.0f);
    EXPECT_NEAR(keys.back().value, 1.0f, 1e-4); // the last sample lies just before t = 1
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_LT(keys[i - 1].time, keys[i].time);
    for (const auto& k : keys)
        EXPECT_NEAR(k.value, pyvkm::innerConeAngle(1.0f, k.time <= 0 ? 1.0f : 1.0f - float(k.time)), 1e-6);
}

TEST(SpotAngles, ConeOfNanOrInfiniteAnglesEnds)
{
    // No sample lies near the curve of any other: every one is kept, once.
    const size_t n = coneSampleCount();
    EXPECT_EQ(pyvkm::innerConeKeys(animated({{0.0, kNaN}}, 1), constant(0.0f)).size(), n);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(pyvkm::innerConeKeys(animated({{0.0, inf}, {1.0, inf}}, 1), constant(0.5f)).size(), n);
}

} // namespace
