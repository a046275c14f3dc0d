// The save-time merging of render nodes: equal materials become one shared
// object, then the render nodes of one class that may be drawn as one are
// replaced by a single node per group.
#pragma once

namespace model {

class RootNode;

// Makes every render node whose material equals that of an earlier node (in
// list order) use the earlier node's material object, keeping the first of
// the equal materials. Then throws zu::ExtException "There is still equal
// properties sets." (no source file, line -1) when two render nodes still
// hold distinct materials that compare equal, which can only happen when the
// material comparison answers differently for the two orders of its
// operands. Answers whether the number of distinct materials changed.
bool mergeEqualPropertiesSets(RootNode& root);

// The merging pass. Drops the render nodes without primitives, shares equal
// materials, then, for plain render nodes, fake omni lights, fake spot lights
// and number nodes in this order (nodes whose class is exactly one of these),
// forms groups: each candidate, in list order, joins the first group, in
// order of creation, whose first member accepts it (the class's merge test),
// else starts a group of its own. Each group is replaced by the node that the
// class's merge makes of it (a group of one by its own node): the members
// leave the render-node list one after another (the last entry taking the
// freed place), and the merged nodes are appended in group order. Finally
// the render nodes without primitives and the empty shell nodes are dropped.
//
// An exception of a merge test or a merge leaves the lists as they were
// after the materials were shared. Node and material identities decide
// nothing about the order: saving the same model gives the same file.
void mergeNodes(RootNode& root);

} // namespace model
