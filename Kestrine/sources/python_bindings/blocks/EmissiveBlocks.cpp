/*
 * Writes self-illumination into a mesh render node's material. EmissiveBlock brings an optional
 * map with its UVs, an amount, a colour, a UV shift and a type that may switch the material.
 * EmissiveColorBlock brings only an amount and a colour. Each validate returns the first missing
 * input as text, or an empty string.
 */
#include "blocks/EmissiveBlocks.h"

#include "blocks/BlockWriter.h"

namespace pyvkm {

namespace {

constexpr uint32_t kEmissiveRole = 8, kEmissiveSlot = 8;

// The self-illumination material of an emissive type; null keeps the node's.
const char* emissiveMaterialName(int32_t type)
{
    // Types 2 to 6 pick a material; any other value, 0 and 1 included, gets null.
    switch (type) {
    case 2: return "self_illum_material";
    case 3: return "transparent_self_illum_material";
    case 4: return "additive_self_illum_material";
    case 5: return "additive_self_illum_color_material";
    case 6: return "additive_self_illum_tex_material";
    default: return nullptr;
    }
}

} // namespace

// A block with a colour needs no map.
std::string EmissiveBlock::validate() const
{
    if (!color_) {
        if (emissiveMapUV_.empty())
            return "Emissive block: Texture coordinates are not set.";
        if (emissiveMap_.empty())
            return "Emissive block: Emissive texture isn't set.";
    }
    return "";
}

std::string EmissiveBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    // Coordinates and texture are written only when there is a map, so a colour-only block takes
    // no UV channel even if it holds coordinates.
    if (!emissiveMap_.empty()) {
        addTextureCoordinates(t, emissiveMapUV_, kEmissiveRole, channel);
        setTextureSlot(t.material, kEmissiveSlot, emissiveMap_);
    }
    // Any of these three left unset is skipped by setMaterialProperty.
    setMaterialProperty(t.material, "selfIlluminationValue", amount_);
    setMaterialProperty(t.material, "selfIlluminationColor", color_);
    setMaterialProperty(t.material, "emissiveShift", uvShift_);
    if (const char* materialName = emissiveMaterialName(emissiveType_))
        t.material.setMaterialName(materialName);
    return "";
}

std::string EmissiveColorBlock::validate() const
{
    if (!color_)
        return "Color not set.";
    return "";
}

std::string EmissiveColorBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    const BlockTarget t = blockTarget(node);
    setMaterialProperty(t.material, "selfIlluminationValue", amount_);
    setMaterialProperty(t.material, "selfIlluminationColor", color_);
    // This block always switches to self_illum_material, whatever material the node had.
    t.material.setMaterialName("self_illum_material");
    return "";
}

} // namespace pyvkm
