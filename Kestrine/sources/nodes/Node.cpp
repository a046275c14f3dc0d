/*
 * Supplies the base node's visitor dispatch, cloning, matrix and visibility walks up the parent
 * chain, and version bookkeeping in the property list.
 */
#include "nodes/Node.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void Node::accept(INodeVisitor& visitor)
{
    visitor.visitNode(*this);
}

void Node::accept(INodeVisitor& visitor) const
{
    visitor.visitNode(const_cast<Node&>(*this));
}

ObjectPtr<INode> Node::clone() const
{
    return cloneAs<Node>(ClassRegistry::instance(), this, "model::Node");
}

// Both walks go up the parent links in a loop: a chain may be far deeper than
// the stack.
void Node::accumulateMatrix(const IModelArguments& arguments, osg::Matrixd& m) const
{
    for (const Node* n = this; n; n = n->getParent())
        n->multLocalMatrix(arguments, m);
}

void Node::checkVisibility(const IModelArguments& arguments, const Node* from, bool& visible) const
{
    (void)from;
    // Each node's passesVisibility is asked in order from this node upward. The first that fails
    // clears visible and ends the loop; `from` takes no part.
    for (const Node* n = this; n && visible; n = n->getParent())
        if (!n->passesVisibility(arguments))
            visible = false;
}

osg::Matrixd& Node::pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool)
{
    out = m;
    return out;
}

void Node::forEachArgument(const ArgumentCallback& f) const
{
    forEachPropertyArgument(properties_, f);
}

void Node::setVersion(uint32_t version)
{
    const auto* current = findProperty<UIntProperty>(properties_, "__VERSION__");
    // Example: a new node has no version, so setVersion(0) adds nothing. setVersion(2) appends
    // "__VERSION__" = 2, and a later setVersion(3) replaces that entry in place.
    if (version == (current ? current->getValue() : 0u))
        return;
    setProperty(properties_, createUIntProperty(ClassRegistry::instance(), "__VERSION__", version));
}

} // namespace model
