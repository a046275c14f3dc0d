/*
 * Tests the resampling of float keys and the fake-light animation table built from script keys.
 * Each table case goes through prepareKeys (sort, reduce) and then resampleFloatKeys. The table
 * tests assume each light takes 128 samples, so two lights fill 256.
 */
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
    // The samples fall at 0, 0.25, 0.5, 0.75 and 1. Times at or before 0.25 give the first value,
    // 2. Time 0.5 lies halfway between the keys and gives 3. Times from 0.75 on give the last
    // value, 4.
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
    // At t = 0.5, upper_bound passes both keys of time 0.5. So a is the later key (0.5, 3.0), b is
    // the key at 1.0, and the weight is 0.
    const std::vector<float> s = pyvkm::resampleFloatKeys(keys, 3, 0.0, 1.0);
    EXPECT_EQ(s, (std::vector<float>{0.0f, 3.0f, 3.0f}));
}

TEST(LightKeys, ResamplingEdgeCounts)
{
    EXPECT_EQ(pyvkm::resampleFloatKeys({}, 3, 0.0, 1.0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // With n = 1 the single sample sits at t0 = 0.25. The line from 0 to 1 gives 0.25 there.
    EXPECT_EQ(pyvkm::resampleFloatKeys({{0.0, 0.0f}, {1.0, 1.0f}}, 1, 0.25, 1.0), (std::vector<float>{0.25f}));
    EXPECT_TRUE(pyvkm::resampleFloatKeys({{0.0, 1.0f}}, 0, 0.0, 1.0).empty());
}

TEST(LightKeys, TableHoldsTheSamplesOfEveryLightInOrder)
{
    const std::vector<LightKeyList> lights{
        {0, {{1.0f, 1.0f}, {0.0f, 0.0f}}}, // out of time order: sorted first
        {1, {{0.5f, 7.0f}}},
    };
    // The reduction keeps light 0's key (1, 1), since the curve of (0, 0) alone gives 0 at time 1.
    // Light 1 has a single key, so reduceKeys returns it unchanged and every sample is 7.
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
    // The first entry is valid, yet the stray index 2 in second place still empties the whole
    // table.
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{0, {{0.0f, 1.0f}}}, {2, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{1, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({{-1, {{0.0f, 1.0f}}}}).empty());
    EXPECT_TRUE(pyvkm::fakeLightAnimationValues({}).empty());
}

TEST(LightKeys, LightWithoutKeysIsZero)
{
    // A light without keys still takes its 128 slots, all 0, so the lights after it keep their
    // place.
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
    // Between the two keys the weight divides infinity by infinity, so only the sample count is
    // checked.
    const std::vector<float> values = pyvkm::fakeLightAnimationValues({{0, {{-inf, 0.0f}, {inf, 1.0f}}}});
    EXPECT_EQ(values.size(), 128u);
}

} // namespace
