// model::TransformNode: a tree node with a fixed matrix.
#pragma once

#include "MatrixUtils.h"
#include "nodes/Node.h"

#include <osg/Matrixd>

namespace model {

class TransformNode : public Node {
public:
    TransformNode() = default;
    TransformNode(const TransformNode&) = default;
    ~TransformNode() override = default;

    uint32_t getType() const override { return TRANSFORM_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_TRANSFORM; }
    // matrix := matrix x m.
    void applyTransform(const osg::Matrixd& m) override;
    // With passOwnMatrix: out := matrix x m and the matrix becomes the
    // identity. Without: matrix := matrix x m (the node absorbs m) and out :=
    // identity.
    osg::Matrixd& pushTransform(osg::Matrixd& out, const osg::Matrixd& m, bool passOwnMatrix) override;

    const osg::Matrixd& getMatrix() const { return matrix_; }
    void setMatrix(const osg::Matrixd& matrix) { matrix_ = matrix; }

protected:
    void multLocalMatrix(const IModelArguments& arguments, osg::Matrixd& m) const override;
    // matrix := matrix x m and out := identity: the node keeps all of m.
    osg::Matrixd& absorbTransform(osg::Matrixd& out, const osg::Matrixd& m);

private:
    osg::Matrixd matrix_ = identityMatrix();
};

} // namespace model
