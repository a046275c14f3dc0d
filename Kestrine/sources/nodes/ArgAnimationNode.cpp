/*
 * Builds the animated node's local matrix from its channel lists. interpolatePositionKeys samples
 * position and scale keys, multiplyQuat chains rotation samples, and multOrientedScale folds each
 * scale into a matrix along its orientation. calcAnimatedMatrix combines these with the base
 * values, and multLocalMatrix appends the result to the transform chain.
 */
#include "nodes/ArgAnimationNode.h"

#include "ClassRegistry.h"
#include "nodes/INodeVisitor.h"

#include <span>

namespace model {

bool interpolatePositionKeys(const zu::vector<PositionKey>& keys, double t, osg::Vec3d& out)
{
    if (keys.empty())
        return false;
    // findKeyInterval picks the neighbouring keys lo and hi and the weight f of hi. When t lies
    // outside the keys, clamped is set and lo names the end key whose value is copied.
    const KeyInterval k = findKeyInterval(keys, t);
    if (k.clamped) {
        out = keys[k.lo].value;
        return true;
    }
    const double f = k.f;
    const osg::Vec3d& a = keys[k.lo].value;
    const osg::Vec3d& b = keys[k.hi].value;
    // The values are mixed component by component: with f = 0.25, a = (0, 0, 0) and b = (4, 8, 0),
    // out is (1, 2, 0).
    out.set((1.0 - f) * a.x() + f * b.x(), (1.0 - f) * a.y() + f * b.y(), (1.0 - f) * a.z() + f * b.z());
    return true;
}

osg::Quat multiplyQuat(const osg::Quat& a, const osg::Quat& b)
{
    const double x1 = a.x(), y1 = a.y(), z1 = a.z(), w1 = a.w();
    const double x2 = b.x(), y2 = b.y(), z2 = b.z(), w2 = b.w();
    // The scalar part is w1w2 − v1·v2 and the vector part is w2·v1 + w1·v2 + v2×v1, which is b·a
    // in Hamilton terms. With a as the identity (0, 0, 0, 1), the result is b.
    return osg::Quat(w2 * x1 + x2 * w1 + y2 * z1 - z2 * y1,
                     w2 * y1 - x2 * z1 + y2 * w1 + z2 * x1,
                     w2 * z1 + x2 * y1 - y2 * x1 + z2 * w1,
                     w2 * w1 - x2 * x1 - y2 * y1 - z2 * z1);
}

namespace {

// n := n x rot(o) x diag(scale, 1) x rot(o^-1), o^-1 = conjugate(o) / |o|^2.
void multOrientedScale(osg::Matrixd& n, const osg::Quat& o, const osg::Vec3d& scale)
{
    osg::Matrixd m = identityMatrix();
    makeRotationMatrix(m, o);
    postMultMatrix(n, m);

    m = identityMatrix();
    m(0, 0) = scale.x();
    m(1, 1) = scale.y();
    m(2, 2) = scale.z();
    postMultMatrix(n, m);

    // Dividing the conjugate by the squared length also inverts a quaternion that is not unit
    // length: o = (0, 0, 0, 2) gives length2 = 4 and the inverse (0, 0, 0, 0.5).
    const double length2 = o.x() * o.x() + o.y() * o.y() + o.z() * o.z() + o.w() * o.w();
    makeRotationMatrix(m, osg::Quat(-o.x() / length2, -o.y() / length2, -o.z() / length2, o.w() / length2));
    postMultMatrix(n, m);
}

} // namespace

void ArgAnimationNode::accept(INodeVisitor& visitor)
{
    visitor.visitArgAnimationNode(*this);
}

void ArgAnimationNode::accept(INodeVisitor& visitor) const
{
    visitor.visitArgAnimationNode(const_cast<ArgAnimationNode&>(*this));
}

ObjectPtr<INode> ArgAnimationNode::clone() const
{
    return cloneAs<ArgAnimationNode>(ClassRegistry::instance(), this, "model::ArgAnimationNode");
}

osg::Matrixd& ArgAnimationNode::pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool)
{
    return absorbTransform(out, m);
}

