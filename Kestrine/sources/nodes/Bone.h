// Bones of skinned meshes: model::IBone, the interface through which skin
// nodes reach their bones, and its two node classes, model::Bone (a fixed
// bone matrix) and model::ArgAnimatedBone (an animated bone).
#pragma once

#include "MatrixUtils.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/TransformNode.h"

#include <osg/Matrixd>

namespace model {

class IBone {
public:
    virtual ~IBone() = default;

    virtual void setInvertedBaseBoneMatrix(const osg::Matrixd& matrix) { invertedBaseBoneMatrix_ = matrix; }
    virtual const osg::Matrixd& getInvertedBaseBoneMatrix() const { return invertedBaseBoneMatrix_; }
    // The bone's own node.
    virtual Node* getNode() = 0;
    virtual const Node* getNode() const = 0;
    virtual const osg::Matrixd& getBoneMatrix() const = 0;

protected:
    IBone() = default;
    IBone(const IBone&) = default;
    IBone& operator=(const IBone&) = default;

private:
    osg::Matrixd invertedBaseBoneMatrix_ = identityMatrix();
};

// A bone whose transform matrix is the bone matrix.
class Bone : public TransformNode, public IBone {
public:
    Bone() = default;
    Bone(const Bone&) = default;
    ~Bone() override = default;

    uint32_t getType() const override { return BONE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_FIXED; }
    void applyTransform(const osg::Matrixd&) override {}
    // The matrix absorbs m whatever the flag; out := identity.
    osg::Matrixd& pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool passOwnMatrix) override;

    Node* getNode() override { return this; }
    const Node* getNode() const override { return this; }
    const osg::Matrixd& getBoneMatrix() const override { return getMatrix(); }
};

// An animated bone. Its bone matrix is the identity: the animation lives in
// the node.
class ArgAnimatedBone : public ArgAnimationNode, public IBone {
public:
    ArgAnimatedBone() = default;
    ArgAnimatedBone(const ArgAnimatedBone&) = default;
    ~ArgAnimatedBone() override = default;

    uint32_t getType() const override { return ARG_ANIMATED_BONE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_FIXED; }
    void applyTransform(const osg::Matrixd&) override {}

    Node* getNode() override { return this; }
    const Node* getNode() const override { return this; }
    const osg::Matrixd& getBoneMatrix() const override;
};

} // namespace model
