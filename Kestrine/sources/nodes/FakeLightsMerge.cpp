/*
 * Decides whether fake omni or fake spot light nodes may be merged, and builds one merged node
 * from a group. Both can-merge tests run the shared checks in canMergeFakeLights. The spot test
 * then compares the single link's vector and whether each node has directions. Each merge copies
 * every light of every member into one list and renumbers its link to a position in a deduplicated
 * link list, built with a hash map keyed by the link node's pointer. The new node comes from the
 * class registry and takes the first member's material and root.
 */
#include "nodes/FakeLightsMerge.h"

#include "ClassRegistry.h"
#include "MatrixUtils.h"

#include <absl/container/flat_hash_map.h>

#include <stdexcept>

namespace model {

namespace {

// Tolerance of link vectors that count as equal.
constexpr float LINK_VECTOR_TOLERANCE = 1e-5f;

// The tests both kinds share, given each node's one control node.
bool canMergeFakeLights(const BaseRenderNode& a, const BaseRenderNode& b, MergeCounters& counters)
{
    // A node is never merged with itself, and this refusal counts nothing. Each counted refusal
    // bumps one counter and returns at once, so a pair is charged only for the first test it
    // fails.
    if (&a == &b)
        return false;
    if (b.getMaterial() != a.getMaterial()) {
        ++counters[MERGE_REFUSED_MATERIAL];
        return false;
    }
    // Only nodes with exactly one link qualify, so getParent(0) below is the single control node;
    // this refusal counts nothing.
    if (b.getNumParents() != 1 || a.getNumParents() != 1)
        return false;
    if (!equalPropertyLists(a.getProperties(), b.getProperties())) {
        ++counters[MERGE_REFUSED_PROPERTIES];
        return false;
    }
    // An empty control pointer on either side refuses without counting; otherwise passesTreeTests
    // decides and is handed the counters.
    const NodePtr controlA = a.getParent(0);
    const NodePtr controlB = b.getParent(0);
    return controlA && controlB && passesTreeTests(*controlA, *controlB, counters);
}

// Both merges raise this for an empty group.
[[noreturn]] void throwInvalidSubscript()
{
    throw std::out_of_range("invalid vector subscript");
}

} // namespace

bool canMergeFakeOmniLights(const FakeOmniLightsNode& a, const FakeOmniLightsNode& b, MergeCounters& counters)
{
    return canMergeFakeLights(a, b, counters);
}

bool canMergeFakeSpotLights(const FakeSpotLightsNode& a, const FakeSpotLightsNode& b, MergeCounters& counters)
{
    if (!canMergeFakeLights(a, b, counters))
        return false;
    // The shared tests have left each node with exactly one link, so index 0 is that link. Both
    // nodes must carry directions or neither must, because mergeFakeSpotLights takes directions
    // from every member or from none.
    if (!equalVec3f(a.getLinks()[0].vector, b.getLinks()[0].vector, LINK_VECTOR_TOLERANCE) ||
        a.getDirections().empty() != b.getDirections().empty()) {
        ++counters[MERGE_REFUSED_SPOT_LINK];
        return false;
    }
    return true;
}

FakeOmniLightsNodePtr mergeFakeOmniLights(std::span<const FakeOmniLightsNodePtr> group)
{
    // An empty group throws rather than answering null.
    if (group.empty())
        throwInvalidSubscript();
    // A lone member is answered as is, not copied, so the caller gets the same node back.
    if (group.size() == 1)
        return group[0];

    zu::vector<NodePtr> links;
    // Position of each link node among links.
    absl::flat_hash_map<const Node*, size_t> positions;
    FakeOmniLights lights;
    for (const FakeOmniLightsNodePtr& node : group) {
        // Each light is copied so its link can be renumbered without touching the member.
        for (FakeOmniLight light : node->getLights()) {
            const NodePtr& link = checkedAt(node->getLinks(), light.link);
            // try_emplace stores links.size() only for a node not seen before, so j equals
            // links.size() exactly when the link is new. Example: lights with links A, B, A give j
            // = 0, 1, 0 and links = [A, B].
            const size_t j = positions.try_emplace(link.get(), links.size()).first->second;
            if (j == links.size())
                links.push_back(link);
            light.link = uint32_t(j);
            lights.push_back(light);
        }
    }

    const FakeOmniLightsNode& first = *group[0];
    FakeOmniLightsNodePtr merged = createFakeOmniLightsNode(ClassRegistry::instance());
    // setLights cuts the links down to one, so the merged links must be assigned after it, not
    // before.
    merged->setLights(lights);
    merged->getLinks() = std::move(links);
    // Material and root come from the first member only.
    merged->setMaterial(PropertiesSetPtr(first.getMaterialPtr()));
    merged->setRoot(first.getRoot());
    return merged;
}

FakeSpotLightsNodePtr mergeFakeSpotLights(std::span<const FakeSpotLightsNodePtr> group)
{
    if (group.empty())
        throwInvalidSubscript();
    if (group.size() == 1)
        return group[0];

    const FakeSpotLightsNode& first = *group[0];
    // The first member alone decides whether directions are gathered. If another member has none,
    // its first light throws, since k = 0 is not below a size of 0.
    const bool withDirections = !first.getDirections().empty();
    FakeSpotLightsParents links;
    // Positions of the links of each link node, in order: a link matches the
    // first of them whose vector agrees.
    absl::flat_hash_map<const Node*, zu::vector<size_t>> positions;
    FakeSpotLights lights;
    FakeSpotLightDirections directions;
    for (const FakeSpotLightsNodePtr& node : group) {
        const FakeSpotLights& nodeLights = node->getLights();
        for (size_t k = 0; k < nodeLights.size(); ++k) {
            FakeSpotLight light = nodeLights[k];
            const FakeSpotLightsParent& link = checkedAt(node->getLinks(), light.link);
            // operator[] creates an empty position list the first time a link node appears.
            zu::vector<size_t>& sameNode = positions[link.node.get()];
            // j starts past the end, meaning a new link, unless a stored link of the same node has
            // a vector within tolerance. Example: (A, v), (A, w), (A, v), with v and w far apart,
            // give 0, 1, 0.
            size_t j = links.size();
            for (size_t p : sameNode) {
                if (equalVec3f(links[p].vector, link.vector, LINK_VECTOR_TOLERANCE)) {
                    j = p;
                    break;
                }
            }
            if (j == links.size()) {
                // j still equals links.size(), so it is the index the link pushed next will
                // occupy.
                sameNode.push_back(j);
                links.push_back(link);
            }
            light.link = uint32_t(j);
            lights.push_back(light);
            if (withDirections) {
                // Directions pair with lights by the index k within the member.
                if (k >= node->getDirections().size())
                    throw std::out_of_range("Expected idx < size()");
                directions.push_back(node->getDirections()[k]);
            }
        }
    }

    FakeSpotLightsNodePtr merged = createFakeSpotLightsNode(ClassRegistry::instance());
    merged->setLights(lights);
    merged->getLinks() = std::move(links);
    // setDirections is called only for a non-empty list; that call is what raises the version to
    // 2.
    if (!directions.empty())
        merged->setDirections(directions);
    merged->setMaterial(PropertiesSetPtr(first.getMaterialPtr()));
    merged->setRoot(first.getRoot());
    return merged;
}

} // namespace model
