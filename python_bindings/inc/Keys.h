// Animation keys as scripts give them: sorted by time and thinned by a greedy
// reduction that keeps a key only when the curve of the keys kept so far
// misses it by more than the tolerance.
#pragma once

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace pyvkm {

// A key family describes its keys to the reduction:
//   static double time(const Key&);
//   static Sample value(const Key&);                        the key's own value
//   static Sample mix(const Key& a, const Key& b, double w); the curve between a and b
//   static bool close(const Key& k, const Sample& s, double tolerance);
//                                                           every component within tolerance

// The curve of the sorted keys `kept` at time t.
template <class Family, class Key>
auto sampleKeys(const std::vector<Key>& kept, double t)
{
    if (Family::time(kept.front()) >= t)
        return Family::value(kept.front());
    if (t >= Family::time(kept.back()))
        return Family::value(kept.back());
    // first.time < t < last.time: a.time <= t < b.time, so b.time > a.time.
    auto b = std::upper_bound(kept.begin(), kept.end(), t,
                              [](double time, const Key& k) { return time < Family::time(k); });
    auto a = b - 1;
    const double w = (t - Family::time(*a)) / (Family::time(*b) - Family::time(*a));
    return Family::mix(*a, *b, w);
}

// Keys sorted by time in, the thinned keys out (in time order). The greedy
// pass considers the keys from the last to the first and then the last once
// more; passes over all keys repeat until every key lies within the
// tolerance of the kept curve.
template <class Family, class Key>
std::vector<Key> reduceKeys(const std::vector<Key>& keys, double tolerance)
{
    if (keys.size() < 2)
        return keys;

    std::vector<Key> kept{keys.front()};
    auto consider = [&](const Key& k) {
        const double t = Family::time(k);
        if (Family::close(k, sampleKeys<Family>(kept, t), tolerance))
            return false;
        auto at = std::upper_bound(kept.begin(), kept.end(), t,
                                   [](double time, const Key& x) { return time < Family::time(x); });
        kept.insert(at, k);
        return true;
    };

    auto sweep = [&] {
        bool added = false;
        for (size_t i = keys.size(); i-- > 0;)
            added |= consider(keys[i]);
        return added;
    };
    bool added = sweep();
    added |= consider(keys.back());
    while (added)
        added = sweep();
    return kept;
}

// Copies and sorts the keys by time (keys of equal time keep their order) and,
// when `reduce` is set, thins them. A NaN time is refused.
template <class Family, class Key>
std::vector<Key> prepareKeys(std::vector<Key> keys, double tolerance, bool reduce)
{
    for (const Key& k : keys)
        if (std::isnan(Family::time(k)))
            throw std::invalid_argument("key time is NaN");
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key& a, const Key& b) { return Family::time(a) < Family::time(b); });
    if (reduce) {
        std::vector<Key> reduced = reduceKeys<Family>(keys, tolerance);
        if (reduced.size() != keys.size())
            keys = std::move(reduced);
    }
    return keys;
}

} // namespace pyvkm
