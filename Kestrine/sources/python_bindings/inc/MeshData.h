// Mesh data that script objects hand to the model: script positions made into
// 4-float render-mesh vertices, and the check that a mesh's attributes and
// indices agree before anything reads a vertex through an index.
#pragma once

#include "Vertices.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

namespace pyvkm {

// Appends x, y, z of the floats as (x, y, z, 0.0) per vertex; a trailing
// partial vertex is closed with 0.0 as well.
void appendPositions(model::VertexAttribute& position, std::span<const float> xyz);

// "Vetex attribute {} isn't set." for the first attribute of ids that is
// empty or absent; "" when all hold data.
std::string checkAttributes(const model::Vertices& vertices, std::initializer_list<model::VertexSemantic> ids);

// "" when the attributes are valid (model::Vertices::isValid) and every index
// names a vertex; else "Vertex data is invalid." or "Indices are out of
// range.".
std::string checkMeshData(const model::Vertices& vertices, std::span<const uint32_t> indices);

} // namespace pyvkm
