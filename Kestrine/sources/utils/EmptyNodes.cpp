#include "utils/EmptyNodes.h"

#include "nodes/RootNode.h"

#include <algorithm>

namespace model {

void removeEmptyRenderNodes(RootNode& root)
{
    RootNode::RenderNodes& nodes = root.getRenderNodes();
    // The full 64-bit count is tested: a mesh is never dropped for a count
    // that happens to be a multiple of 2^32.
    std::erase_if(nodes, [](const ObjectPtr<BaseRenderNode>& node) { return node->getNumPrimitives() == 0; });
}

void removeEmptyShellNodes(RootNode& root)
{
    RootNode::ShellNodes& nodes = root.getShellNodes();
    std::erase_if(nodes, [](const ObjectPtr<BaseShellNode>& node) { return node->isEmpty(); });
}

} // namespace model
