/*
 * Shared behaviour of render nodes: arguments reported through the node and its material, material
 * replacement, and mesh cleanup and format checks for mesh nodes.
 */
#include "nodes/BaseRenderNode.h"

#include "utils/VertexUtils.h"

#include <utility>

namespace model {

BaseRenderNode::BaseRenderNode() = default;
BaseRenderNode::BaseRenderNode(const BaseRenderNode&) = default;
BaseRenderNode::~BaseRenderNode() = default;

void BaseRenderNode::forEachArgument(const ArgumentCallback& f) const
{
    BaseNode::forEachArgument(f);
    // A node without a material reports only its property arguments.
    if (material_)
        material_->forEachArgument(f);
}

void BaseRenderNode::setMaterial(PropertiesSetPtr&& material)
{
    material_ = std::move(material);
}

BaseMeshRenderNode::BaseMeshRenderNode() = default;
BaseMeshRenderNode::BaseMeshRenderNode(const BaseMeshRenderNode&) = default;
BaseMeshRenderNode::~BaseMeshRenderNode() = default;

uint32_t BaseMeshRenderNode::removeDegenerateTriangles()
{
    // The call is qualified so that the free function is called; an unqualified name would find
    // this member first.
    return model::removeDegenerateTriangles(indices_, vertices_, DEGENERATE_TRIANGLE_TOLERANCE);
}

bool BaseMeshRenderNode::fitsMaterial(const Vertices& vertices) const
{
    const PropertiesSet* material = getMaterial();
    // The answer is false when no material is set.
    return material && vertices.matchesFormat(material->getVertexFormat());
}

} // namespace model
