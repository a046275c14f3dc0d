/*
 * Helpers that fill and check mesh vertex data. The check functions return an empty string when
 * everything passes, or a message naming the first problem found.
 */
#include "MeshData.h"

#include <fmt/format.h>

#include <algorithm>

namespace pyvkm {

void appendPositions(model::VertexAttribute& position, std::span<const float> xyz)
{
    // Each group of three floats grows to four with w = 0, so 6 floats reserve (6 + 2) / 3 * 4 = 8
    // more.
    position.data.reserve(position.data.size() + (xyz.size() + 2) / 3 * 4);
    for (size_t i = 0; i < xyz.size(); i += 3) {
        // A short last group is padded with only the 0; 7 floats end in a group of one value
        // followed by 0.
        const size_t end = std::min(i + 3, xyz.size());
        position.data.insert(position.data.end(), xyz.begin() + i, xyz.begin() + end);
        position.data.push_back(0.0f);
    }
}

std::string checkAttributes(const model::Vertices& vertices, std::initializer_list<model::VertexSemantic> ids)
{
    for (model::VertexSemantic id : ids) {
        const model::VertexAttribute* attribute = vertices.findAttribute(id);
        if (!attribute || attribute->data.empty())
            return fmt::format("Vetex attribute {} isn't set.", model::getSemanticName(id));
    }
    return {};
}

std::string checkMeshData(const model::Vertices& vertices, std::span<const uint32_t> indices)
{
    if (!vertices.isValid())
        return "Vertex data is invalid.";
    const uint32_t count = vertices.getVertexCount();
    // Any index at or past the vertex count fails; with 4 vertices, index 4 is out of range.
    if (std::any_of(indices.begin(), indices.end(), [count](uint32_t i) { return i >= count; }))
        return "Indices are out of range.";
    return {};
}

} // namespace pyvkm
