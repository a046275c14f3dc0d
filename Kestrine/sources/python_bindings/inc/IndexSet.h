// A set of indices below a fixed bound, held as a tree of 64-bit words: a bit
// of level 0 per index, and a bit of each higher level per non-empty word of
// the level below. Insert, erase, membership and the nearest member above or
// below an index each touch one word a level (four levels hold a million
// indices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pyvkm {

class IndexSet {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    explicit IndexSet(size_t bound)
    {
        do {
            bound = (bound + 63) / 64;
            levels_.emplace_back(bound, 0);
        } while (bound > 1);
    }

    bool contains(size_t i) const { return levels_[0][i >> 6] >> (i & 63) & 1; }

    void insert(size_t i)
    {
        for (std::vector<uint64_t>& level : levels_) {
            uint64_t& word = level[i >> 6];
            const bool had = word != 0;
            word |= uint64_t(1) << (i & 63);
            if (had)
                return;
            i >>= 6;
        }
    }

    void erase(size_t i)
    {
        for (std::vector<uint64_t>& level : levels_) {
            uint64_t& word = level[i >> 6];
            word &= ~(uint64_t(1) << (i & 63));
            if (word != 0)
                return;
            i >>= 6;
        }
    }

    // The smallest member >= i, or npos.
    size_t next(size_t i) const
    {
        for (size_t level = 0; level < levels_.size(); ++level) {
            const size_t w = i >> 6;
            if (w >= levels_[level].size())
                return npos;
            const uint64_t bits = levels_[level][w] & (~uint64_t(0) << (i & 63));
            if (bits != 0)
                return descend(level, (w << 6) + size_t(__builtin_ctzll(bits)), false);
            i = w + 1;
        }
        return npos;
    }

    // The largest member < i, or npos.
    size_t prev(size_t i) const
    {
        for (size_t level = 0; level < levels_.size(); ++level) {
            if (i == 0)
                return npos;
            const size_t last = i - 1;
            const size_t w = last >> 6;
            const uint64_t bits = levels_[level][w] & (~uint64_t(0) >> (63 - (last & 63)));
            if (bits != 0)
                return descend(level, (w << 6) + size_t(63 - __builtin_clzll(bits)), true);
            i = w;
        }
        return npos;
    }

private:
    // From a set bit of `level` down to level 0: the lowest member under it,
    // or the highest when `highest` is set.
    size_t descend(size_t level, size_t i, bool highest) const
    {
        while (level-- > 0) {
            const uint64_t word = levels_[level][i];
            i = (i << 6) + size_t(highest ? 63 - __builtin_clzll(word) : __builtin_ctzll(word));
        }
        return i;
    }

    std::vector<std::vector<uint64_t>> levels_;
};

} // namespace pyvkm
