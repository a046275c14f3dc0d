/*
 * Defines two base material blocks, one textured with albedo and one with a plain colour. Both use
 * validateGeometry for their positions and normals and applyGeometry to write them into the mesh.
 * validate returns the first problem as text, or an empty string; apply writes the block into the
 * render node's vertices and material.
 */
#include "blocks/BaseBlocks.h"

#include "blocks/BlockWriter.h"

#include "MeshData.h"

namespace pyvkm {

namespace {

const char* validateGeometry(const std::vector<float>& positions, const std::vector<float>& normals)
{
    // Vertex counts are compared in whole triples, so 9 positions and 9 normals pass as 3 vertices
    // each.
    if (positions.empty())
        return "Vetices positions aren't set.";
    if (normals.empty() || normals.size() / 3 != positions.size() / 3)
        return "Invalid normals.";
    return "";
}

// POSITION0 gets the positions as (x, y, z, 0.0) per vertex, appended to what
// it holds; a trailing partial vertex is closed with 0.0 as well. NORMAL0 gets
// a copy of the normals.
void applyGeometry(const BlockTarget& t, const std::vector<float>& positions, const std::vector<float>& normals)
{
    t.material.getVertexFormat()[model::POSITION0] = 4;
    appendPositions(t.vertices.addAttribute(model::POSITION0, 4), positions);

    setVertexAttribute(t, model::NORMAL0, 3, normals);
}

} // namespace

std::string BaseBlock::validate() const
{
    // An empty string means the geometry passed, so its first character decides.
    if (const char* geometry = validateGeometry(positions_, normals_); *geometry)
        return geometry;
    // Albedo UVs come in pairs and must give as many vertices as the position triples: 3 vertices
    // need 6 coordinates.
    if (albedoUV_.empty() || albedoUV_.size() / 2 != positions_.size() / 3)
        return "Invalid albedo texture coordinates.";
    if (albedoMap_.empty())
        return "Albedo isn't set.";
    return "";
}

std::string BaseBlock::apply(const BaseRenderNodePtr& node, int32_t& channel) const
{
    const BlockTarget t = blockTarget(node);
    applyGeometry(t, positions_, normals_);
    // The albedo UVs take the next free channel for role 0, and channel moves on for any block
    // applied later.
    addTextureCoordinates(t, albedoUV_, 0, channel);
    setTextureSlot(t.material, 0, albedoMap_);
    // The shift reaches the material only when it was set.
    setMaterialProperty(t.material, "diffuseShift", albedoUVShift_);
    return "";
}

std::string ColorBaseBlock::validate() const
{
    if (const char* geometry = validateGeometry(positions_, normals_); *geometry)
        return geometry;
    if (!color_)
        return "Color not set.";
    return "";
}

std::string ColorBaseBlock::apply(const BaseRenderNodePtr& node, int32_t&) const
{
    const BlockTarget t = blockTarget(node);
    applyGeometry(t, positions_, normals_);
    setMaterialProperty(t.material, "color", color_);
    t.material.setMaterialName("color_material");
    return "";
}

} // namespace pyvkm
