#include "blocks/BoneBlock.h"

#include "blocks/BlockWriter.h"

#include "nodes/SkinNode.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace pyvkm {

std::string BoneBlock::validate() const
{
    if (weights_.empty())
        return "Bone weights aren't set.";
    if (indices_.empty())
        return "Bone indices aren't set.";
    if (indices_.size() % 4 != 0)
        return "Invalid size of bone indices.";
    if (indices_.size() != weights_.size())
        return "Invalid size of bone weights.";
    // Here the weights come in whole groups of four, one group per vertex.
    for (size_t i = 0; i + 4 <= weights_.size(); i += 4) {
        const float sum = weights_[i] + weights_[i + 1] + weights_[i + 2] + weights_[i + 3];
        if (std::fabs(sum - 1.0f) > 0.0001f)
            return "Bone weights are not normalized.";
    }
    return "";
}

// COLOR1 carries the weights. The four bone indices of a vertex, cut to a byte
// each, are packed into the fourth float of its position, first index in the
// lowest-addressed byte; that float then holds bytes, not a number.
std::string BoneBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    const BlockTarget t = blockTarget(node);
    setVertexAttribute(t, model::COLOR1, 4, weights_);

    model::VertexAttribute& position = t.vertices.getAttribute(model::POSITION0);
    const size_t vertexCount = position.data.size() / 4;
    // Every vertex needs its group; further groups are ignored.
    if (vertexCount > indices_.size() / 4)
        throw std::out_of_range("invalid vector subscript");
    for (size_t k = 0; k < vertexCount; ++k) {
        const uint8_t bytes[4] = {
            uint8_t(indices_[4 * k]), uint8_t(indices_[4 * k + 1]),
            uint8_t(indices_[4 * k + 2]), uint8_t(indices_[4 * k + 3]),
        };
        std::memcpy(&position.data[4 * k + 3], bytes, sizeof bytes);
    }

    auto* skin = dynamic_cast<model::SkinNode*>(node.get());
    if (!skin)
        return "Bone block : render node is not skin node.";
    skin->setSkinBox(skinBox_[0], skinBox_[1], skinBox_[2], skinBox_[3], skinBox_[4], skinBox_[5]);
    return "";
}

} // namespace pyvkm
