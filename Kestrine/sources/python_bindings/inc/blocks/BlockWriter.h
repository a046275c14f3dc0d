// The writes that the blocks' apply steps share: vertex attributes with their
// vertex-format entries, texture-coordinate sets handed out by the node's
// counter, texture slots and named material properties.
#pragma once

#include "blocks/IBlock.h"

#include "PropertiesSet.h"
#include "Property.h"
#include "Vertices.h"

#include <cstdint>
#include <span>

namespace model {
class BaseMeshRenderNode;
} // namespace model

namespace pyvkm {

// A block's target: the built node's vertex data and its material.
struct BlockTarget {
    model::BaseMeshRenderNode& node;
    model::Vertices& vertices;
    model::PropertiesSet& material;
};

// The target of node. The build hands the blocks a mesh node that holds its
// material; anything else is a caller's error (std::invalid_argument).
BlockTarget blockTarget(const BaseRenderNodePtr& node);

// Vertex-format entry id := components, then attribute id := a copy of data
// with that many components (replacing what was there).
void setVertexAttribute(const BlockTarget& t, model::VertexSemantic id, int32_t components,
                        std::span<const float> data);

// Vertex-format entry id := components, then attribute id := components zeros
// for each vertex the node has now.
void setZeroAttribute(const BlockTarget& t, model::VertexSemantic id, int32_t components);

// Sets up the next texture-coordinate set: attribute TEXCOORD<channel> := the
// coordinates (2 components, vertex-format entry 2), texture role `role` reads
// it, and the counter moves on. A counter that names attribute id 27 or more
// throws std::out_of_range "zu::array: index out of range" before anything
// changes.
void addTextureCoordinates(const BlockTarget& t, std::span<const float> coordinates, uint32_t role,
                           int32_t& channel);

// Texture slot := a texture of that file (an empty name leaves the slot unset).
void setTextureSlot(model::PropertiesSet& material, uint32_t slot, const std::string& fileName);

// When the block holds the property: the material's uniform `name` := a copy of
// it carrying that name.
void setMaterialProperty(model::PropertiesSet& material, const char* name,
                         const model::ObjectPtr<model::IProperty>& property);

} // namespace pyvkm
