/*
 * Dispatches to the visitor's plain-node entry, so visitors never see the number controls. Clone
 * goes through the registry under this class's own name.
 */
#include "nodes/TmpNumberRoot.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void TmpNumberRoot::accept(INodeVisitor& visitor)
{
    visitor.visitNode(*this);
}

void TmpNumberRoot::accept(INodeVisitor& visitor) const
{
    visitor.visitNode(const_cast<TmpNumberRoot&>(*this));
}

ObjectPtr<INode> TmpNumberRoot::clone() const
{
    return cloneAs<TmpNumberRoot>(ClassRegistry::instance(), this, "model::TmpNumberRoot");
}

} // namespace model
