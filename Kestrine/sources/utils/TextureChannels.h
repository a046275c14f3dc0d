// The save-time optimisation of texture-coordinate sets: duplicate and unused
// sets are dropped and the rest renumbered in the order in which the
// material's texture roles first use them.
#pragma once

#include "Vertices.h"
#include "utils/VertexFormat.h"

#include <cstdint>

namespace model {

class RootNode;

// Two texture-coordinate values are duplicates when they differ by at most
// this much.
constexpr float DUPLICATE_TEXCOORD_TOLERANCE = 0.001f;

// Removes every texture-coordinate attribute (TEXCOORD0 to TEXCOORD15) that
// duplicates one of lower id: the same components, the same number of floats
// and every float within DUPLICATE_TEXCOORD_TOLERANCE (a NaN matches
// nothing). The first such attribute in id order is the one kept, and the
// roles that read a removed set read the kept one instead. Answers the number
// removed.
uint32_t removeDuplicateTexCoords(Vertices& vertices, TextureCoordinatesChannels& channels);

// For every mesh render node (render, number and skin nodes) of the root's
// render-node list, in order: gives the node a copy of its material of its
// own, removes the duplicate texture-coordinate sets, sets the copy's vertex
// format to that of the vertices, drops the sets that no role reads, and
// renumbers the rest (attributes, format and roles) from 0 in the order of
// the roles. Then checks roles 0 to 7: a set number of 13 or more throws
// zu::ExtException "Broken texture channels", a set the vertices lack
// "Empty texture channel"; a format whose size differs from the vertices'
// throws "Wrong vertex size.". A node without material is passed over.
// removedCount becomes the number of duplicate sets removed. The tolerance
// is not used.
void optimizeTextureChannels(RootNode& root, float tolerance, uint32_t& removedCount);

} // namespace model
