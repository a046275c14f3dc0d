// model::BillboardNode: a transform node that carries two billboard settings
// and a billboard vector for the file. A new billboard node has version 1.
#pragma once

#include "nodes/TransformNode.h"

#include <osg/Vec3d>

#include <cstdint>

namespace model {

class BillboardNode : public TransformNode {
public:
    BillboardNode();
    BillboardNode(const BillboardNode&) = default;
    ~BillboardNode() override = default;

    uint32_t getType() const override { return BILLBOARD_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    uint32_t getKind() const override { return KIND_FIXED; }
    void applyTransform(const osg::Matrixd&) override {}

    uint32_t getFirstSetting() const { return firstSetting_; }
    void setFirstSetting(uint32_t value) { firstSetting_ = value; }
    uint32_t getSecondSetting() const { return secondSetting_; }
    void setSecondSetting(uint32_t value) { secondSetting_ = value; }
    const osg::Vec3d& getBillboardVector() const { return vector_; }
    void setBillboardVector(const osg::Vec3d& vector) { vector_ = vector; }

private:
    uint32_t firstSetting_ = 0;
    uint32_t secondSetting_ = 0;
    osg::Vec3d vector_{0.0, 0.0, 0.0};
};

} // namespace model
