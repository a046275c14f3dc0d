/*
 * Implements the fake spot lights node and its animated variant. A parent link holds a node and a
 * vector, and getParent and setParent touch only the node. Moving a link transforms its lights'
 * positions and, when directions are present, turns and normalises the matching directions, which
 * pair with lights by index. The version is 1 after construction and becomes 2 once a non-empty
 * direction list is set.
 */
#include "nodes/FakeSpotLightsNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <cmath>
#include <utility>

namespace model {

namespace {

// d := d x the upper 3x3 of m (in f64, stored as f32), then divided by its
// length when that is above 0.
void turnDirection(osg::Vec3f& d, const osg::Matrixd& m)
{
    // The components are copied first because d is overwritten one column at a time; without the
    // copy, later columns would read values already turned. Example: a uniform scale by 2 turns
    // (0, 3, 4) into (0, 6, 8), of length 10, which normalises to (0, 0.6, 0.8).
    const double x = d.x(), y = d.y(), z = d.z();
    for (int c = 0; c < 3; ++c)
        d[c] = float(x * m(0, c) + y * m(1, c) + z * m(2, c));
    const float length = std::sqrt(d.x() * d.x() + d.y() * d.y() + d.z() * d.z());
    // A zero result, from a zero direction or a matrix that flattens it, stays zero instead of
    // being divided by zero.
    if (length > 0.0f)
        d.set(d.x() / length, d.y() / length, d.z() / length);
}

} // namespace

FakeSpotLightsNode::FakeSpotLightsNode() : links_(1)
{
    setVersion(1);
}

FakeSpotLightsNode::FakeSpotLightsNode(const FakeSpotLightsNode&) = default;
FakeSpotLightsNode::~FakeSpotLightsNode() = default;

void FakeSpotLightsNode::accept(INodeVisitor& visitor)
{
    visitor.visitFakeSpotLightsNode(*this);
}

void FakeSpotLightsNode::accept(INodeVisitor& visitor) const
{
    visitor.visitFakeSpotLightsNode(const_cast<FakeSpotLightsNode&>(*this));
}

ObjectPtr<INode> FakeSpotLightsNode::clone() const
{
    return cloneAs<FakeSpotLightsNode>(ClassRegistry::instance(), this, "model::FakeSpotLightsNode");
}

NodePtr FakeSpotLightsNode::getParent(size_t index) const
{
    // Only the node of the link is answered; its vector is reached through getLinks.
    return checkedAt(links_, index).node;
}

void FakeSpotLightsNode::setParent(size_t index, NodePtr node)
{
    checkedAt(links_, index).node = std::move(node);
}

bool FakeSpotLightsNode::applyMatrix(size_t index, const osg::Matrixd& m)
{
    const bool turn = !directions_.empty();
    // Every light that moves needs its direction: check them all before the
    // first light moves.
    if (turn)
        for (size_t k = 0; k < lights_.size(); ++k)
            if (lights_[k].link == index)
                checkedAt(directions_, k);

    // Light k turns direction k, and the check above has already shown that directions_[k] exists.
    for (size_t k = 0; k < lights_.size(); ++k) {
        if (lights_[k].link != index)
            continue;
        transformLightPosition(lights_[k].position, m);
        if (turn)
            turnDirection(directions_[k], m);
    }
    return true;
}

void FakeSpotLightsNode::getBoundingBox(BoundingBox& box, size_t index) const
{
    // The box is reset first, so an index with no lights gives an empty box.
    box = BoundingBox();
    for (const FakeSpotLight& light : lights_)
        if (light.link == index)
            expandByLightCube(box, light);
}

void FakeSpotLightsNode::setLights(const FakeSpotLights& lights)
{
    lights_ = lights;
    // Links past the first are dropped, and the first link keeps its vector.
    links_.resize(1);
}

bool FakeSpotLightsNode::setDirections(const FakeSpotLightDirections& directions)
{
    // An empty list is still stored, which clears earlier directions, but it leaves the version as
    // it was, so a node already at version 2 stays at 2.
    directions_ = directions;
    if (directions_.empty())
        return false;
    setVersion(2);
    return true;
}

void AnimatedFakeSpotLightsNode::accept(INodeVisitor& visitor)
{
    visitor.visitAnimatedFakeSpotLightsNode(*this);
}

void AnimatedFakeSpotLightsNode::accept(INodeVisitor& visitor) const
{
    visitor.visitAnimatedFakeSpotLightsNode(const_cast<AnimatedFakeSpotLightsNode&>(*this));
}

ObjectPtr<INode> AnimatedFakeSpotLightsNode::clone() const
{
    return cloneAs<AnimatedFakeSpotLightsNode>(ClassRegistry::instance(), this,
                                               "model::AnimatedFakeSpotLightsNode");
}

void AnimatedFakeSpotLightsNode::forEachArgument(const ArgumentCallback& f) const
{
    // The base arguments come first; the animation argument follows only when it is set.
    FakeSpotLightsNode::forEachArgument(f);
    forEachAnimationArgument(f);
}

FakeSpotLightsNodePtr createFakeSpotLightsNode(ClassRegistry& registry)
{
    return createAs<FakeSpotLightsNode>(registry, "model::FakeSpotLightsNode");
}

} // namespace model
