// The key reduction keeps exactly the keys that its first, quadratic form
// (KeysReference.h) kept: the same keys in the same order, bit for bit, for
// every key family, over seeded random curves of every shape that scripts
// give (noisy, smooth, stepped, near the tolerance, equal times, NaN and
// infinite values).
#include "Keys.h"
#include "KeysReference.h"
#include "Properties.h"
#include "ScriptForms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

template <class T>
uint64_t bitsOf(T v)
{
    if constexpr (sizeof(T) == 4) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    } else {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return b;
    }
}

// Component c of each family's key value, and the tolerance its callers
// give: 0.001 for properties and lights, the single-precision 0.0001 for
// animation channels.
template <class Family>
struct Access;

template <>
struct Access<pyvkm::FloatKeyFamily> {
    static constexpr int size = 1;
    static constexpr double tolerance = double(0.001f);
    static void set(pyvkm::FloatKeyFamily::Key& k, int, double v) { k.value = float(v); }
    static uint64_t bits(const pyvkm::FloatKeyFamily::Key& k, int) { return bitsOf(k.value); }
};

template <class V>
struct Access<pyvkm::VecKeyFamily<V>> {
    static constexpr int size = V::num_components;
    static constexpr double tolerance = double(0.001f);
    static void set(typename pyvkm::VecKeyFamily<V>::Key& k, int c, double v) { k.value[c] = float(v); }
    static uint64_t bits(const typename pyvkm::VecKeyFamily<V>::Key& k, int c) { return bitsOf(k.value[c]); }
};

// Channel keys: f64 components.
template <class Key, int N>
struct ChannelAccess {
    static constexpr int size = N;
    static constexpr double tolerance = double(0.0001f);
    static void set(Key& k, int c, double v) { k.value[c] = v; }
    static uint64_t bits(const Key& k, int c) { return bitsOf(k.value[c]); }
};

template <>
struct Access<pyvkm::PositionKeyFamily> : ChannelAccess<model::PositionKey, 3> {};

template <>
struct Access<pyvkm::RotationKeyFamily> : ChannelAccess<model::RotationKey, 4> {};

enum class Shape { Noisy, Smooth, Stepped, Walk, NearTolerance, EqualTimes, Special, Grid };

const char* shapeName(Shape s)
{
    switch (s) {
    case Shape::Noisy: return "noisy";
    case Shape::Smooth: return "smooth";
    case Shape::Stepped: return "stepped";
    case Shape::Walk: return "walk";
    case Shape::NearTolerance: return "near the tolerance";
    case Shape::EqualTimes: return "equal times";
    case Shape::Special: return "NaN and infinite values";
    case Shape::Grid: return "values on a grid of the tolerance";
    }
    return "";
}

