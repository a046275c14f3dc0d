/*
 * Visiting and cloning for connector nodes.
 */
#include "nodes/Connector.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void Connector::accept(INodeVisitor& visitor)
{
    visitor.visitConnector(*this);
}

void Connector::accept(INodeVisitor& visitor) const
{
    // The visitor takes a non-const node, so constness is cast away and the same object is passed.
    visitor.visitConnector(const_cast<Connector&>(*this));
}

ObjectPtr<INode> Connector::clone() const
{
    return cloneAs<Connector>(ClassRegistry::instance(), this, "model::Connector");
}

} // namespace model
