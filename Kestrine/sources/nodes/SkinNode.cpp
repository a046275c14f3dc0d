/*
 * Implements the bone-skinned mesh, whose bone list stands in for its parents. Parent access,
 * matrix application and per-bone bounds each take a bone index that checkedAt validates first.
 * The node also stores the geometry, one damage argument and the skin box, and setSkinBox derives
 * the version from whether the box is valid.
 */
#include "nodes/SkinNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"
#include "utils/VertexUtils.h"

namespace model {

SkinNode::SkinNode(const SkinNode&) = default;
SkinNode::~SkinNode() = default;

void SkinNode::accept(INodeVisitor& visitor)
{
    visitor.visitSkinNode(*this);
}

void SkinNode::accept(INodeVisitor& visitor) const
{
    visitor.visitSkinNode(const_cast<SkinNode&>(*this));
}

ObjectPtr<INode> SkinNode::clone() const
{
    return cloneAs<SkinNode>(ClassRegistry::instance(), this, "model::SkinNode");
}

NodePtr SkinNode::getParent(size_t index) const
{
    return checkedAt(bones_, index).getNode();
}

void SkinNode::setParent(size_t index, NodePtr node)
{
    if (IBone* bone = dynamic_cast<IBone*>(node.get()))
        checkedAt(bones_, index) = BoneReference(bone);
}

bool SkinNode::applyMatrix(size_t index, const osg::Matrixd& m)
{
    // Called only for its range check, so a bad bone index throws before any vertex moves.
    checkedAt(bones_, index);
    transformVertices(vertices_, m, uint32_t(index));
    return true;
}

void SkinNode::forEachArgument(const ArgumentCallback& f) const
{
    BaseRenderNode::forEachArgument(f);
    // Only a set argument is reported; NO_ARGUMENT is skipped.
    if (damageArgument_ != NO_ARGUMENT)
        f(damageArgument_);
}

void SkinNode::setDamageArgument(size_t, uint32_t argument)
{
    damageArgument_ = argument;
}

uint32_t SkinNode::getDamageArgument(size_t) const
{
    return damageArgument_;
}

void SkinNode::getBoundingBox(BoundingBox& box, size_t index) const
{
    checkedAt(bones_, index);
    box = calcVerticesBounds(vertices_, int32_t(index));
}

void SkinNode::setGeometry(const Vertices& vertices, const Indices& indices)
{
    if (!fitsMaterial(vertices))
        return;
    vertices_ = vertices;
    indices_ = indices;
}

void SkinNode::resizeParents(size_t n)
{
    bones_.resize(n);
}

void SkinNode::setSkinBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ)
{
    skinBox_.min.set(minX, minY, minZ);
    skinBox_.max.set(maxX, maxY, maxZ);
    // Example: min (0,0,0) and max (1,-1,1) fail on y, giving version 0.
    setVersion(skinBox_.isValid() ? 1 : 0);
}

} // namespace model
