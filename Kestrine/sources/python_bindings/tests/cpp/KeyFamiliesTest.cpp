// The key reduction ends for every key family, whatever the keys: keys that
// share a time (stepped keys) and NaN or infinite values are kept once, and
// when every key is kept the keys stand as given.
#include "Keys.h"
#include "Properties.h"
#include "ScriptForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Builds a key of each family with every component set to v.
template <class Family>
struct KeyMaker;

template <>
struct KeyMaker<pyvkm::PositionKeyFamily> {
    static model::PositionKey make(double t, double v) { return {t, osg::Vec3d(v, v, v)}; }
    static double first(const model::PositionKey& k) { return k.value.x(); }
};

template <>
struct KeyMaker<pyvkm::RotationKeyFamily> {
    static model::RotationKey make(double t, double v) { return {t, osg::Quat(v, v, v, v)}; }
    static double first(const model::RotationKey& k) { return k.value.x(); }
};

template <>
struct KeyMaker<pyvkm::FloatKeyFamily> {
    static pyvkm::FloatKeyFamily::Key make(double t, double v) { return {t, float(v)}; }
    static double first(const pyvkm::FloatKeyFamily::Key& k) { return k.value; }
};

template <class V>
struct KeyMaker<pyvkm::VecKeyFamily<V>> {
    static typename pyvkm::VecKeyFamily<V>::Key make(double t, double v)
    {
        V value;
        for (int i = 0; i < V::num_components; ++i)
            value[i] = float(v);
        return {t, value};
    }
    static double first(const typename pyvkm::VecKeyFamily<V>::Key& k) { return k.value[0]; }
};

template <class Family>
class KeyFamilies : public testing::Test {};

using Families = testing::Types<pyvkm::PositionKeyFamily, pyvkm::RotationKeyFamily, pyvkm::FloatKeyFamily,
                                pyvkm::VecKeyFamily<osg::Vec2f>, pyvkm::VecKeyFamily<osg::Vec3f>>;
TYPED_TEST_SUITE(KeyFamilies, Families);

constexpr double kTolerance = 0.001f;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* what;
    std::vector<std::pair<double, double>> keys; // (time, value), sorted by time
    std::vector<double> kept;                    // first component of each kept key
};

TYPED_TEST(KeyFamilies, ReductionEndsAndKeepsEachKeyOnce)
{
    using Maker = KeyMaker<TypeParam>;
    const Case cases[] = {
        {"stepped pair", {{0, 0}, {0, 1}}, {0, 1}},
        {"stepped pair, equal values", {{0, 1}, {0, 1}}, {1}},
        {"step inside a ramp", {{0, 0}, {0.5, 0}, {0.5, 1}, {1, 1}}, {0, 0, 1, 1}},
        {"step after a dropped key", {{0, 0}, {0.25, 0}, {0.5, 0}, {0.5, 1}, {1, 1}}, {0, 0, 1, 1}},
        {"three keys at one time", {{2, 0}, {2, 1}, {2, 2}}, {0, 1, 2}},
        {"NaN value", {{0, 0}, {0.5, kNaN}, {1, 1}}, {0, kNaN, 1}},
        {"NaN first value", {{0, kNaN}, {1, 1}}, {kNaN, 1}},
        {"infinite value", {{0, 0}, {0.5, kInf}, {1, 0}}, {0, kInf, 0}},
        {"infinite last value", {{0, 0}, {0.5, 0}, {1, -kInf}}, {0, 0, -kInf}},
        {"line stays thinned", {{0, 0}, {0.25, 0}, {0.5, 0}, {1, 0}}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<typename TypeParam::Key> keys;
        for (const auto& [t, v] : c.keys)
            keys.push_back(Maker::make(t, v));
        const auto out = pyvkm::prepareKeys<TypeParam>(keys, kTolerance, true);
        ASSERT_EQ(out.size(), c.kept.size()) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            const double got = Maker::first(out[i]);
            if (std::isnan(c.kept[i]))
                EXPECT_TRUE(std::isnan(got)) << c.what << " key " << i;
            else if (std::isinf(c.kept[i]))
                EXPECT_EQ(got, c.kept[i]) << c.what << " key " << i;
            else
                EXPECT_NEAR(got, c.kept[i], 1e-9) << c.what << " key " << i;
        }
    }
}

// When every key stays, the result is the sorted input itself: keys of one
// time keep the order they were given in.
TYPED_TEST(KeyFamilies, EveryKeyKeptGivesTheKeysAsGiven)
{
    using Maker = KeyMaker<TypeParam>;
    const std::vector<typename TypeParam::Key> keys{Maker::make(1, 5), Maker::make(1, 3), Maker::make(1, 4)};
    const auto out = pyvkm::reduceKeys<TypeParam>(keys, kTolerance);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Maker::first(out[0]), 5);
    EXPECT_EQ(Maker::first(out[1]), 3);
    EXPECT_EQ(Maker::first(out[2]), 4);
}

} // namespace
