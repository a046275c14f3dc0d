// model::optimizeTransformations: the save-time clean-up of the transform
// tree. Transform-type nodes that transform nothing become plain nodes, plain
// nodes are dissolved into their parents, leaves that nothing uses are taken
// out, and transform matrices are pushed down the tree into the geometry of
// the content nodes that use them or into child transforms, while every piece
// of geometry keeps its place in the world.
//
// The sub-passes edit the tree links themselves and reach everything outside
// the tree (the content nodes that name tree nodes as parents) only through
// model::utils::NodeHelpers.
#pragma once

#include "nodes/Node.h"
#include "nodes/RootNode.h"

#include <cstddef>
#include <functional>

namespace model {

// Runs the sub-passes in cycles on the root's transform tree until a cycle
// changes nothing, collapsing the top of the tree after each cycle. Every node
// taken out of the tree is named "_DELETED_" at the end, so that whoever still
// holds one sees that it is gone. An exception of a callee ends the pass where
// it stands: the edits made so far stay, and the removed nodes keep their
// names.
void optimizeTransformations(RootNode* root);

namespace utils {

struct NodeHelpers {
    // Takes node out: detaches it from its parent, if it has one, and keeps
    // it until the end of the pass.
    std::function<void(NodePtr node)> onNodeRemoved;
    // Gives every content node that has old as parent i the replacement as
    // parent i; answers whether there was one.
    std::function<bool(const Node* old, NodePtr replacement)> replaceNode;
    // Makes node the transform root.
    std::function<void(NodePtr node)> setRootNode;
    // Whether a content node has node as a parent.
    std::function<bool(const Node* node)> isNodeReferenced;
    // Every (parent index, content node) whose parent at that index is node.
    std::function<NodeUsers(const Node* node)> getNodeUsers;
};

// Each sub-pass first collects its candidates in one pre-order walk of the
// subtree and then edits the tree candidate by candidate, in that order.

// Replaces each node that transforms nothing by a new node of the old one's
// name, in its place (children, users and place in the tree move over): an
// identity TransformNode and an ArgVisibilityNode without ranges by a Node;
// an ArgAnimationNode without keys by a Node, or by a TransformNode of its
// matrix at the default pose when that is not the identity; an
// ArgAnimatedBone without keys by a Bone of that matrix. Answers the number
// replaced.
size_t replaceEmptyNodes(NodePtr subtree, const NodeHelpers& helpers);

// Dissolves every Node whose parent is not pinned: its users take the parent,
// its children take its place in the parent. Answers the number dissolved.
size_t removeDummyNodes(NodePtr subtree, const NodeHelpers& helpers);

// Takes out every leaf that no content node uses and whose parent is not
// pinned. Answers the number taken out.
size_t removeDeadEnds(NodePtr subtree, const NodeHelpers& helpers);

} // namespace utils
} // namespace model
