/*
 * Tests the library's key reduction prepareKeys and its sampler sampleKeys on keys that have a
 * time and three f64 components. Linear3 is the family that both templates are instantiated with:
 * it reads a key's time and value, mixes two keys linearly, and tests closeness component by
 * component. The tests check the following: middle keys on a straight line are dropped; the output
 * is sorted stably by time; with the last argument false the keys are sorted but not reduced; a
 * NaN time throws; and every input key, random curves included, ends within tolerance of the kept
 * curve.
 */
#include "Keys.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Key3 {
    double time;
    double v[3];
};

// Position keys: three f64 mixed linearly in f64.
struct Linear3 {
    struct Sample {
        double v[3];
    };
    static double time(const Key3& k) { return k.time; }
    static Sample value(const Key3& k) { return {{k.v[0], k.v[1], k.v[2]}}; }
    // w = 0 gives a and w = 1 gives b; for example, a.v[0] = 0, b.v[0] = 1 and w = 0.25 give 0.25.
    static Sample mix(const Key3& a, const Key3& b, double w)
    {
        Sample s;
        for (int i = 0; i < 3; ++i)
            s.v[i] = a.v[i] * (1.0 - w) + b.v[i] * w;
        return s;
    }
    static bool close(const Key3& k, const Sample& s, double e)
    {
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(k.v[i] - s.v[i]) <= e))
                return false;
        return true;
    }
};

// The f32 nearest to 0.0001 is widened to double, so the tolerance is slightly off 0.0001. It
// matches the f32 tolerance that callers pass.
const double kTolerance = static_cast<double>(0.0001f);

std::vector<double> times(const std::vector<Key3>& keys)
{
    std::vector<double> t;
    for (const auto& k : keys)
        t.push_back(k.time);
    return t;
}

TEST(Keys, StraightLineKeepsItsEnds)
{
    const std::vector<Key3> keys{{0, {0, 0, 0}}, {0.5, {0.5, 0, 0}}, {1, {1, 0, 0}}};
    // The key at 0.5 lies exactly on the line from x = 0 to x = 1, so only the two ends are kept.
    EXPECT_EQ(times(pyvkm::prepareKeys<Linear3>(keys, kTolerance, true)), (std::vector<double>{0, 1}));

    // At 0.50011 the middle key is 0.00011 off the line, which is above the tolerance of about
    // 0.0001, so it stays.
    const std::vector<Key3> bent{{0, {0, 0, 0}}, {0.5, {0.50011, 0, 0}}, {1, {1, 0, 0}}};
    EXPECT_EQ(times(pyvkm::prepareKeys<Linear3>(bent, kTolerance, true)), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(times(pyvkm::prepareKeys<Linear3>(keys, kTolerance, false)), (std::vector<double>{0, 0.5, 1}));
}

TEST(Keys, SingleKeyAndSorting)
{
    const std::vector<Key3> one{{3, {1, 2, 3}}};
    EXPECT_EQ(times(pyvkm::prepareKeys<Linear3>(one, kTolerance, true)), (std::vector<double>{3}));

    // The input is given in descending order and comes back ascending. The key at 0.5 with x = 7
    // is far off the line between the ends, so all three keys are kept.
    const std::vector<Key3> descending{{1, {1, 0, 0}}, {0.5, {7, 0, 0}}, {0, {0, 0, 0}}};
    EXPECT_EQ(times(pyvkm::prepareKeys<Linear3>(descending, kTolerance, true)), (std::vector<double>{0, 0.5, 1}));

    // Equal times keep the order they were given in.
    const std::vector<Key3> equal{{1, {1, 0, 0}}, {0, {5, 0, 0}}, {0, {6, 0, 0}}};
    auto sorted = pyvkm::prepareKeys<Linear3>(equal, kTolerance, false);
    EXPECT_EQ(sorted[0].v[0], 5);
    EXPECT_EQ(sorted[1].v[0], 6);
}

TEST(Keys, NanTimeIsRefused)
{
    // A NaN time cannot be ordered, and prepareKeys refuses it with std::invalid_argument.
    const std::vector<Key3> keys{{0, {0, 0, 0}}, {std::nan(""), {1, 0, 0}}};
    EXPECT_THROW(pyvkm::prepareKeys<Linear3>(keys, kTolerance, true), std::invalid_argument);
}

// A single greedy pass would drop the key at 0.75: when it is considered, the
// kept curve runs 0 -> (1.0: 0) and passes it, but the key at 0.5 added later
// bends the curve away from it.
TEST(Keys, EveryKeyEndsWithinToleranceOfTheKeptCurve)
{
    const std::vector<Key3> keys{{0, {0, 0, 0}}, {0.25, {0, 0, 0}}, {0.5, {1, 0, 0}}, {0.75, {0, 0, 0}}, {1, {0, 0, 0}}};
    const auto kept = pyvkm::prepareKeys<Linear3>(keys, kTolerance, true);
    for (const auto& k : keys) {
        const auto s = pyvkm::sampleKeys<Linear3>(kept, k.time);
        EXPECT_TRUE(Linear3::close(k, s, kTolerance)) << "key at " << k.time;
    }
}

TEST(Keys, RandomCurvesAreWithinTolerance)
{
    // This is a linear congruential generator. The top 24 bits are divided by 2^24, which gives
    // values in [0, 1).
    uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / 16777216.0;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<Key3> keys;
        for (int i = 0; i < 40; ++i)
            keys.push_back({next(), {next() < 0.5 ? 0.0 : next(), 0, 0}});
        const auto kept = pyvkm::prepareKeys<Linear3>(keys, kTolerance, true);
        EXPECT_LE(kept.size(), keys.size());
        for (const auto& k : keys)
            EXPECT_TRUE(Linear3::close(k, pyvkm::sampleKeys<Linear3>(kept, k.time), kTolerance));
    }
}

} // namespace
