// model::Connector: a named attachment point with properties, placed by its
// control node.
#pragma once

#include "nodes/BaseNode.h"

#include <utility>

namespace model {

class Connector : public BaseNode {
public:
    Connector() = default;
    // Shares the control node and the properties.
    Connector(const Connector&) = default;
    ~Connector() override = default;

    uint32_t getType() const override { return CONNECTOR_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // One parent: the control node (the index is not used). applyMatrix
    // (inherited) answers false and changes nothing.
    uint64_t getNumParents() const override { return 1; }
    NodePtr getParent(size_t) const override { return controlNode_; }
    void setParent(size_t, NodePtr node) override { controlNode_ = std::move(node); }

    const NodePtr& getControlNode() const { return controlNode_; }

private:
    NodePtr controlNode_;
};

} // namespace model
