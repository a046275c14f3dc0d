/*
 * Writes the glass filter's color, shader name and blending 1 into a render node's material, plus
 * its color map when set; validation accepts every setting.
 */
#include "blocks/GlassFilterBlock.h"

#include "blocks/BlockWriter.h"

namespace pyvkm {

namespace {
constexpr uint32_t kColorMapSlot = 14;
// The blending of glass.
constexpr uint32_t kGlassBlending = 1;
} // namespace

std::string GlassFilterBlock::validate() const
{
    return "";
}

std::string GlassFilterBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    const BlockTarget t = blockTarget(node);
    setMaterialProperty(t.material, "color", color_);
    t.material.setMaterialName(instrumental_ ? "glass_instrumental_material" : "glass_material");
    t.material.setBlending(kGlassBlending);
    // An empty color-map name leaves texture slot 14 as the material had it.
    if (!colorMap_.empty())
        setTextureSlot(t.material, kColorMapSlot, colorMap_);
    return "";
}

} // namespace pyvkm
