// The split of a render node into one node per damage argument.
#include "utils/ModelUtils.h"

#include "ClassRegistry.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "utils/VertexUtils.h"
#include "zu/Exception.h"

#include <cmath>
#include <map>
#include <stdexcept>

namespace model {

namespace {

// The damage value of a vertex: its first COLOR2 float truncated toward zero.
// NaN and values outside the u32 range mean no argument.
uint32_t damageValue(float value)
{
    if (!(value >= 0.0f && value < 4294967296.0f))
        return NO_ARGUMENT;
    return uint32_t(value);
}

// A new node of the source's class, with its number lists and purpose.
ObjectPtr<RenderNode> createLike(const RenderNode& source)
{
    ClassRegistry& registry = ClassRegistry::instance();
    ObjectPtr<RenderNode> node;
    if (const auto* numbers = dynamic_cast<const NumberNode*>(&source)) {
        NumberNodePtr numberNode = createNumberNode(registry);
        numberNode->setNumberLists(numbers->getNumberLists());
        node = std::move(numberNode);
    } else {
        node = createRenderNode(registry);
    }
    if (source.getPurpose() != 0)
        node->setPurpose(source.getPurpose());
    node->setHasBackFaces(source.hasBackFaces());
    return node;
}

} // namespace

zu::vector<ObjectPtr<BaseRenderNode>> splitRenderNodeByDamageArgument(const RenderNode& source)
{
    zu::vector<ObjectPtr<BaseRenderNode>> nodes;
    if (source.getLinks().size() != 1 || !source.getMaterial())
        return nodes;
    const Vertices& vertices = source.getVertices();
    const Indices& indices = source.getIndices();
    if (indices.primitiveType != PRIMITIVE_TRIANGLES)
        return nodes;
    const VertexAttribute* damage = vertices.findAttribute(COLOR2);
    if (!damage || damage->components <= 0 || damage->data.empty())
        return nodes;

    // Nothing reads a vertex before every index is known to name one.
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");
    const size_t count = indices.indices.size() / 3 * 3;
    const uint32_t vertexCount = damage->getVertexCount();
    for (size_t i = 0; i < count; ++i)
        if (indices.indices[i] >= vertexCount)
            throw std::out_of_range("invalid vector subscript");

    // Triangles by damage value, in ascending value. A triangle whose
    // vertices differ stays with the source's own damage argument.
    std::map<uint32_t, Indices> groups;
    zu::vector<uint32_t> mixed;
    for (size_t t = 0; t < count; t += 3) {
        uint32_t value[3];
        for (int k = 0; k < 3; ++k)
            value[k] = damageValue(damage->data[size_t(indices.indices[t + k]) * size_t(damage->components)]);
        zu::vector<uint32_t>& target =
            value[0] == value[1] && value[1] == value[2] ? groups[value[0]].indices : mixed;
        target.insert(target.end(), indices.indices.begin() + t, indices.indices.begin() + t + 3);
    }
    if (groups.empty())
        return nodes;
    if (!mixed.empty()) {
        zu::vector<uint32_t>& own = groups[source.getDamageArgument(0)].indices;
        own.insert(own.end(), mixed.begin(), mixed.end());
    }

    // One material for all the new nodes, without the damage values.
    PropertiesSetPtr material = copyPropertiesSet(*source.getMaterial());
    material->getVertexFormat()[COLOR2] = 0;

    for (auto& [value, group] : groups) {
        Vertices part = compactVertices(group, vertices);
        part.removeAttribute(COLOR2);
        removeUnusedVertices(part, group);

        ObjectPtr<RenderNode> node = createLike(source);
        node->setMaterial(PropertiesSetPtr(material));
        node->setGeometry(part, group);
        // Data that does not fit the material is kept as the source holds it:
        // no triangle is lost.
        if (node->getIndices().indices.empty()) {
            node->getVertices() = std::move(part);
            node->getIndices() = std::move(group);
        }
        node->setParent(0, source.getParent(0));
        node->setDamageArgument(0, value);
        nodes.emplace_back(std::move(node));
    }
    return nodes;
}

PropertiesSetPtr copyPropertiesSet(const PropertiesSet& material)
{
    return PropertiesSetPtr(new PropertiesSet(material));
}

} // namespace model
