// model::BaseShellNode: the base of the content nodes without material that
// the root node keeps in its shell-node list: shells, skinned shells and
// segment lists. Each has a control node in the transform tree.
#pragma once

#include "BoundingBox.h"
#include "nodes/BaseNode.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace model {

class BaseShellNode : public BaseNode {
public:
    ~BaseShellNode() override = default;

    // One parent: the control node (the index is not used).
    uint64_t getNumParents() const override { return 1; }
    NodePtr getParent(size_t) const override { return controlNode_; }
    void setParent(size_t, NodePtr node) override { controlNode_ = std::move(node); }

    // The bounds of the node's geometry, in the control node's space.
    virtual void getBoundingBox(BoundingBox& box) const = 0;
    // Whether the node has no geometry to write.
    virtual bool isEmpty() const = 0;
    // Erases degenerate triangles or segments; answers how many.
    virtual uint32_t removeDegenerateTriangles() = 0;

    const NodePtr& getControlNode() const { return controlNode_; }

protected:
    BaseShellNode() = default;
    // Shares the control node.
    BaseShellNode(const BaseShellNode&) = default;
    BaseShellNode& operator=(const BaseShellNode&) = default;

private:
    NodePtr controlNode_;
};

using BaseShellNodePtr = ObjectPtr<BaseShellNode>;

} // namespace model
