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
//
// A key is kept at most once: a key the curve can never come near (one of two
// keys at the same time, a NaN or infinite value) is kept the first time it
// is missed and then left alone, so every pass either keeps a new key or is
// the last, and once every key is kept the keys stand as given.
template <class Family, class Key>
std::vector<Key> reduceKeys(const std::vector<Key>& keys, double tolerance)
{
    if (keys.size() < 2)
        return keys;

    // The kept keys and their places in `keys`. The keys are sorted by time,
    // so ordering the kept ones by place keeps them in time order, and keys
    // of one time in the order given.
    std::vector<Key> kept{keys.front()};
    std::vector<size_t> keptAt{0};
    auto consider = [&](size_t i) {
        auto at = std::lower_bound(keptAt.begin(), keptAt.end(), i);
        if (at != keptAt.end() && *at == i)
            return false;
        const Key& k = keys[i];
        if (Family::close(k, sampleKeys<Family>(kept, Family::time(k)), tolerance))
            return false;
        kept.insert(kept.begin() + (at - keptAt.begin()), k);
        keptAt.insert(at, i);
        return true;
    };

    auto sweep = [&] {
        bool added = false;
        for (size_t i = keys.size(); i-- > 0;)
            added |= consider(i);
        return added;
    };
    bool added = sweep();
    added |= consider(keys.size() - 1);
    while (added && kept.size() < keys.size())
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
