// Removal of the content nodes that hold nothing to draw or to collide with:
// render nodes without primitives and shell nodes without geometry. The
// merging and welding passes run them before and after their work.
#pragma once

namespace model {

class RootNode;

// Drops from the root's render-node list every node whose primitive count is
// 0; the others keep their order.
void removeEmptyRenderNodes(RootNode& root);

// Drops from the root's shell-node list every node that is empty
// (model::BaseShellNode::isEmpty); the others keep their order.
void removeEmptyShellNodes(RootNode& root);

} // namespace model
