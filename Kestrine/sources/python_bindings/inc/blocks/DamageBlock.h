// DamageBlock: the albedo, normal and mask maps of the damaged look, and the
// damage argument, either one for the node or one per vertex.
#pragma once

#include "blocks/IBlock.h"

#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class DamageBlock : public IBlock {
public:
    uint32_t getType() const override { return BT_Damage; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setAlbedoMap(std::string fileName) { albedoMap_ = std::move(fileName); }
    void setNormalMap(std::string fileName) { normalMap_ = std::move(fileName); }
    void setMask(std::string fileName) { mask_ = std::move(fileName); }
    void setMaskRGBA(std::string fileName) { maskRGBA_ = std::move(fileName); }
    void setAlbedoMapUV(std::vector<float> uv) { albedoMapUV_ = std::move(uv); }
    void setNormalMapUV(std::vector<float> uv) { normalMapUV_ = std::move(uv); }
    void setPerVertexArguments(std::vector<float> arguments) { perVertexArguments_ = std::move(arguments); }
    // -1: not set.
    void setArgument(int32_t argument) { argument_ = argument; }

    // Read by the node's build after the blocks are applied.
    int32_t getArgument() const { return argument_; }
    bool hasArgument() const { return argument_ != -1; }
    const std::vector<float>& getPerVertexArguments() const { return perVertexArguments_; }

private:
    std::string albedoMap_;
    std::string normalMap_;
    std::string mask_;
    std::string maskRGBA_;
    std::vector<float> albedoMapUV_;
    std::vector<float> normalMapUV_;
    std::vector<float> perVertexArguments_;
    int32_t argument_ = -1;
};

} // namespace pyvkm
