// Animation keys as scripts give them: sorted by time and thinned by a greedy
// reduction that keeps a key only when the curve of the keys kept so far
// misses it by more than the tolerance.
#pragma once

#include "IndexSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pyvkm {

// A key family describes its keys to the reduction:
//   static double time(const Key&);
//   static Sample value(const Key&);                        the key's own value
//   static Sample mix(const Key& a, const Key& b, double w); the curve between a and b
//   static bool close(const Key& k, const Sample& s, double tolerance);
//                                                           every component within tolerance

// The curve between the keys a and b (a.time <= t <= b.time, b.time > a.time)
// at time t.
template <class Family, class Key>
auto mixKeys(const Key& a, const Key& b, double t)
{
    const double w = (t - Family::time(a)) / (Family::time(b) - Family::time(a));
    return Family::mix(a, b, w);
}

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
    return mixKeys<Family>(*(b - 1), *b, t);
}

// Keys sorted by time (no NaN time) in, the thinned keys out (in time order).
// The greedy pass considers the keys from the last to the first and then the
// last once more; passes over all keys repeat until every key lies within the
// tolerance of the kept curve.
//
// A key is kept at most once: a key the curve can never come near (one of two
// keys at the same time, a NaN or infinite value) is kept the first time it
// is missed and then left alone, so every pass either keeps a new key or is
// the last, and once every key is kept the keys stand as given.
//
// The kept keys are a set of places in `keys`; since the keys are sorted, the
// places order the kept keys by time, and keys of one time in the order given.
// Key i meets the curve between the kept keys around the end of its run of
// equal times, so whether it is dropped depends only on that pair of kept
// keys, its "gap" (the last kept key alone when it lies beyond it). A dropped
// key is considered again only when its gap has changed since it was last
// considered: the passes after the first go from gap to gap through the gaps
// made since then and skip the rest, which would drop the same keys again.
// Each consideration and each gap costs a few lookups in the sets of places,
// so the result of the plain passes comes in time near n log n.
template <class Family, class Key>
std::vector<Key> reduceKeys(const std::vector<Key>& keys, double tolerance)
{
    const size_t n = keys.size();
    if (n < 2)
        return keys;

    // Keys lo[i] .. hi[i] - 1 share key i's time.
    std::vector<size_t> lo(n), hi(n);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && !(Family::time(keys[i]) < Family::time(keys[j])))
            ++j;
        std::fill(lo.begin() + i, lo.begin() + j, i);
        std::fill(hi.begin() + i, hi.begin() + j, j);
        i = j;
    }

    // The gap that starts at kept key g runs up to the next kept key h and
    // holds the keys lo[g] .. lo[h] - 1 (up to the last key after the last
    // kept key). made[g] is the step at which the gap took its present form;
    // `fresh` holds the gaps that may hold a key not considered since then.
    // Steps count the considerations: pass p considers key j at step
    // p * n + (n - 1 - j); pass 1 is the second look at the last key.
    IndexSet kept(n), fresh(n);
    std::vector<uint64_t> made(n, 0);
    kept.insert(0);
    size_t count = 1;
    size_t last = 0;
    uint64_t now = 0;
    auto stepOf = [n](uint64_t pass, size_t j) { return pass * n + (n - 1 - j); };

    auto gapEnd = [&](size_t g) {
        const size_t h = kept.next(g + 1);
        return h == IndexSet::npos ? n : lo[h];
    };
    auto remake = [&](size_t g) {
        made[g] = now;
        const size_t end = gapEnd(g);
        // A gap that holds no key, or only its own kept key, has nothing to consider.
        if (end <= lo[g] || (lo[g] == g && end == g + 1))
            fresh.erase(g);
        else
            fresh.insert(g);
    };
    // Considers key i (not kept); answers whether it was kept.
    auto consider = [&](size_t i) {
        const Key& k = keys[i];
        const double t = Family::time(k);
        bool near;
        if (Family::time(keys[0]) >= t)
            near = Family::close(k, Family::value(keys[0]), tolerance);
        else if (t >= Family::time(keys[last]))
            near = Family::close(k, Family::value(keys[last]), tolerance);
        else
            near = Family::close(k, mixKeys<Family>(keys[kept.prev(hi[i])], keys[kept.next(hi[i])], t), tolerance);
        if (near)
            return false;
        const size_t before = kept.prev(i);
        kept.insert(i);
        ++count;
        last = std::max(last, i);
        remake(before);
        remake(i);
        return true;
    };

    bool added = false;
    for (size_t j = n; j-- > 0;) {
        now = stepOf(0, j);
        if (!kept.contains(j))
            added |= consider(j);
    }
    now = stepOf(1, n - 1);
    if (!kept.contains(n - 1))
        added |= consider(n - 1);

    for (uint64_t pass = 2; added && count < n; ++pass) {
        added = false;
        // The step at which key j was last considered.
        auto lastSeen = [&](size_t j) {
            if (pass > 2)
                return stepOf(pass - 1, j);
            return j == n - 1 ? stepOf(1, j) : stepOf(0, j);
        };
        // Keys at and above `top` are done in this pass.
        size_t top = n;
        while (top > 0) {
            const size_t g = fresh.prev(kept.prev(hi[top - 1]) + 1);
            if (g == IndexSet::npos)
                break;
            // The keys of the gap that are older than the gap come first
            // (the scan goes down): consider them down to the first key that
            // has met the gap already; the keys below it have too.
            size_t j = std::min(top, gapEnd(g));
            bool keptOne = false;
            while (j-- > lo[g]) {
                if (kept.contains(j))
                    continue;
                if (!(made[g] > lastSeen(j))) {
                    if (j == n - 1) // seen in pass 1, out of turn: the keys below may be older
                        continue;
                    break;
                }
                now = stepOf(pass, j);
                if (consider(j)) {
                    keptOne = true;
                    break;
                }
            }
            if (keptOne) {
                added = true;
                top = j;
                continue;
            }
            // Every key of a gap made before this pass has now met it.
            if (made[g] / n < pass)
                fresh.erase(g);
            top = lo[g];
        }
    }

    std::vector<Key> out;
    out.reserve(count);
    for (size_t i = 0; i != IndexSet::npos; i = kept.next(i + 1))
        out.push_back(keys[i]);
    return out;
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
