// The weld through a k-d tree over all the floats of the vertices: the search
// that serves every mesh, also those whose positions cannot separate the
// vertices (a shared position, NaN or infinite positions), since it prunes on
// whichever floats do.
//
// The tree is balanced and laid out implicitly in one array: the node of a
// range [lo, hi) is the item at lo + (hi - lo) / 2, its left subtree the items
// before it and its right subtree the items after it; a range of at most
// LEAF_SIZE items is a leaf, whose items the search tests one by one. Each
// range splits on the float along which its box is longest, NaN left out.
//
// The search finds every vertex that welds to the query: on the float that
// must be equal, vertices with another value cannot weld; on any other, only
// vertices within epsilon can, or NaN on that float (a NaN difference counts
// as within). NaN sorts after every number, so only a right subtree holds NaN
// on its node's float, and a flag tells the search when it does.
//
// Visiting the vertices in order, each kept vertex takes every later vertex
// that welds to it and has not merged yet.

#include "utils/VertexWeld.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace model {

namespace {

constexpr size_t LEAF_SIZE = 8;
constexpr uint32_t NAN_RIGHT = 1u << 31;
// Each left subtree holds at most half of its range.
constexpr size_t MAX_DEPTH = 40;

class WeldTree {
public:
    WeldTree(const float* data, uint32_t count, uint32_t k, float epsilon)
        : data_(data), k_(k), epsilon_(epsilon), items_(count), split_(count, 0), boxes_(MAX_DEPTH * 2 * size_t(k))
    {
        std::iota(items_.begin(), items_.end(), 0u);
        float* min = boxes_.data();
        float* max = boxes_.data() + k;
        std::fill(min, max, INFINITY);
        std::fill(max, max + k, -INFINITY);
        for (uint32_t v = 0; v < count; ++v) {
            const float* vertex = at(v);
            for (uint32_t a = 0; a < k; ++a) {
                if (std::isnan(vertex[a])) {
                    hasNaN_ = true;
                    continue;
                }
                min[a] = std::min(min[a], vertex[a]);
                max[a] = std::max(max[a], vertex[a]);
            }
        }
        build(0, count, 0);
    }

    // Appends every vertex that welds to vertex v (v included).
    void query(uint32_t v, zu::vector<uint32_t>& result) const { search(0, items_.size(), at(v), result); }

private:
    const float* at(uint32_t v) const { return data_ + size_t(v) * k_; }

    // The box of a range at depth d (its minimum and maximum floats, NaN left
    // out) is boxes_[d]; a split only guides the choice of the next float.
    float* boxAt(size_t depth) { return boxes_.data() + depth * 2 * k_; }

    void build(size_t lo, size_t hi, size_t depth)
    {
        float* box = boxAt(depth);
        while (hi - lo > LEAF_SIZE) {
            const float* min = box;
            const float* max = box + k_;
            // An infinite float alone has no extent (inf - inf is NaN).
            uint32_t axis = 0;
            float longest = -INFINITY;
            for (uint32_t a = 0; a < k_; ++a)
                if (max[a] - min[a] > longest) {
                    longest = max[a] - min[a];
                    axis = a;
                }

            const size_t mid = lo + (hi - lo) / 2;
            auto first = items_.begin() + ptrdiff_t(lo);
            auto middle = items_.begin() + ptrdiff_t(mid);
            auto last = items_.begin() + ptrdiff_t(hi);
            if (hasNaN_) {
                std::nth_element(first, middle, last, [this, axis](uint32_t a, uint32_t b) {
                    const float x = at(a)[axis];
                    const float y = at(b)[axis];
                    return x < y || (std::isnan(y) && !std::isnan(x));
                });
            } else {
                std::nth_element(first, middle, last,
                                 [this, axis](uint32_t a, uint32_t b) { return at(a)[axis] < at(b)[axis]; });
            }
            split_[mid] = axis;
            if (hasNaN_ && std::any_of(middle + 1, last, [this, axis](uint32_t v) { return std::isnan(at(v)[axis]); }))
                split_[mid] |= NAN_RIGHT;

            const float median = at(items_[mid])[axis];
            float* left = boxAt(depth + 1);
            std::copy_n(box, 2 * k_, left);
            if (!std::isnan(median)) {
                left[k_ + axis] = median;
                box[axis] = median;
            }
            build(lo, mid, depth + 1);
            lo = mid + 1;
        }
    }

    void search(size_t lo, size_t hi, const float* q, zu::vector<uint32_t>& result) const
    {
        while (hi - lo > LEAF_SIZE) {
            const size_t mid = lo + (hi - lo) / 2;
            const uint32_t node = items_[mid];
            const float* p = at(node);
            bool left = true;
            bool right = true;
            if (weldMatch(p, q, k_, epsilon_)) {
                result.push_back(node);
            } else {
                const uint32_t axis = split_[mid] & ~NAN_RIGHT;
                const float reach = axis == WELD_EXACT_FLOAT ? 0.0f : epsilon_;
                if (std::fabs(q[axis] - p[axis]) > reach) {
                    if (p[axis] > q[axis])
                        right = (split_[mid] & NAN_RIGHT) != 0;
                    else
                        left = false;
                }
            }
            if (left && right)
                search(lo, mid, q, result);
            if (right)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (size_t i = lo; i < hi; ++i)
            if (weldMatch(at(items_[i]), q, k_, epsilon_))
                result.push_back(items_[i]);
    }

    const float* data_;
    uint32_t k_;
    float epsilon_;
    zu::vector<uint32_t> items_;
    zu::vector<uint32_t> split_;
    zu::vector<float> boxes_;
    bool hasNaN_ = false;
};

} // namespace

void weldByTree(const float* vertices, uint32_t count, uint32_t k, float epsilon, uint32_t* target)
{
    std::iota(target, target + count, 0u);
    const WeldTree tree(vertices, count, k, epsilon);
    zu::vector<uint32_t> matches;
    matches.reserve(128);
    for (uint32_t i = 0; i < count; ++i) {
        if (target[i] != i)
            continue;
        matches.clear();
        tree.query(i, matches);
        for (uint32_t j : matches)
            if (j > i && target[j] == j)
                target[j] = i;
    }
}

} // namespace model
