// Operations on vertex containers: matrix transforms, bounds, the degenerate
// triangle test, moving and dropping texture-coordinate attributes, bone index
// retagging, vertex subsets and the removal of unused vertices.
#pragma once

#include "BoundingBox.h"
#include "Indices.h"
#include "Vertices.h"
#include "utils/VertexFormat.h"

#include <cstdint>
#include <span>

#include <osg/Matrixd>

namespace model {

// Tolerance of the degenerate-triangle removals of mesh and shell nodes.
constexpr float DEGENERATE_TRIANGLE_TOLERANCE = 0.0001f;

// The bone (or parent link) number that the fourth float of a 4-component
// POSITION0 carries: the float plus 0.5 (in f32), truncated toward zero to a
// 64-bit integer, of which the low 32 bits are kept. NaN and values beyond the
// 64-bit range give 0xFFFFFFFF.
uint32_t toBoneIndex(float value);

// The normal matrix of m: the inverse transpose of the upper 3x3 of m with
// orthonormalised columns, written into the upper 3x3 of out (the rest of out
// is left alone). When that 3x3 cannot be inverted (|det| < 1e-5), out becomes
// the identity and the answer is false.
bool calcNormalMatrix(const osg::Matrixd& m, osg::Matrixd& out);

// Transforms the vertices that follow bone boneIndex (all of them for a
// 3-component POSITION0) by m: POSITION0 and POSITION1 as points (row vector
// times m, no division), the normals, tangents and binormals of both sets by
// the normal matrix of m, renormalised.
void transformVertices(Vertices& vertices, const osg::Matrixd& m, uint32_t boneIndex);

// The bounds of the POSITION0 points that follow bone boneIndex (all points
// for a 3-component POSITION0); the empty box when there are none.
BoundingBox calcVerticesBounds(const Vertices& vertices, int32_t boneIndex);

// True when two of the vertex numbers are equal, or when the three positions
// agree within tolerance on at least two axes (measured from the first
// vertex). Without POSITION0, false. A vertex that POSITION0 does not hold
// (or a POSITION0 of fewer than 3 components) throws std::out_of_range
// "invalid vector subscript".
bool isDegenerateTriangle(uint32_t i0, uint32_t i1, uint32_t i2, const Vertices& vertices, float tolerance);

// Erases the degenerate triangles of a triangle list (primitive type 5; any
// other type is left alone), testing every complete triangle in order; answers
// the number erased. Every index of the list is checked against POSITION0
// before anything changes (std::out_of_range "invalid vector subscript").
uint32_t removeDegenerateTriangles(Indices& indices, const Vertices& vertices,
                                   float tolerance = DEGENERATE_TRIANGLE_TOLERANCE);

// Drops from the vertices and the format every texture-coordinate set that
// the format lists and no role of channels reads. Throws zu::ExtException
// "Wrong vertex size." when the format and the vertices then disagree in
// floats per vertex. Always answers false.
bool removeUnusedTexCoords(Vertices& vertices, VertexFormat& format, const TextureCoordinatesChannels& channels);

// Moves every attribute (and its format count) named as a source id of map to
// its target id; attributes that are neither source nor target stay. Ids of
// 27 or more throw std::out_of_range "zu::array: index out of range" before
// anything changes. Throws zu::ExtException "Wrong vertex size." when the
// format and the vertices then disagree in floats per vertex.
void remapVertexAttributes(const AttributeMap& map, Vertices& vertices, VertexFormat& format);

// With a 4-component POSITION0, the vertices of bone oldIndex, from vertex
// firstVertex on, move to bone newIndex (stored as the signed 32-bit value
// converted to f32).
void replaceBoneIndex(Vertices& vertices, uint32_t oldIndex, uint32_t newIndex, uint32_t firstVertex = 0);

// target := the listed vertices of source, in list order, with source's
// attributes. A number beyond the source's data throws std::out_of_range
// "invalid vector subscript".
Vertices& copyVertices(const Vertices& source, Vertices& target, std::span<const uint32_t> list);

// The vertices that indices use, in ascending order; indices are renumbered
// to address them.
Vertices compactVertices(Indices& indices, const Vertices& vertices);

// Removes the vertices that no index names and renumbers the indices; answers
// the number removed. An index beyond the vertices throws std::out_of_range
// "invalid vector<bool> subscript" before anything changes.
int32_t removeUnusedVertices(Vertices& vertices, Indices& indices);

} // namespace model
