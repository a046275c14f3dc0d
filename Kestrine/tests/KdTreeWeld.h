// The reference weld of the weld tests: the k-d tree over the three position
// floats that the model library used before its grid. It finds every vertex
// that welds to a kept vertex (pruning on the positions only, so it is slow
// where positions cannot separate the vertices) and serves as the independent
// answer that the library's searches are compared with.
#pragma once

#include "Indices.h"
#include "Vertices.h"
#include "utils/VertexWeld.h"
#include "zu/Exception.h"
#include "zu/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace reference {


using model::weldMatch;

// A balanced k-d tree over the vertices, splitting on the three position
// floats. It is laid out implicitly in one array: the node of a range
// [lo, hi) is the item at lo + (hi - lo) / 2, its left subtree the items
// before it and its right subtree the items after it; a range of at most
// LEAF_SIZE items is a leaf, whose items the search tests one by one.
//
// The search is exact: it finds every vertex that welds to the query, however
// the ranges were split. So each range splits on the axis along which the box
// of its points is longest, which keeps flat meshes (all points within
// epsilon on one axis) and grids (many equal values on an axis) from
// splitting where nothing can be pruned.
class KdTree {
public:
    // data holds count vertices of k >= 3 floats each and must outlive the
    // tree.
    KdTree(const float* data, uint32_t count, uint32_t k) : data_(data), k_(k), items_(count), split_(count, 0)
    {
        Box box;
        for (uint32_t v = 0; v < count; ++v) {
            const float* vertex = data + size_t(v) * k;
            items_[v] = {{vertex[0], vertex[1], vertex[2]}, v};
            for (int axis = 0; axis < 3; ++axis) {
                const float x = vertex[axis];
                if (std::isnan(x)) {
                    hasNaN_ = true;
                    continue;
                }
                box.min[axis] = std::min(box.min[axis], x);
                box.max[axis] = std::max(box.max[axis], x);
            }
        }
        build(0, count, box);
    }

    // Appends to result every vertex that welds to the query vertex (the
    // query vertex itself included).
    void query(zu::vector<uint32_t>& result, const float* vertex, float epsilon) const
    {
        search(0, items_.size(), result, vertex, epsilon);
    }

private:
    struct Item {
        float key[3];
        uint32_t vertex;
    };

    // Bounds of a range's points (NaN left out); a heuristic for the split
    // only.
    struct Box {
        float min[3] = {INFINITY, INFINITY, INFINITY};
        float max[3] = {-INFINITY, -INFINITY, -INFINITY};
    };

    // split_ per node: the axis in the low bits, and NAN_RIGHT when the right
    // subtree holds a NaN on that axis.
    static constexpr size_t LEAF_SIZE = 8;
    static constexpr uint8_t AXIS_MASK = 3;
    static constexpr uint8_t NAN_RIGHT = 4;

    // Orders the items by one position float; NaN comes after every number,
    // so the order stays a strict weak order whatever the data hold. Data
    // without NaN positions is ordered by a plain comparison.
    struct AxisLess {
        uint32_t axis;
        bool operator()(const Item& a, const Item& b) const
        {
            const float x = a.key[axis];
            const float y = b.key[axis];
            return x < y || (std::isnan(y) && !std::isnan(x));
        }
    };

    void build(size_t lo, size_t hi, Box box)
    {
        while (hi - lo > LEAF_SIZE) {
            uint32_t axis = 0;
            float longest = box.max[0] - box.min[0];
            for (uint32_t a = 1; a < 3; ++a)
                if (box.max[a] - box.min[a] > longest) {
                    longest = box.max[a] - box.min[a];
                    axis = a;
                }
            const size_t mid = lo + (hi - lo) / 2;
            if (hasNaN_)
                std::nth_element(items_.begin() + ptrdiff_t(lo), items_.begin() + ptrdiff_t(mid),
                                 items_.begin() + ptrdiff_t(hi), AxisLess{axis});
            else
                std::nth_element(items_.begin() + ptrdiff_t(lo), items_.begin() + ptrdiff_t(mid),
                                 items_.begin() + ptrdiff_t(hi),
                                 [axis](const Item& a, const Item& b) { return a.key[axis] < b.key[axis]; });
            split_[mid] = uint8_t(axis);
            // NaN sorts last, so only a right subtree can hold a NaN on the
            // node's axis; the search cannot prune such a subtree by value.
            if (hasNaN_ && std::any_of(items_.begin() + ptrdiff_t(mid + 1), items_.begin() + ptrdiff_t(hi),
                                       [axis](const Item& item) { return std::isnan(item.key[axis]); }))
                split_[mid] |= NAN_RIGHT;

            const float median = items_[mid].key[axis];
            Box left = box;
            if (!std::isnan(median)) {
                left.max[axis] = median;
                box.min[axis] = median;
            }
            build(lo, mid, left);
            lo = mid + 1;
        }
    }

