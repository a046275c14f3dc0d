/*
 * Implements the fake omni lights node and its animated variant: visitor dispatch, cloning and
 * creation through the class registry under the class name, indexed access to the parent links,
 * and per-link moves and bounds. Each light's link field picks the link whose matrix moves it and
 * whose box it joins. The animated variant changes only dispatch, cloning and the argument list.
 */
#include "nodes/FakeOmniLightsNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <utility>

namespace model {

// links_(1) starts the node with one link, which is the link count the merge tests require.
FakeOmniLightsNode::FakeOmniLightsNode() : links_(1) {}
FakeOmniLightsNode::FakeOmniLightsNode(const FakeOmniLightsNode&) = default;
FakeOmniLightsNode::~FakeOmniLightsNode() = default;

void FakeOmniLightsNode::accept(INodeVisitor& visitor)
{
    visitor.visitFakeOmniLightsNode(*this);
}

void FakeOmniLightsNode::accept(INodeVisitor& visitor) const
{
    visitor.visitFakeOmniLightsNode(const_cast<FakeOmniLightsNode&>(*this));
}

ObjectPtr<INode> FakeOmniLightsNode::clone() const
{
    return cloneAs<FakeOmniLightsNode>(ClassRegistry::instance(), this, "model::FakeOmniLightsNode");
}

NodePtr FakeOmniLightsNode::getParent(size_t index) const
{
    return checkedAt(links_, index);
}

void FakeOmniLightsNode::setParent(size_t index, NodePtr node)
{
    checkedAt(links_, index) = std::move(node);
}

bool FakeOmniLightsNode::applyMatrix(size_t index, const osg::Matrixd& m)
{
    // An index that no light names moves nothing and still answers true.
    for (FakeOmniLight& light : lights_)
        if (light.link == index)
            transformLightPosition(light.position, m);
    return true;
}

void FakeOmniLightsNode::getBoundingBox(BoundingBox& box, size_t index) const
{
    // The box is reset first, so an index with no lights gives an empty box rather than whatever
    // the caller passed in.
    box = BoundingBox();
    for (const FakeOmniLight& light : lights_)
        if (light.link == index)
            expandByLightCube(box, light);
}

void FakeOmniLightsNode::setLights(const FakeOmniLights& lights)
{
    lights_ = lights;
    // Links past the first are dropped. A caller that needs more links, as mergeFakeOmniLights
    // does, must set them after this call.
    links_.resize(1);
}

void AnimatedFakeOmniLightsNode::accept(INodeVisitor& visitor)
{
    visitor.visitAnimatedFakeOmniLightsNode(*this);
}

void AnimatedFakeOmniLightsNode::accept(INodeVisitor& visitor) const
{
    visitor.visitAnimatedFakeOmniLightsNode(const_cast<AnimatedFakeOmniLightsNode&>(*this));
}

ObjectPtr<INode> AnimatedFakeOmniLightsNode::clone() const
{
    return cloneAs<AnimatedFakeOmniLightsNode>(ClassRegistry::instance(), this,
                                               "model::AnimatedFakeOmniLightsNode");
}

void AnimatedFakeOmniLightsNode::forEachArgument(const ArgumentCallback& f) const
{
    // The base arguments come first; the animation argument is added only when it is not the unset
    // value 0xFFFFFFFF.
    FakeOmniLightsNode::forEachArgument(f);
    forEachAnimationArgument(f);
}

FakeOmniLightsNodePtr createFakeOmniLightsNode(ClassRegistry& registry)
{
    return createAs<FakeOmniLightsNode>(registry, "model::FakeOmniLightsNode");
}

} // namespace model
