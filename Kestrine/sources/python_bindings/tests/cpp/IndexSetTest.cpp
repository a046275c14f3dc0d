// The index set answers as an ordered set of the same indices would, across
// word and level edges: bounds of one word, just past one and two levels of
// words, and a bound of four levels.
#include "IndexSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

size_t nextIn(const std::set<size_t>& s, size_t i)
{
    auto it = s.lower_bound(i);
    return it == s.end() ? pyvkm::IndexSet::npos : *it;
}

size_t prevIn(const std::set<size_t>& s, size_t i)
{
    auto it = s.lower_bound(i);
    return it == s.begin() ? pyvkm::IndexSet::npos : *--it;
}

TEST(IndexSet, AnswersAsAnOrderedSet)
{
    const size_t bounds[] = {1, 2, 63, 64, 65, 4095, 4096, 4097, 262145, 300000};
    for (const size_t bound : bounds) {
        std::mt19937_64 rng(bound);
        std::uniform_int_distribution<size_t> any(0, bound - 1);
        pyvkm::IndexSet set(bound);
        std::set<size_t> expected;
        // Clustered indices at the edges and at random, inserted and erased.
        auto pick = [&]() -> size_t {
            switch (rng() % 4) {
            case 0: return rng() % std::min<size_t>(bound, 70);
            case 1: return bound - 1 - rng() % std::min<size_t>(bound, 70);
            default: return any(rng);
            }
        };
        for (int step = 0; step < 3000; ++step) {
            const size_t i = pick();
            if (rng() % 3 == 0) {
                set.erase(i);
                expected.erase(i);
            } else {
                set.insert(i);
                expected.insert(i);
            }
            const size_t q = rng() % (bound + 1); // every place, the bound itself too
            ASSERT_EQ(set.next(q), nextIn(expected, q)) << "bound " << bound << " step " << step << " next " << q;
            ASSERT_EQ(set.prev(q), prevIn(expected, q)) << "bound " << bound << " step " << step << " prev " << q;
            if (q < bound) {
                ASSERT_EQ(set.contains(q), expected.count(q) == 1) << "bound " << bound << " step " << step;
            }
        }
        // A walk over the members both ways gives them all, in order.
        std::vector<size_t> up, down;
        for (size_t i = set.next(0); i != pyvkm::IndexSet::npos; i = set.next(i + 1))
            up.push_back(i);
        for (size_t i = set.prev(bound); i != pyvkm::IndexSet::npos; i = set.prev(i))
            down.insert(down.begin(), i);
        EXPECT_EQ(up, std::vector<size_t>(expected.begin(), expected.end())) << "bound " << bound;
        EXPECT_EQ(down, up) << "bound " << bound;
    }
}

} // namespace
