// model::ShellSkinNode: a triangle shell skinned to bones. Its parents are
// its bones; its control node is set through setParent like any shell's.
#pragma once

#include "BoundingBox.h"
#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseShellNode.h"
#include "nodes/BoneReference.h"
#include "utils/VertexFormat.h"
#include "zu/Memory.h"

namespace model {

class ShellSkinNode : public BaseShellNode {
public:
    using Bones = zu::vector<BoneReference>;

    ShellSkinNode() = default;
    // Shares the control node, the bones and the properties; duplicates the
    // geometry.
    ShellSkinNode(const ShellSkinNode&) = default;
    ~ShellSkinNode() override = default;

    uint32_t getType() const override { return SHELL_SKIN_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The number of bones.
    uint64_t getNumParents() const override { return bones_.size(); }
    // The node of bone i (null for an empty entry); an index past the bones
    // throws std::out_of_range "invalid vector subscript".
    NodePtr getParent(size_t index) const override;
    // setParent (inherited) sets the control node, not a bone; applyMatrix
    // (inherited) answers false and changes nothing.

    void getBoundingBox(BoundingBox& box) const override;
    // No indices.
    bool isEmpty() const override;
    // Degenerate triangles of a triangle list, at the tolerance 0.0001.
    uint32_t removeDegenerateTriangles() override;

    virtual uint32_t getNumPrimitives() const;
    virtual Vertices& getVertices() { return vertices_; }
    virtual const Vertices& getVertices() const { return vertices_; }
    virtual Indices& getIndices() { return indices_; }
    virtual const Indices& getIndices() const { return indices_; }

    // The bones, each held by a counted reference to its node.
    Bones& getBones() { return bones_; }
    const Bones& getBones() const { return bones_; }

    // The animation argument written after the bones; NO_ARGUMENT when unset.
    uint32_t getArgument() const { return argument_; }
    void setArgument(uint32_t argument) { argument_ = argument; }

    // Written only when it is valid (max >= min on every axis).
    const BoundingBox& getSkinBox() const { return skinBox_; }
    void setSkinBox(const BoundingBox& box) { skinBox_ = box; }

    VertexFormat& getVertexFormat() { return vertexFormat_; }
    const VertexFormat& getVertexFormat() const { return vertexFormat_; }

private:
    Vertices vertices_;
    Indices indices_;
    Bones bones_;
    uint32_t argument_ = NO_ARGUMENT;
    BoundingBox skinBox_;
    VertexFormat vertexFormat_;
};

} // namespace model
