// BoneBlock: skinning. Four bone weights and four bone indices per vertex, the
// bones the indices count (parent entries 1, 2, ... of the skin node), their
// names for the text form, and the skin box.
#pragma once

#include "blocks/IBlock.h"

#include <array>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pyvkm {

class Bone;

class BoneBlock : public IBlock {
public:
    using Bones = std::vector<std::shared_ptr<Bone>>;
    // min x, y, z, max x, y, z
    using SkinBox = std::array<float, 6>;

    uint32_t getType() const override { return BT_Bone; }
    std::string validate() const override;
    std::string apply(const BaseRenderNodePtr& node, int32_t& channel) const override;

    void setBoneWeights(std::vector<float> weights) { weights_ = std::move(weights); }
    void setBoneIndices(std::vector<uint32_t> indices) { indices_ = std::move(indices); }
    // The names serve only getBoneNames and the text form.
    void setBoneNames(std::vector<std::string> names) { names_ = std::move(names); }
    const std::vector<std::string>& getBoneNames() const { return names_; }
    void setBones(Bones bones) { bones_ = std::move(bones); }
    const Bones& getBones() const { return bones_; }
    void setSkinBox(const SkinBox& box) { skinBox_ = box; }

private:
    std::vector<float> weights_;
    std::vector<uint32_t> indices_;
    std::vector<std::string> names_;
    Bones bones_;
    SkinBox skinBox_ = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
};

} // namespace pyvkm