    // Whether the item's vertex welds to q. The position floats, which the
    // item holds, decide most pairs without a look at the vertex data.
    bool matches(const Item& item, const float* q, float epsilon) const
    {
        return !(std::fabs(q[0] - item.key[0]) > epsilon) && !(std::fabs(q[1] - item.key[1]) > epsilon) &&
               !(std::fabs(q[2] - item.key[2]) > epsilon) &&
               weldMatch(data_ + size_t(item.vertex) * k_, q, k_, epsilon);
    }

    void search(size_t lo, size_t hi, zu::vector<uint32_t>& result, const float* q, float epsilon) const
    {
        while (hi - lo > LEAF_SIZE) {
            const size_t mid = lo + (hi - lo) / 2;
            const Item& node = items_[mid];
            bool left = true;
            bool right = true;
            if (matches(node, q, epsilon)) {
                result.push_back(node.vertex);
            } else {
                const uint32_t axis = split_[mid] & AXIS_MASK;
                // Every vertex that welds to q lies within epsilon of it on
                // this axis (or is NaN there).
                if (std::fabs(q[axis] - node.key[axis]) > epsilon) {
                    if (node.key[axis] > q[axis])
                        right = (split_[mid] & NAN_RIGHT) != 0;
                    else
                        left = false;
                }
            }
            if (left && right)
                search(lo, mid, result, q, epsilon);
            if (right)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (size_t i = lo; i < hi; ++i)
            if (matches(items_[i], q, epsilon))
                result.push_back(items_[i].vertex);
    }

    const float* data_;
    uint32_t k_;
    zu::vector<Item> items_;
    zu::vector<uint8_t> split_;
    bool hasNaN_ = false;
};

// Removes the unused vertices of a mesh and welds the rest within epsilon;
// answers the number of vertices removed (unused ones plus merged ones).
//
// A vertex merges into the first (lowest-numbered) unmerged vertex that it
// welds to; a merged vertex is never a target, so matches are not chained.
// The kept vertices keep their order, and the indices follow them.
inline int32_t weldVertices(model::Vertices& vertices, model::Indices& indices, float epsilon)
{
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");
    zu::vector<uint32_t>& list = indices.indices;
    const uint32_t count = vertices.getVertexCount();
    if (count == 0) {
        if (!list.empty())
            throw std::out_of_range("invalid vector<bool> subscript");
        return 0;
    }

    // Unused vertices: number[v] becomes v's place among the used vertices.
    constexpr uint32_t UNUSED = UINT32_MAX;
    zu::vector<uint32_t> number(count, UNUSED);
    for (uint32_t index : list) {
        if (index >= count)
            throw std::out_of_range("invalid vector<bool> subscript");
        number[index] = 0;
    }

    zu::vector<float> data = vertices.getInterleaved();
    const size_t k = data.size() / count;
    uint32_t used = 0;
    for (uint32_t v = 0; v < count; ++v) {
        if (number[v] == UNUSED)
            continue;
        if (used != v)
            std::copy_n(data.begin() + ptrdiff_t(v * k), k, data.begin() + ptrdiff_t(used * k));
        number[v] = used++;
    }
    const uint32_t removed = count - used;

    // Welding: target[v] is v itself, or the earlier vertex that v merges
    // into. A tree needs the three position floats: data with fewer floats
    // per vertex is not welded.
    uint32_t merged = 0;
    zu::vector<uint32_t> target;
    if (k >= 3 && used > 1) {
        target.resize(used);
        std::iota(target.begin(), target.end(), 0u);
        const KdTree tree(data.data(), used, uint32_t(k));
        zu::vector<uint32_t> matches;
        matches.reserve(128);
        for (uint32_t i = 0; i < used; ++i) {
            if (target[i] != i)
                continue;
            matches.clear();
            tree.query(matches, data.data() + size_t(i) * k, epsilon);
            if (matches.size() < 2)
                continue;
            for (uint32_t j : matches)
                if (j > i && target[j] == j) {
                    target[j] = i;
                    ++merged;
                }
        }
    }

    if (removed == 0 && merged == 0)
        return 0;

    // Renumbering: a kept vertex moves down by the merged vertices before it;
    // a merged vertex takes the new number of its target, renumbered already.
    if (merged != 0) {
        uint32_t seen = 0;
        for (uint32_t v = 0; v < used; ++v) {
            if (target[v] != v) {
                target[v] = target[target[v]];
                ++seen;
            } else {
                target[v] = v - seen;
                if (seen != 0)
                    std::copy_n(data.begin() + ptrdiff_t(v * k), k, data.begin() + ptrdiff_t((v - seen) * k));
            }
        }
        for (uint32_t& n : number)
            if (n != UNUSED)
                n = target[n];
    }
    const uint32_t kept = used - merged;
    data.resize(size_t(kept) * k);
    vertices.setInterleaved(data, kept);
    for (uint32_t& index : list)
        index = number[index];
    return int32_t(removed + merged);
}


} // namespace reference
