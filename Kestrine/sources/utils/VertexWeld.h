// Vertex welding of one mesh and the searches behind it.
//
// The weld rule: vertex q welds to vertex p when every float of q lies within
// epsilon of p's (a NaN difference counts as within), except the float at
// WELD_EXACT_FLOAT, which must be bit for bit the same. Visiting the vertices
// in order, each vertex merges into the first earlier vertex that it welds to
// and that has not merged itself; a vertex that welds to no such vertex is
// kept. The result depends on nothing else, so every search below gives the
// same answer:
// - findUniqueVertices numbers the byte-identical vertices first (a vertex
//   merges where the first vertex with its bytes merged, when epsilon is not
//   negative, since every vertex then welds to itself);
// - weldByGrid finds near vertices in a hash grid over the positions;
// - weldByTree, in a k-d tree over all floats, for what the grid cannot
//   serve (NaN positions, vertices that positions cannot tell apart).
#pragma once

#include "Indices.h"
#include "Vertices.h"
#include "zu/Memory.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace model {

// The float of a vertex that the weld compares bit for bit: the bone index of
// a 4-component POSITION0.
constexpr uint32_t WELD_EXACT_FLOAT = 3;

// Whether vertex q welds to vertex p, both of k floats.
inline bool weldMatch(const float* p, const float* q, uint32_t k, float epsilon)
{
    for (uint32_t j = 0; j < k; ++j) {
        if (j == WELD_EXACT_FLOAT) {
            if (std::memcmp(p + j, q + j, sizeof(float)) != 0)
                return false;
        } else if (std::fabs(q[j] - p[j]) > epsilon) {
            return false;
        }
    }
    return true;
}

// Removes the vertices that no index names and welds the rest within
// epsilon; the kept vertices keep their order and the indices follow them.
// Answers the number of vertices removed (unused ones plus merged ones).
// Vertex data of fewer than three floats per vertex loses its unused
// vertices only. Invalid vertex data throws zu::ExtException "Vertex data is
// invalid."; an index that names no vertex, std::out_of_range "invalid
// vector<bool> subscript", both before anything changes.
int32_t weldVertices(Vertices& vertices, Indices& indices, float epsilon);

// Marks a vertex that no index names, in the numbers of findUniqueVertices.
constexpr uint32_t UNUSED_VERTEX = ~0u;

// Numbers the distinct byte patterns among the vertices of reader whose
// number is not UNUSED_VERTEX, in vertex order: number[v] := the number of
// v's bytes, counting from 0 in order of first occurrence; unique receives the
// floats of each first occurrence, in order. Answers the number of distinct
// vertices.
uint32_t findUniqueVertices(const InterleavedReader& reader, uint32_t* number, zu::vector<float>& unique);

// The weld of count vertices of k >= 3 floats each (vertex v at
// vertices + v * k): target[v] := v when v is kept, else the kept vertex that
// v merges into.
//
// The grid serves positions without NaN and epsilons from 2^-60 to 2^60, as
// long as no cell fills with vertices that the positions cannot separate;
// otherwise it answers false, and target holds nothing of use.
bool weldByGrid(const float* vertices, uint32_t count, uint32_t k, float epsilon, uint32_t* target);
// The tree serves every input.
void weldByTree(const float* vertices, uint32_t count, uint32_t k, float epsilon, uint32_t* target);

} // namespace model
