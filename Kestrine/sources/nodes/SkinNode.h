// model::SkinNode: a mesh skinned to bones. The fourth float of a 4-component
// POSITION0 names the bone that moves the vertex.
#pragma once

#include "BoundingBox.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/BoneReference.h"
#include "nodes/RenderNode.h"
#include "zu/Memory.h"

#include <cstddef>
#include <cstdint>

namespace model {

class SkinNode : public BaseMeshRenderNode {
public:
    using Bones = zu::vector<BoneReference>;

    // No bones, no damage argument, an empty skin box, version 0.
    SkinNode() = default;
    SkinNode(const SkinNode&);
    ~SkinNode() override;

    uint32_t getType() const override { return SKIN_NODE_ID; }
    void accept(INodeVisitor& visitor) override;
    void accept(INodeVisitor& visitor) const override;
    ObjectPtr<INode> clone() const override;

    // The parents of a skin node are its bones, numbered from 0; a number
    // past the last bone throws std::out_of_range "invalid vector subscript".
    uint64_t getNumParents() const override { return bones_.size(); }
    // The node of bone i; null for an empty entry.
    NodePtr getParent(size_t index) const override;
    // Bone i := node when node is a bone (a model::IBone); any other node,
    // and null, is ignored without a check of the index.
    void setParent(size_t index, NodePtr node) override;
    // Transforms the vertices of bone i by m; answers true.
    bool applyMatrix(size_t index, const osg::Matrixd& m) override;
    // Properties, material uniforms, then the damage argument when set.
    void forEachArgument(const ArgumentCallback& f) const override;

    // One damage argument for the whole node: the index is not used.
    void setDamageArgument(size_t index, uint32_t argument) override;
    uint32_t getDamageArgument(size_t index) const override;
    void getBoundingBox(BoundingBox& box, size_t index) const override;

    // With a material set and the vertices matching its format, the node
    // takes copies of both (empty ones too); bones, damage argument and
    // bone numbers of the vertices stay as given. Otherwise nothing changes.
    void setGeometry(const Vertices& vertices, const Indices& indices) override;

    // The bone list gets exactly n entries; new ones are empty.
    void resizeParents(size_t n);
    // The bones, each held by a counted reference to its node.
    Bones& getBones() { return bones_; }
    const Bones& getBones() const { return bones_; }

    // Stores the box; the version becomes 1 when max >= min on every axis,
    // else 0.
    void setSkinBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ);
    const BoundingBox& getSkinBox() const { return skinBox_; }

    TransparentPivots& getTransparentPivots() { return pivots_; }
    const TransparentPivots& getTransparentPivots() const { return pivots_; }

private:
    Bones bones_;
    uint32_t damageArgument_ = NO_ARGUMENT;
    BoundingBox skinBox_;
    TransparentPivots pivots_;
};

using SkinNodePtr = ObjectPtr<SkinNode>;

} // namespace model
