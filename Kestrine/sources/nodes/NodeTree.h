// Walks over the transform tree and its parent chains, and its tear-down.
//
// None of them recurses: they follow the tree links in a loop, so a chain of
// any depth is walked with constant stack. A callback must not change the
// links of the part of the tree being walked. An empty callback throws
// std::bad_function_call at its first call.
#pragma once

#include "nodes/Node.h"
#include "zu/Memory.h"

#include <functional>

namespace model {

// Pre-order walk of node's subtree: f(n) for a node, then, when f answered
// true, the walk of each of its children from the first along the sibling
// links; an answer of false skips the node's subtree. The one callback object
// serves the whole walk. A null node walks nothing.
void walkTree(const Node* node, const std::function<bool(const Node*)>& f);

// The same walk over counted pointers; the walk holds the node it stands on.
void walkTreePtr(const NodePtr& node, const std::function<bool(const NodePtr&)>& f);

// node, its parent, its grandparent and so on to the top (empty for null).
zu::vector<const Node*> getParentChain(const Node* node);

// The lowest node that is on both parent chains (a itself when it is an
// ancestor of b); null when the chains do not meet or a node is null.
const Node* findCommonParent(const Node* a, const Node* b);

// f(node), then f of each ancestor in turn, up to the top; stops at the first
// false.
void walkParents(const Node* node, const std::function<bool(const Node*)>& f);

// Takes the tree under top apart: detaches top from its parent, if it has
// one, then resets the five links of top and of every node below it
// (zu::EmTree::reset_links), holding each node until all links are gone.
// Nodes that nothing else holds are then released one after another, never
// recursively; a node held from outside (a script's object) is left standing
// alone. The owner of a transform tree (the root node) calls this when it is
// destroyed.
void resetTreeLinks(const NodePtr& top);

} // namespace model
