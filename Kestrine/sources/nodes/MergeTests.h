// What the merge tests of render and fake-light nodes share: the refusal
// counters and the test of the transform tree between two control nodes.
#pragma once

#include "nodes/Node.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace model {

// Refusals of the merge tests, counted by cause. Slot 1 is not used; some
// refusals (link counts, COLOR1 format, purposes, pivots, empty control
// nodes) count nowhere.
enum MergeRefusal : size_t {
    MERGE_REFUSED_MATERIAL = 0,
    MERGE_REFUSED_PROPERTIES = 2,
    MERGE_REFUSED_PRIMITIVE_TYPE = 3,
    MERGE_REFUSED_BLENDING_OR_BILLBOARD = 4,
    MERGE_REFUSED_VISIBILITY = 5,
    MERGE_REFUSED_LOD = 6,
    MERGE_REFUSED_SPOT_LINK = 7,
};

using MergeCounters = std::array<uint32_t, 8>;

// Whether geometry under control nodes a and b may be drawn as one: no
// model::ArgVisibilityNode lies on the way from either node (included) up to
// their lowest common ancestor (excluded; up to the top when there is none),
// else counter 5 and false; the common ancestor is no model::LodNode, else
// counter 6 and false. Both nodes must be set.
bool passesTreeTests(const Node& a, const Node& b, MergeCounters& counters);

} // namespace model
