/*
 * Binds model::LodNode to the visitor and to cloning. accept dispatches to visitLodNode, and clone
 * builds a copy through the registry under "model::LodNode".
 */
#include "nodes/LodNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void LodNode::accept(INodeVisitor& visitor)
{
    visitor.visitLodNode(*this);
}

void LodNode::accept(INodeVisitor& visitor) const
{
    visitor.visitLodNode(const_cast<LodNode&>(*this));
}

ObjectPtr<INode> LodNode::clone() const
{
    return cloneAs<LodNode>(ClassRegistry::instance(), this, "model::LodNode");
}

} // namespace model
