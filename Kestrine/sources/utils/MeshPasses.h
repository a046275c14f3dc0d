// The mesh passes of the save road: vertex welding, duplicate-vertex removal
// and vertex-cache optimisation of every mesh render node and shell node of a
// model.
#pragma once

#include <cstdint>
#include <utility>

namespace model {

class RootNode;

// Tolerance of the weld on the save road (1e-5 in single precision).
constexpr float WELD_EPSILON = 0.00001f;

// Welds the vertices of every mesh render node, then of every shell node:
// vertices that are unused go, vertices that lie within epsilon of an
// earlier one (their fourth float equal bit for bit) merge into it, and the
// triangles that this makes degenerate go. Render nodes left without
// primitives and shell nodes left without indices leave their lists. Answers
// (vertices removed, triangles removed). An index that names no vertex throws
// std::out_of_range "invalid vector<bool> subscript"; vertex data whose
// attributes disagree on the vertex count, zu::ExtException "Vertex data is
// invalid.".
std::pair<uint32_t, uint32_t> weldMeshVertices(RootNode* root, float epsilon);

// Merges the byte-identical vertices of every mesh render node and shell node
// and drops the vertices that no index names, keeping the result only when a
// mesh has fewer vertices afterwards. Answers (vertices removed, indices
// removed); the second is always 0. A mesh without vertices throws
// std::out_of_range "invalid vector subscript", and so does an index that
// names no vertex; vertex data whose attributes disagree on the vertex count
// throws zu::ExtException "Vertex data is invalid.".
std::pair<uint32_t, uint32_t> removeDuplicateVertices(RootNode* root);

// Reorders the triangles of every triangle list of the mesh render nodes and
// shell nodes for the post-transform vertex cache, keeping the new order only
// when it is clearly better (ACMR lower by more than 0.01, or ATVR by more
// than 0.1). Index lists of other primitive types are left alone, and so are
// the indices after the last whole triangle. Answers whether any mesh took a
// new order. An index that names no vertex throws std::out_of_range "invalid
// vector subscript".
bool optimizeVertexCache(RootNode* root);

} // namespace model