uint32_t ArgAnimationNode::getSaveType() const
{
    // A subclass with its own type id, such as an animated bone, saves under that id unchanged.
    if (getType() != ARG_ANIMATION_NODE_ID)
        return getType();
    const bool position = !position_.empty();
    const bool rotation = !rotation_.empty();
    const bool scale = !scale_.empty();
    if (position && !rotation && !scale)
        return ARG_POSITION_NODE_ID;
    if (!position && rotation && !scale)
        return ARG_ROTATION_NODE_ID;
    // This branch needs only no position and no rotation channels, so scale-only nodes and nodes
    // with no channels both save as scale nodes. Position plus scale falls through to the
    // animation id.
    if (!position && !rotation)
        return ARG_SCALE_NODE_ID;
    return ARG_ANIMATION_NODE_ID;
}

void ArgAnimationNode::forEachArgument(const ArgumentCallback& f) const
{
    // Argument values at or above NO_ARGUMENT are skipped, so only real argument indices reach f.
    Node::forEachArgument(f);
    for (const auto& channel : position_)
        if (channel.argument < NO_ARGUMENT)
            f(channel.argument);
    for (const auto& channel : rotation_)
        if (channel.argument < NO_ARGUMENT)
            f(channel.argument);
    for (const auto& channel : scale_)
        if (channel.argument < NO_ARGUMENT)
            f(channel.argument);
}

bool ArgAnimationNode::isAnimationEmpty() const
{
    for (const auto& channel : position_)
        if (!channel.keys.empty())
            return false;
    for (const auto& channel : rotation_)
        if (!channel.keys.empty())
            return false;
    // A scale channel counts as animated when either of its two key lists is non-empty. Channels
    // whose lists are all empty never make the answer false.
    for (const auto& channel : scale_)
        if (!channel.orientationKeys.empty() || !channel.scaleKeys.empty())
            return false;
    return true;
}

void ArgAnimationNode::calcAnimatedMatrix(const IModelArguments& arguments, osg::Matrixd& out) const
{
    // Position: the base plus every channel's sample.
    osg::Vec3d position = basePosition_;
    for (const auto& channel : position_) {
        const double t = arguments.getValue(channel.argument);
        osg::Vec3d sample;
        // A channel without keys makes the sampler answer false, so it adds nothing to the
        // position.
        if (interpolatePositionKeys(channel.keys, t, sample))
            position += sample;
    }

    // Rotation: the channel samples chained in list order, then the base.
    osg::Quat q(0.0, 0.0, 0.0, 1.0);
    for (const auto& channel : rotation_) {
        const double t = arguments.getValue(channel.argument);
        osg::Quat sample;
        // Each sample multiplies q on the right in list order, so reordering the rotation list
        // changes the result.
        if (interpolateRotationKeys(std::span<const RotationKey>(channel.keys), t, sample))
            q = multiplyQuat(q, sample);
    }
    q = multiplyQuat(q, baseRotation_);
    osg::Matrixd rotation = identityMatrix();
    makeRotationMatrix(rotation, q);

    // Scale: each channel scales along its sampled orientation, then the base.
    osg::Matrixd scale = identityMatrix();
    for (const auto& channel : scale_) {
        const double tOrientation = arguments.getValue(channel.argument);
        // The orientation keys and the scale keys are both sampled at the same argument's value.
        const double tScale = arguments.getValue(channel.argument);
        osg::Quat orientation(0.0, 0.0, 0.0, 1.0);
        // The sampler's answer is not checked here; orientation starts as the identity quaternion.
        interpolateRotationKeys(std::span<const RotationKey>(channel.orientationKeys), tOrientation, orientation);
        osg::Vec3d factors;
        // A channel without scale keys is skipped as a whole, orientation included.
        if (!interpolatePositionKeys(channel.scaleKeys, tScale, factors))
            continue;
        multOrientedScale(scale, orientation, factors);
    }
    multOrientedScale(scale, baseScaleOrientation_, baseScale_);

    osg::Matrixd translation = identityMatrix();
    // The translation sits in row 3, so points are row vectors. The product below therefore
    // applies the scale first, then the rotation, the translation and finally the base matrix.
    translation(3, 0) = position.x();
    translation(3, 1) = position.y();
    translation(3, 2) = position.z();

    postMultMatrix(out, scale);
    postMultMatrix(out, rotation);
    postMultMatrix(out, translation);
    postMultMatrix(out, getMatrix());
}

void ArgAnimationNode::multLocalMatrix(const IModelArguments& arguments, osg::Matrixd& m) const
{
    osg::Matrixd local = identityMatrix();
    // Starting from the identity yields the node's own matrix, which is then appended, so m := m x
    // local.
    calcAnimatedMatrix(arguments, local);
    postMultMatrix(m, local);
}

} // namespace model
