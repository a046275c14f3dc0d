/*
 * Implements the transform-tree test of two control nodes, counting each refusal by its cause in
 * the caller's counters.
 */
#include "nodes/MergeTests.h"

#include "nodes/NodeTree.h"

namespace model {

namespace {

bool hasVisibilityBelow(const Node& node, const Node* top)
{
    // found holds the result for the last node visited. The walk stops as soon as it is true, or
    // on reaching top without testing top.
    bool found = false;
    walkParents(&node, [&](const Node* n) {
        if (n == top)
            return false;
        found = n->getType() == ARG_VISIBILITY_NODE_ID;
        return !found;
    });
    return found;
}

} // namespace

bool passesTreeTests(const Node& a, const Node& b, MergeCounters& counters)
{
    const Node* common = findCommonParent(&a, &b);
    if (hasVisibilityBelow(a, common) || hasVisibilityBelow(b, common)) {
        ++counters[MERGE_REFUSED_VISIBILITY];
        return false;
    }
    if (common && common->getType() == LOD_NODE_ID) {
        ++counters[MERGE_REFUSED_LOD];
        return false;
    }
    return true;
}

} // namespace model
