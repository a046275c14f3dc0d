/*
 * Helpers that material blocks use to write into a mesh render node. blockTarget finds the mesh,
 * its vertices and its material. The setters write vertex attributes, texture coordinates, texture
 * slots and named properties. Each attribute writer also records its component count in the
 * material's vertex format, so the format and the data stay in step.
 */
#include "blocks/BlockWriter.h"

#include "Properties.h"

#include "nodes/BaseRenderNode.h"

#include <stdexcept>

namespace pyvkm {

BlockTarget blockTarget(const BaseRenderNodePtr& node)
{
    auto* mesh = dynamic_cast<model::BaseMeshRenderNode*>(node.get());
    // A node that is not a mesh render node, or that has no material, throws invalid_argument
    // instead of yielding a target.
    if (!mesh || !mesh->getMaterial())
        throw std::invalid_argument("a material block needs a mesh render node that holds its material");
    return {*mesh, mesh->getVertices(), *mesh->getMaterial()};
}

void setVertexAttribute(const BlockTarget& t, model::VertexSemantic id, int32_t components,
                        std::span<const float> data)
{
    t.material.getVertexFormat()[id] = static_cast<uint8_t>(components);
    model::VertexAttribute& attribute = t.vertices.addAttribute(id, components);
    attribute.data.assign(data.begin(), data.end());
}

void setZeroAttribute(const BlockTarget& t, model::VertexSemantic id, int32_t components)
{
    // The zero fill is sized from the vertices present at call time: 100 vertices with 3
    // components give 300 zeros.
    const size_t count = size_t(t.vertices.getVertexCount()) * size_t(components);
    t.material.getVertexFormat()[id] = static_cast<uint8_t>(components);
    model::VertexAttribute& attribute = t.vertices.addAttribute(id, components);
    attribute.data.assign(count, 0.0f);
}

void addTextureCoordinates(const BlockTarget& t, std::span<const float> coordinates, uint32_t role,
                           int32_t& channel)
{
    // Channel k writes TEXCOORD0 + k, and the check keeps that inside the semantic table. The
    // material then records which channel serves the role, and channel advances by one for the
    // next caller.
    const int64_t id = int64_t(channel) + model::TEXCOORD0;
    if (id < 0 || id >= int64_t(model::NUM_VERTEX_SEMANTICS))
        model::throwArrayIndexOutOfRange();
    setVertexAttribute(t, static_cast<model::VertexSemantic>(id), 2, coordinates);
    t.material.getTextureCoordinatesChannels()[role] = static_cast<uint32_t>(channel);
    ++channel;
}

void setTextureSlot(model::PropertiesSet& material, uint32_t slot, const std::string& fileName)
{
    material.setTexture(slot, model::Texture(fileName.c_str()));
}

void setMaterialProperty(model::PropertiesSet& material, const char* name,
                         const model::ObjectPtr<model::IProperty>& property)
{
    // A null property is skipped, leaving the material's value as it was.
    if (property)
        setNamedProperty(*property, name, material);
}

} // namespace pyvkm
