// Blocks that add one texture map to the material: NormalBlock, FlirBlock,
// AormsBlock, AoBlock and DecalBlock. Each takes a texture-coordinate set of
// its own (FlirBlock reuses the albedo set) and fills one texture slot.
#pragma once

#include "blocks/IBlock.h"

#include "Property.h"

#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class NormalBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Normal; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setNormalMap(std::string fileName) { normalMap_ = std::move(fileName); }
    void setNormalMapUV(std::vector<float> uv) { normalMapUV_ = std::move(uv); }

private:
    std::string normalMap_;
    std::vector<float> normalMapUV_;
};

// The infrared map.
class FlirBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Flir; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setFlirMap(std::string fileName) { flirMap_ = std::move(fileName); }

private:
    std::string flirMap_;
};

// The ambient-occlusion / roughness / metallic map.
class AormsBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Aorms; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setAormsMap(std::string fileName) { aormsMap_ = std::move(fileName); }
    void setAormsMapUV(std::vector<float> uv) { aormsMapUV_ = std::move(uv); }

private:
    std::string aormsMap_;
    std::vector<float> aormsMapUV_;
};

// The ambient-occlusion map, optionally animated by an argument.
class AoBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Ao; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setAoMap(std::string fileName) { aoMap_ = std::move(fileName); }
    void setAoMapUV(std::vector<float> uv) { aoMapUV_ = std::move(uv); }
    // A PropertyFloat2's model property.
    void setAoShift(model::ObjectPtr<model::IProperty> shift) { aoShift_ = std::move(shift); }
    // -1 (or any negative value): not animated.
    void setAoAnimationArgument(int32_t argument) { animationArgument_ = argument; }

private:
    std::string aoMap_;
    std::vector<float> aoMapUV_;
    model::ObjectPtr<model::IProperty> aoShift_;
    int32_t animationArgument_ = -1;
};

class DecalBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Decal; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setDecalMap(std::string fileName) { decalMap_ = std::move(fileName); }
    void setDecalMapUV(std::vector<float> uv) { decalMapUV_ = std::move(uv); }
    // A PropertyFloat2's model property.
    void setDecalShift(model::ObjectPtr<model::IProperty> shift) { decalShift_ = std::move(shift); }

private:
    std::string decalMap_;
    std::vector<float> decalMapUV_;
    model::ObjectPtr<model::IProperty> decalShift_;
};

} // namespace pyvkm
