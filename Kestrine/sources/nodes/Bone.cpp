/*
 * Visiting, cloning and matrix behaviour for the fixed and the animated bone classes.
 */
#include "nodes/Bone.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

namespace model {

void Bone::accept(INodeVisitor& visitor)
{
    visitor.visitBone(*this);
}

void Bone::accept(INodeVisitor& visitor) const
{
    visitor.visitBone(const_cast<Bone&>(*this));
}

ObjectPtr<INode> Bone::clone() const
{
    return cloneAs<Bone>(ClassRegistry::instance(), this, "model::Bone");
}

osg::Matrixd& Bone::pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool)
{
    // The flag is ignored, so the bone's matrix absorbs m in every case.
    return absorbTransform(out, m);
}

void ArgAnimatedBone::accept(INodeVisitor& visitor)
{
    visitor.visitArgAnimatedBone(*this);
}

void ArgAnimatedBone::accept(INodeVisitor& visitor) const
{
    visitor.visitArgAnimatedBone(const_cast<ArgAnimatedBone&>(*this));
}

ObjectPtr<INode> ArgAnimatedBone::clone() const
{
    return cloneAs<ArgAnimatedBone>(ClassRegistry::instance(), this, "model::ArgAnimatedBone");
}

const osg::Matrixd& ArgAnimatedBone::getBoneMatrix() const
{
    // This is a function-local static built once, on the first call, so the returned reference
    // stays valid after return; every animated bone shares it.
    static const osg::Matrixd identity = identityMatrix();
    return identity;
}

} // namespace model