// A curve of n keys of the shape, in the order a script would give them
// (times as f32, as scripts pass them; equal times out of order).
template <class Family>
std::vector<typename Family::Key> makeCurve(Shape shape, size_t n, double tolerance, std::mt19937_64& rng)
{
    using A = Access<Family>;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    std::vector<double> times(n);
    for (size_t i = 0; i < n; ++i)
        times[i] = float(double(i) / double(n));
    if (shape == Shape::EqualTimes || shape == Shape::Grid) {
        const double slots = std::max(1.0, std::floor(double(n) / (1.0 + 7.0 * u(rng))));
        for (double& t : times)
            t = float(std::floor(u(rng) * slots) / slots);
    }

    // Per component: sines of random frequency and phase, steps, a walk.
    double freq[4], phase[4], level[4], walk[4];
    for (int c = 0; c < 4; ++c) {
        freq[c] = 0.5 + 6.0 * u(rng);
        phase[c] = 6.3 * u(rng);
        level[c] = u(rng);
        walk[c] = 0.0;
    }
    std::vector<typename Family::Key> keys(n);
    for (size_t i = 0; i < n; ++i) {
        auto& k = keys[i];
        k.time = times[i];
        const double t = times[i];
        const bool step = shape == Shape::Stepped && u(rng) < 0.05;
        // A step at an equal time: two keys at one time, the second with the new level.
        if (step && i > 0 && u(rng) < 0.5)
            k.time = keys[i - 1].time;
        double v[4];
        for (int c = 0; c < 4; ++c) {
            const double smooth = std::sin(freq[c] * t * 6.3 + phase[c]);
            switch (shape) {
            case Shape::Noisy:
                v[c] = u(rng);
                break;
            case Shape::Smooth:
            case Shape::Special:
                v[c] = smooth;
                break;
            case Shape::Stepped:
                if (step)
                    level[c] = u(rng);
                v[c] = level[c];
                break;
            case Shape::Walk:
                walk[c] += (u(rng) - 0.5) * 6.0 * tolerance;
                v[c] = walk[c];
                break;
            case Shape::NearTolerance:
                v[c] = 0.25 * t + (u(rng) - 0.5) * 3.0 * tolerance;
                break;
            case Shape::EqualTimes:
                v[c] = u(rng) < 0.5 ? smooth : u(rng);
                break;
            case Shape::Grid: // a key may be near one curve and far from the next
                v[c] = std::floor(u(rng) * 4.0) * 0.75 * tolerance;
                break;
            }
        }
        if (A::size == 4 && shape != Shape::Grid) { // rotations: unit quaternions, whose spherical mix is defined
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            for (double& x : v)
                x = len > 0.0 ? x / len : x;
        }
        if (shape == Shape::Special && u(rng) < 0.03) {
            const double special[] = {nan, inf, -inf};
            v[size_t(u(rng) * A::size)] = special[size_t(u(rng) * 3)];
        }
        for (int c = 0; c < A::size; ++c)
            A::set(k, c, v[c]);
    }
    if (shape == Shape::Special && n > 2) {
        if (u(rng) < 0.5)
            keys.front().time = -inf;
        if (u(rng) < 0.5)
            keys.back().time = inf;
    }
    if (shape == Shape::EqualTimes || shape == Shape::Stepped || shape == Shape::Grid)
        std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// The reference's whole preparation: stable sort by time, reduce, and take
// the reduced keys when their count differs.
template <class Family, class Key>
std::vector<Key> referencePrepare(std::vector<Key> keys, double tolerance)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return Family::time(a) < Family::time(b); });
    std::vector<Key> reduced = reference::reduceKeys<Family>(keys, tolerance);
    if (reduced.size() != keys.size())
        keys = std::move(reduced);
    return keys;
}

template <class Family, class Key>
std::string firstDifference(const std::vector<Key>& expected, const std::vector<Key>& actual)
{
    using A = Access<Family>;
    if (expected.size() != actual.size())
        return "kept " + std::to_string(actual.size()) + " keys, expected " + std::to_string(expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        bool same = bitsOf(expected[i].time) == bitsOf(actual[i].time);
        for (int c = 0; c < A::size; ++c)
            same = same && A::bits(expected[i], c) == A::bits(actual[i], c);
        if (!same)
            return "key " + std::to_string(i) + " differs";
    }
    return "";
}

template <class Family>
class KeyReduction : public testing::Test {};

using Families = testing::Types<pyvkm::FloatKeyFamily, pyvkm::VecKeyFamily<osg::Vec2f>,
                                pyvkm::VecKeyFamily<osg::Vec3f>, pyvkm::PositionKeyFamily, pyvkm::RotationKeyFamily>;
TYPED_TEST_SUITE(KeyReduction, Families);

TYPED_TEST(KeyReduction, KeepsTheKeysOfTheReferenceOnRandomCurves)
{
    const double tolerance = Access<TypeParam>::tolerance;
    const Shape shapes[] = {Shape::Noisy,         Shape::Smooth,     Shape::Stepped, Shape::Walk,
                            Shape::NearTolerance, Shape::EqualTimes, Shape::Special};
    const size_t sizes[] = {0, 1, 2, 3, 4, 7, 16, 65, 300, 1500};
    auto check = [&](Shape shape, size_t n, uint64_t seed) {
        std::mt19937_64 rng(seed * 1000003u + n);
        const auto keys = makeCurve<TypeParam>(shape, n, tolerance, rng);
        const auto expected = referencePrepare<TypeParam>(keys, tolerance);
        const auto actual = pyvkm::prepareKeys<TypeParam>(keys, tolerance, true);
        const std::string difference = firstDifference<TypeParam>(expected, actual);
        EXPECT_EQ(difference, "") << shapeName(shape) << ", " << n << " keys, seed " << seed;
        return difference.empty();
    };
    for (const Shape shape : shapes)
        for (const size_t n : sizes)
            for (uint64_t seed = 1; seed <= 6; ++seed)
                if (!check(shape, n, seed))
                    return;
    // Short curves of a few values a little more than the tolerance apart,
    // many of them: every order in which a key meets a curve it is near and
    // then one it is far from.
    const size_t shortSizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48};
    for (const size_t n : shortSizes)
        for (uint64_t seed = 1; seed <= 400; ++seed)
            if (!check(Shape::Grid, n, seed))
                return;
}

} // namespace
