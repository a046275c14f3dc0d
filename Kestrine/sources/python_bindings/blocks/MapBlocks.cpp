/*
 * Validates the texture-map blocks and writes them into a render node's mesh and material. Each
 * validate answers "" or the message of its first problem, checking the coordinates before the
 * texture. Each apply resolves the node's block target, adds the block's coordinates under its
 * texture-coordinate role and binds its texture to its slot. The channel counter is passed by
 * reference into addTextureCoordinates, so blocks applied to one node in turn share it; FlirBlock
 * never touches it.
 */
#include "blocks/MapBlocks.h"

#include "blocks/BlockWriter.h"

#include "Properties.h"

namespace pyvkm {

// Texture roles (texture-coordinate channel slots) and texture slots of the
// maps.
namespace {
// Role 0 gets no coordinates of its own here: FlirBlock only points it at set 0.
constexpr uint32_t kAlbedoRole = 0;
constexpr uint32_t kNormalRole = 1, kNormalSlot = 1;
constexpr uint32_t kDecalRole = 3, kDecalSlot = 3;
constexpr uint32_t kAoRole = 9, kAoSlot = 9;
// For this map the role and the slot differ, 12 and 13; for the other maps they match.
constexpr uint32_t kAormsRole = 12, kAormsSlot = 13;
constexpr uint32_t kFlirSlot = 16;
} // namespace

std::string NormalBlock::validate() const
{
    if (normalMapUV_.empty())
        return "Normal block: Invalid texture coordinates.";
    if (normalMap_.empty())
        return "Normal block: normal texture isn't set.";
    return "";
}

// The tangents and binormals stay zero: the mesh carries room for them.
std::string NormalBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    addTextureCoordinates(t, normalMapUV_, kNormalRole, channel);
    setZeroAttribute(t, model::TANGENT0, 3);
    setZeroAttribute(t, model::BINORMAL0, 3);
    setTextureSlot(t.material, kNormalSlot, normalMap_);
    return "";
}

std::string FlirBlock::validate() const
{
    if (flirMap_.empty())
        return "Flir map isn't set.";
    return "";
}

// The infrared map reads the first texture-coordinate set.
std::string FlirBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    const BlockTarget t = blockTarget(node);
    // No coordinates are added, so the mesh's first set serves, and the channel counter stays
    // where the earlier blocks left it.
    t.material.getTextureCoordinatesChannels()[kAlbedoRole] = 0;
    setTextureSlot(t.material, kFlirSlot, flirMap_);
    return "";
}

std::string AormsBlock::validate() const
{
    if (aormsMapUV_.empty())
        return "Aorms block: Invalid texture coordinates.";
    if (aormsMap_.empty())
        return "Aorms block: aorms texture isn't set.";
    return "";
}

std::string AormsBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    addTextureCoordinates(t, aormsMapUV_, kAormsRole, channel);
    setTextureSlot(t.material, kAormsSlot, aormsMap_);
    return "";
}

std::string AoBlock::validate() const
{
    if (aoMapUV_.empty())
        return "AO block: Invalid texture coordinates.";
    if (aoMap_.empty())
        return "AO block: AO texture isn't set.";
    return "";
}

std::string AoBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    addTextureCoordinates(t, aoMapUV_, kAoRole, channel);
    setTextureSlot(t.material, kAoSlot, aoMap_);
    // The shift is written on every apply, whatever its value.
    setMaterialProperty(t.material, "ambientOcclusionShift", aoShift_);
    // Any negative argument, -1 included, leaves the animation uniform out; 5 writes
    // "ambientOcclusionAnim" as argument 5.
    if (animationArgument_ >= 0)
        model::setProperty(t.material.getUniforms(),
                           model::createArgumentProperty("ambientOcclusionAnim", uint32_t(animationArgument_)));
    return "";
}

std::string DecalBlock::validate() const
{
    if (decalMapUV_.empty())
        return "Decal block: Invalid texture coordinates.";
    if (decalMap_.empty())
        return "Decal block: decal texture isn't set.";
    return "";
}

std::string DecalBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    addTextureCoordinates(t, decalMapUV_, kDecalRole, channel);
    setTextureSlot(t.material, kDecalSlot, decalMap_);
    setMaterialProperty(t.material, "decalShift", decalShift_);
    return "";
}

} // namespace pyvkm
