// model::ArgAnimationNode: a transform driven by animation arguments. Its
// local matrix is built from position, rotation and scale channels, each
// sampled at the current value of its argument, around a base position,
// rotation and scale, followed by the base matrix (the inherited matrix).
#pragma once

#include "MatrixUtils.h"
#include "Property.h"
#include "nodes/TransformNode.h"
#include "zu/Memory.h"

#include <osg/Quat>
#include <osg/Vec3d>

#include <cstdint>

namespace model {

// A key of a position or scale channel: a time and three f64 values.
struct PositionKey {
    double time = 0.0;
    osg::Vec3d value;
};
using ScaleKey = PositionKey;

struct PositionChannel {
    uint32_t argument = NO_ARGUMENT;
    zu::vector<PositionKey> keys;
};

struct RotationChannel {
    uint32_t argument = NO_ARGUMENT;
    zu::vector<RotationKey> keys;
};

// Scales along axes turned by the sampled orientation.
struct ScaleChannel {
    uint32_t argument = NO_ARGUMENT;
    zu::vector<RotationKey> orientationKeys;
    zu::vector<ScaleKey> scaleKeys;
};

using PositionAnimation = zu::vector<PositionChannel>;
using RotationAnimation = zu::vector<RotationChannel>;
using ScaleAnimation = zu::vector<ScaleChannel>;

// Linear sample of keys (ascending times) at t: the first value at or before
// the first key, the last at or after the last key, else the mix of the two
// keys around t. Keys of equal time never divide by zero: at their time the
// later key's value is taken. Answers false, leaving out alone, for no keys.
bool interpolatePositionKeys(const zu::vector<PositionKey>& keys, double t, osg::Vec3d& out);

// a . b, the quaternion product used to chain the rotation channels.
osg::Quat multiplyQuat(const osg::Quat& a, const osg::Quat& b);

class ArgAnimationNode : public TransformNode {
public:
    ArgAnimationNode() = default;
    ArgAnimationNode(const ArgAnimationNode&) = default;
    ~ArgAnimationNode() override = default;

    uint32_t getType() const override { return ARG_ANIMATION_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_TRANSFORM; }
    // The base matrix absorbs m whatever the flag; out := identity.
    osg::Matrixd& pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool passOwnMatrix) override;
    // By the lists that hold channels: "model::ArgPositionNode" (4) for
    // position channels only, "model::ArgRotationNode" (2) for rotation only,
    // "model::ArgScaleNode" (3) for scale channels only or none, else the
    // node's own type.
    uint32_t getSaveType() const override;
    // The property arguments, then the argument of each position, rotation
    // and scale channel in list order (NO_ARGUMENT skipped).
    void forEachArgument(const ArgumentCallback& f) const override;

    // True when no channel holds a key.
    virtual bool isAnimationEmpty() const;

    // out := out x N x R x T x base matrix, with N the channel and base
    // scales, R the rotation of the channel rotations chained with the base
    // rotation, T the translation to the base position plus the channel
    // positions, each channel sampled at its argument's value.
    void calcAnimatedMatrix(const IModelArguments& arguments, osg::Matrixd& out) const;

    const PositionAnimation& getPositionAnimation() const { return position_; }
    const RotationAnimation& getRotationAnimation() const { return rotation_; }
    const ScaleAnimation& getScaleAnimation() const { return scale_; }
    void setPositionAnimation(const PositionAnimation& channels) { position_ = channels; }
    void setRotationAnimation(const RotationAnimation& channels) { rotation_ = channels; }
    void setScaleAnimation(const ScaleAnimation& channels) { scale_ = channels; }

    const osg::Vec3d& getBasePosition() const { return basePosition_; }
    void setBasePosition(const osg::Vec3d& position) { basePosition_ = position; }
    const osg::Quat& getBaseRotation() const { return baseRotation_; }
    void setBaseRotation(const osg::Quat& rotation) { baseRotation_ = rotation; }
    // The orientation of the base scale axes; (0, 0, 0, 1) unless copied.
    const osg::Quat& getBaseScaleOrientation() const { return baseScaleOrientation_; }
    const osg::Vec3d& getBaseScale() const { return baseScale_; }
    void setBaseScale(const osg::Vec3d& scale) { baseScale_ = scale; }

protected:
    void multLocalMatrix(const IModelArguments& arguments, osg::Matrixd& m) const override;

private:
    PositionAnimation position_;
    RotationAnimation rotation_;
    ScaleAnimation scale_;
    osg::Vec3d basePosition_{0.0, 0.0, 0.0};
    osg::Quat baseRotation_{0.0, 0.0, 0.0, 1.0};
    osg::Quat baseScaleOrientation_{0.0, 0.0, 0.0, 1.0};
    osg::Vec3d baseScale_{1.0, 1.0, 1.0};
};

} // namespace model
