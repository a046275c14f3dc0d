/*
 * Adds number entries to the render node's argument walk and hooks the class into visiting,
 * cloning and registry creation.
 */
#include "nodes/NumberNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void NumberNode::accept(INodeVisitor& visitor)
{
    visitor.visitNumberNode(*this);
}

void NumberNode::accept(INodeVisitor& visitor) const
{
    visitor.visitNumberNode(const_cast<NumberNode&>(*this));
}

ObjectPtr<INode> NumberNode::clone() const
{
    return cloneAs<NumberNode>(ClassRegistry::instance(), this, "model::NumberNode");
}

void NumberNode::forEachArgument(const ArgumentCallback& f) const
{
    RenderNode::forEachArgument(f);
    // There is no duplicate check: an argument used by several entries, or by both halves of one
    // entry, is reported each time.
    for (const NumberList& list : numberLists_) {
        for (const NumberEntry& entry : list) {
            if (entry.firstArgument != NO_ARGUMENT)
                f(entry.firstArgument);
            if (entry.secondArgument != NO_ARGUMENT)
                f(entry.secondArgument);
        }
    }
}

NumberNodePtr createNumberNode(ClassRegistry& registry)
{
    return createAs<NumberNode>(registry, "model::NumberNode");
}

} // namespace model
