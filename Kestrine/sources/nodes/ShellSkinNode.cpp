/*
 * Implements the skinned triangle shell: visitor dispatch, registry cloning, and geometry queries
 * over its own vertices and indices. Parent queries read the bone list. Bounds and
 * degenerate-triangle removal ignore the bones and pass bone number 0, as a plain shell does.
 */
#include "nodes/ShellSkinNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"
#include "utils/VertexUtils.h"

#include <stdexcept>

namespace model {

void ShellSkinNode::accept(INodeVisitor& visitor)
{
    visitor.visitShellSkinNode(*this);
}

void ShellSkinNode::accept(INodeVisitor& visitor) const
{
    visitor.visitShellSkinNode(const_cast<ShellSkinNode&>(*this));
}

ObjectPtr<INode> ShellSkinNode::clone() const
{
    return cloneAs<ShellSkinNode>(ClassRegistry::instance(), this, "model::ShellSkinNode");
}

NodePtr ShellSkinNode::getParent(size_t index) const
{
    // Bones are numbered from 0, so an index equal to the bone count is already out of range.
    if (index >= bones_.size())
        throw std::out_of_range("invalid vector subscript");
    return bones_[index].getNode();
}

void ShellSkinNode::getBoundingBox(BoundingBox& box) const
{
    box = calcVerticesBounds(vertices_, 0);
}

bool ShellSkinNode::isEmpty() const
{
    return indices_.indices.empty();
}

uint32_t ShellSkinNode::removeDegenerateTriangles()
{
    return model::removeDegenerateTriangles(indices_, vertices_);
}

uint32_t ShellSkinNode::getNumPrimitives() const
{
    return indices_.getNumPrimitives();
}

} // namespace model
