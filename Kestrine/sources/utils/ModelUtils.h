// Operations on a whole model or on one render node, for the save road and
// the script layer: the boxes at the default pose, two-sided meshes, the
// repair of zero normals, tangent generation, the split of a render node by
// damage argument and the copy of a material.
//
// The class name of a node type id (model::getNodeClassName) is declared
// with the type ids in nodes/INode.h.
#pragma once

#include "BoundingBox.h"
#include "Indices.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/INode.h"
#include "utils/VertexFormat.h"
#include "zu/Memory.h"

#include <osg/Matrixd>

namespace model {

class RenderNode;
class RootNode;

// The box of every render-node link and every shell node, moved by the world
// matrix of its parent at the default pose (every argument 0); the empty box
// when nothing contributes.
BoundingBox calcBoundingBox(const RootNode& root);

// The smallest box that holds the eight corners of box, each mapped as a row
// vector (x, y, z, 1) by m and divided by its w (f64, rounded to f32). A
// corner that m sends to infinity (w = 0) leaves nothing to bound: the answer
// is then the empty box.
BoundingBox transformBoundingBox(const BoundingBox& box, const osg::Matrixd& m);

// The root's bounding box grown on every side by the largest distance of its
// lights (static values and animation keys alike; distances below 0 never
// shrink it).
BoundingBox calcLightBox(const RootNode& root);

// Adds the back faces (model::addBackFaces) of every mesh render node whose
// material is not one-sided, unless the mesh has them already.
void makeTwoSidedMeshes(RootNode& root);

// The mesh render nodes (render, number and skin nodes) of the root's render
// list, in list order.
zu::vector<ObjectPtr<BaseMeshRenderNode>> getMeshRenderNodes(const RootNode& root);

// Replaces each NORMAL0 (of 3 components) of the mesh render nodes whose
// squared length is below 0.0001 by (0, 1, 0); answers whether any changed.
bool fixZeroNormals(RootNode& root);

// Appends to a triangle list the reversed triangles over a copy of the
// vertices whose normals (NORMAL0, NORMAL1) are negated, and marks the mesh
// as having back faces. Another primitive type changes nothing. Refused
// before anything changes: an index count that is not a multiple of 3
// (std::out_of_range "invalid vector subscript"), and vertex data whose
// attributes disagree on the vertex count (zu::ExtException "Vertex data is
// invalid.").
void addBackFaces(BaseMeshRenderNode& node);

// Computes TANGENT0 (with the texture-coordinate set of role 1) and TANGENT1
// (role 10) of a triangle list, each when it has 4 components, from
// POSITION0, NORMAL0 and the set; a vertex takes the tangent of the last
// triangle that names it. A role that names no texture-coordinate set leaves
// its tangents alone. Refused before anything changes: a missing attribute
// (zu::ExtException "Vertices don't have {} attribute."), attributes that
// disagree on the vertex count or hold too few components ("Vertex data is
// invalid."), an index that names no vertex (std::out_of_range "invalid
// vector subscript").
void generateTangents(const TextureCoordinatesChannels& channels, const Indices& indices, Vertices& vertices);

// Splits a render node of one parent link into one node per damage value
// (the first COLOR2 float of a vertex, as a u32), in ascending value, each
// with that value as the damage argument of its link. The new nodes have the
// node's class, parent, purpose, number lists and a shared copy of its
// material without COLOR2; a triangle whose vertices differ in damage value
// goes to the node of the source's own damage argument. Answers an empty
// vector for a node it cannot split: not one link, no material, not a
// triangle list, no COLOR2, or no triangle of one damage value. The node
// itself does not change. Vertex data whose attributes disagree on the vertex
// count throws zu::ExtException "Vertex data is invalid."; an index that
// names no vertex, std::out_of_range "invalid vector subscript".
zu::vector<ObjectPtr<BaseRenderNode>> splitRenderNodeByDamageArgument(const RenderNode& node);

// A new material with every field of the source; the uniforms are shared,
// the textures copied as textures are.
PropertiesSetPtr copyPropertiesSet(const PropertiesSet& material);

} // namespace model
