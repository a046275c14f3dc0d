// Merging of render and number nodes: the tests that decide whether two nodes
// may be drawn as one, and the merges that turn a group of such nodes into one
// new node. Neither changes the nodes they are given.
#pragma once

#include "nodes/MergeTests.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"

#include <span>

namespace model {

// Whether b may join the group of a. Refused: the same node; a link count
// other than 1; different material objects (counter 0); blending 1 (counter
// 4); different property lists (counter 2); a primitive type other than 1 or
// 5, or different types (counter 3); an empty control node; a control node
// under a model::BillboardNode (counter 4); the tree tests of
// passesTreeTests; different purposes or transparent pivots on either node.
// A node without material throws zu::ExtException "Material of render node
// isn't set.".
bool canMergeRenderNodes(const RenderNode& a, const RenderNode& b, MergeCounters& counters);

// The same for number nodes merged through COLOR1: the same node, link
// counts, material objects (counter 0), the missing material, property lists
// (counter 2), a COLOR1 of other than one component in the material's vertex
// format, an empty control node, the tree tests, different primitive types
// (counter 3), purposes and pivots.
bool canMergeRenderNodesByColor1(const RenderNode& a, const RenderNode& b, MergeCounters& counters);

// One new render node with the geometry of the whole group: the links are
// the distinct (node, argument) pairs of the members' links, in order of
// first appearance, each member's vertices moved to its link's position. The
// new node has the first member's material, root and purpose. A group of one
// answers its node; an empty group throws std::out_of_range "invalid vector
// subscript"; vertex data that cannot be joined throws zu::ExtException.
RenderNodePtr mergeRenderNodes(std::span<const RenderNodePtr> group);

// One new number node for the group: the members' entries are joined per
// distinct link, and each vertex's COLOR1 is raised by the number of entries
// that earlier members put in front of its own in that link's list. A group
// of one answers its node; failures as mergeRenderNodes.
NumberNodePtr mergeRenderNodesByColor1(std::span<const NumberNodePtr> group);

} // namespace model
