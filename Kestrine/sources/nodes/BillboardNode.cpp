/*
 * Construction, visiting and cloning for billboard nodes; the constructor stamps version 1.
 */
#include "nodes/BillboardNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

BillboardNode::BillboardNode()
{
    // Only the default constructor sets the version; the defaulted copy takes the source's
    // version.
    setVersion(1);
}

void BillboardNode::accept(INodeVisitor& visitor)
{
    visitor.visitBillboardNode(*this);
}

void BillboardNode::accept(INodeVisitor& visitor) const
{
    visitor.visitBillboardNode(const_cast<BillboardNode&>(*this));
}

ObjectPtr<INode> BillboardNode::clone() const
{
    return cloneAs<BillboardNode>(ClassRegistry::instance(), this, "model::BillboardNode");
}

} // namespace model
