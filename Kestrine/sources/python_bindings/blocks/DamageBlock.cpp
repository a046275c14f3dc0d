/*
 * Writes the damage material into a mesh render node. That means its albedo UVs and optional
 * normal UVs, a zeroed second tangent and binormal, per-vertex arguments if given, and four
 * texture slots. validate insists on exactly one way of giving the argument, and on a normal map
 * and its UVs appearing together.
 */
#include "blocks/DamageBlock.h"

#include "blocks/BlockWriter.h"

namespace pyvkm {

namespace {
constexpr uint32_t kAlbedoRole = 5, kAlbedoSlot = 5;
constexpr uint32_t kNormalRole = 10, kNormalSlot = 10;
constexpr uint32_t kMaskSlot = 15;
constexpr uint32_t kMaskRGBASlot = 18;
} // namespace

std::string DamageBlock::validate() const
{
    // Neither way of giving the argument, or both at once, is rejected.
    if (!hasArgument() && perVertexArguments_.empty())
        return "Damage block: argument is not set.";
    if (hasArgument() && !perVertexArguments_.empty())
        return "Damage block: Only one way to set argument is possible.";
    if (albedoMapUV_.empty())
        return "Damage block: Invalid albedo texture coordinates.";
    if (normalMap_.empty() && !normalMapUV_.empty())
        return "Damage block: Normal map texture coordinates are set but texture isn't.";
    if (!normalMap_.empty() && normalMapUV_.empty())
        return "Damage block: Normal map texture coordinates aren't set.";
    if (albedoMap_.empty())
        return "Damage block: Albedo isn't set.";
    return "";
}

// The damage argument itself is given to the node by its build; the per-vertex
// arguments travel in COLOR2.
std::string DamageBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    // The albedo UVs always take a channel and the normal UVs take one more only when present, so
    // channel advances by one or two.
    addTextureCoordinates(t, albedoMapUV_, kAlbedoRole, channel);
    if (!normalMapUV_.empty())
        addTextureCoordinates(t, normalMapUV_, kNormalRole, channel);
    // These are zero-filled to the vertex count present now, so geometry written by an earlier
    // block sets their length.
    setZeroAttribute(t, model::TANGENT1, 3);
    setZeroAttribute(t, model::BINORMAL1, 3);
    if (!perVertexArguments_.empty())
        setVertexAttribute(t, model::COLOR2, 1, perVertexArguments_);
    // Every slot is written, an empty name leaving its slot unset.
    setTextureSlot(t.material, kAlbedoSlot, albedoMap_);
    setTextureSlot(t.material, kNormalSlot, normalMap_);
    setTextureSlot(t.material, kMaskSlot, mask_);
    setTextureSlot(t.material, kMaskRGBASlot, maskRGBA_);
    return "";
}

} // namespace pyvkm
