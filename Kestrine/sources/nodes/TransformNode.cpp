/*
 * Implements the fixed-matrix tree node. Incoming transforms are either folded into the node's
 * matrix or handed on to the caller. multLocalMatrix appends the stored matrix to a running one.
 */
#include "nodes/TransformNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void TransformNode::accept(INodeVisitor& visitor)
{
    visitor.visitTransformNode(*this);
}

void TransformNode::accept(INodeVisitor& visitor) const
{
    visitor.visitTransformNode(const_cast<TransformNode&>(*this));
}

ObjectPtr<INode> TransformNode::clone() const
{
    return cloneAs<TransformNode>(ClassRegistry::instance(), this, "model::TransformNode");
}

void TransformNode::applyTransform(const osg::Matrixd& m)
{
    postMultMatrix(matrix_, m);
}

osg::Matrixd& TransformNode::pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool passOwnMatrix)
{
    if (!passOwnMatrix)
        return absorbTransform(out, m);
    // out is computed from matrix_ before matrix_ is reset, so this order must stay.
    multMatrix(out, matrix_, m);
    matrix_ = identityMatrix();
    return out;
}

osg::Matrixd& TransformNode::absorbTransform(osg::Matrixd& out, const osg::Matrixd& m)
{
    postMultMatrix(matrix_, m);
    out = identityMatrix();
    return out;
}

void TransformNode::multLocalMatrix(const IModelArguments&, osg::Matrixd& m) const
{
    postMultMatrix(m, matrix_);
}

} // namespace model
