// PBRNode and GlassNode: physically based meshes assembled from material
// blocks. The node collects blocks, indices, a control node and material
// settings; its build checks them against the node class's material
// descriptor, creates a render, skin or number node and lets every block write
// its vertex attributes, textures and material settings into it.
#pragma once

#include "IRenderNode.h"

#include "Arrays.h"
#include "Indices.h"
#include "PropertiesSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pyvkm {

class IBlock;
class Node;
class PropertyFloat;

using BlockList = std::vector<std::shared_ptr<IBlock>>;

// The blocks a material must have (one type) and the block types it accepts
// (a repeated entry changes nothing).
struct MaterialDescriptor {
    std::array<uint32_t, 1> required;
    std::array<uint32_t, 10> supported;
};

// The first bone block of the list, or null.
std::shared_ptr<IBlock> findBoneBlock(const BlockList& blocks);
// "" when the list holds the required block and only supported ones, else
// the message naming the material and the first problem.
std::string validateMaterialBlocks(const MaterialDescriptor& descriptor, const BlockList& blocks,
                                   const char* materialName);
// The names of the ids, separated by ", ".
std::string formatBlockTypeList(std::span<const uint32_t> ids);

class PBRNode : public IRenderNode {
public:
    // The first text is not kept: the nodes a build creates have no name.
    PBRNode(const std::string& name, const std::string& materialName);

    std::string build() override;
    bool hasBlock(const std::string& blockTypeName) const override;
    // The split nodes when the last build split the node by damage argument,
    // else the built node (a null entry before the first build).
    RenderNodeList getModelNodes() const override;

    // The built node's name; "EMPTY PBRNode" before the first build.
    std::string getName() const;

    // Replaces the block of the same type, else appends the block.
    void addBlock(const std::shared_ptr<IBlock>& block);
    // The first block of the named type, or null.
    std::shared_ptr<IBlock> getBlock(const std::string& blockTypeName) const;
    void setIndices(const UInt32Array& indices);
    void setControlNode(const std::shared_ptr<Node>& node);
    void setTwoSided(bool twoSided) { twoSided_ = twoSided; }
    void setPurposeWaterMask() { waterMask_ = true; }

    // Material settings take effect at once, on the material that the built
    // nodes share.
    // 0: casts shadows, 1: casts none, 2: sets the second shadow flag.
    void setShadowCaster(long long mode);
    // Blending 0 to 3.
    void setTransparentMode(long long mode);
    void setDecalId(uint8_t decal) { material_->setDecal(decal); }
    void setOpacityValue(const std::shared_ptr<PropertyFloat>& value);
    void setOpacityFresnelPower(const std::shared_ptr<PropertyFloat>& value);
    void setOpacityFresnelFactor(const std::shared_ptr<PropertyFloat>& value);

    // Appends the point to the transparent pivots of the split nodes, or of
    // the built node when there are none; lost before the first build.
    void addTransparentPivot(const std::array<float, 3>& point);

    const model::PropertiesSetPtr& getMaterial() const { return material_; }

protected:
    void setDescriptor(const MaterialDescriptor& descriptor) { descriptor_ = descriptor; }

private:
    // Makes the node class the blocks ask for and links it to the control
    // node (and, for a skin node, to the bones).
    RenderNodePtr createModelNode(bool hasNumber) const;
    void setOpacityProperty(const std::shared_ptr<PropertyFloat>& value, const char* name);

    RenderNodePtr builtNode_;
    RenderNodeList splitNodes_;
    std::shared_ptr<Node> controlNode_;
    model::Indices indices_;
    BlockList blocks_;
    bool twoSided_ = false;
    bool waterMask_ = false;
    model::PropertiesSetPtr material_;
    MaterialDescriptor descriptor_;
};

class GlassNode : public PBRNode {
public:
    GlassNode(const std::string& name, const std::string& materialName);

    // 0: instrumental glass, 1: glass.
    void setGlassType(long long type);
    // Blending 1, 3 or 6.
    void setTransparentMode(long long mode);
};

} // namespace pyvkm
