// Merging of plain fake omni and fake spot light nodes: the tests that decide
// whether two nodes may be drawn as one, and the merges that turn a group of
// such nodes into one new node. Neither changes the nodes they are given.
#pragma once

#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/MergeTests.h"

#include <span>

namespace model {

// Whether b may join the group of a. Refused: the same node; different
// material objects (counter 0); a link count other than 1; different
// property lists (counter 2); an empty control node; the tree tests of
// passesTreeTests (counters 5 and 6).
bool canMergeFakeOmniLights(const FakeOmniLightsNode& a, const FakeOmniLightsNode& b, MergeCounters& counters);

// The omni tests, then: link vectors that differ by more than 1e-5 on an
// axis, or directions on one node only (counter 7).
bool canMergeFakeSpotLights(const FakeSpotLightsNode& a, const FakeSpotLightsNode& b, MergeCounters& counters);

// One new node with every light of the group, in group order; its links are
// the distinct link nodes of the lights, in order of first appearance, and
// each light names its link's new position. The new node has the first
// member's material and root. A group of one answers its node; an empty
// group, or a light whose link the member lacks, throws std::out_of_range
// "invalid vector subscript".
FakeOmniLightsNodePtr mergeFakeOmniLights(std::span<const FakeOmniLightsNodePtr> group);

// The same for spot lights: links are the same when node and vector agree
// (within 1e-5 per axis). When the first member has directions, each light
// takes its direction along (a member with fewer directions than lights
// throws std::out_of_range "Expected idx < size()"), and the new node has
// version 2.
FakeSpotLightsNodePtr mergeFakeSpotLights(std::span<const FakeSpotLightsNodePtr> group);

} // namespace model
