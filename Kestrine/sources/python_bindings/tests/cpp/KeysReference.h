// The first form of the greedy key reduction, kept as the reference that the
// library's reduction must match key for key: it keeps the kept keys in one
// vector in time order, samples them with the library's sampleKeys and
// inserts each new one in place, which costs time quadratic in the number of
// keys kept.
#pragma once

#include "Keys.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace reference {

// Keys sorted by time in, the kept keys out: the keys from the last to the
// first, then the last once more; then passes over all keys while a pass
// keeps a key and some key is not kept.
template <class Family, class Key>
std::vector<Key> reduceKeys(const std::vector<Key>& keys, double tolerance)
{
    if (keys.size() < 2)
        return keys;

    std::vector<Key> kept{keys.front()};
    std::vector<size_t> keptAt{0};
    auto consider = [&](size_t i) {
        auto at = std::lower_bound(keptAt.begin(), keptAt.end(), i);
        if (at != keptAt.end() && *at == i)
            return false;
        const Key& k = keys[i];
        if (Family::close(k, pyvkm::sampleKeys<Family>(kept, Family::time(k)), tolerance))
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

} // namespace reference
