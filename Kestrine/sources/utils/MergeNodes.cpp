// The merging pass over the root node's render-node list.
//
// Grouping offers each candidate to the groups in order of creation and
// stops at the first whose first member (the representative) accepts it. To
// keep that linear in practice, the groups are kept in buckets keyed by what
// every acceptance requires to be equal (material object, primitive type,
// purpose, number of properties, nearest visibility node above the control
// node ...); a candidate is tested only against the groups of its own bucket,
// in creation order, which gives the same first acceptance as a walk over
// all groups. Nodes that the tests refuse whatever the other node (a link
// count other than 1, pivots, a billboard above the control node ...) start a
// group of their own without a test.
#include "utils/MergeNodes.h"

#include "nodes/FakeLightsMerge.h"
#include "nodes/RenderNodeMerge.h"
#include "nodes/RootNode.h"
#include "utils/EmptyNodes.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace model {

namespace {

using RenderNodeList = zu::vector<ObjectPtr<BaseRenderNode>>;

// What the merge tests look for above a control node: the nearest
// model::ArgVisibilityNode at or above it, and whether a model::BillboardNode
// is at or above it.
struct ControlInfo {
    const Node* visibility = nullptr;
    bool underBillboard = false;
};

// ControlInfo of every control node, each ancestor worked out once.
class ControlInfos {
public:
    const ControlInfo& get(const Node& node)
    {
        path_.clear();
        ControlInfo above;
        for (const Node* n = &node; n; n = n->getParent()) {
            if (auto it = infos_.find(n); it != infos_.end()) {
                above = it->second;
                break;
            }
            path_.push_back(n);
        }
        // From the top down: each node inherits what lies above it.
        for (size_t k = path_.size(); k-- > 0;) {
            const Node* n = path_[k];
            if (n->getType() == ARG_VISIBILITY_NODE_ID)
                above.visibility = n;
            if (n->getType() == BILLBOARD_NODE_ID)
                above.underBillboard = true;
            infos_.emplace(n, above);
        }
        return infos_.find(&node)->second;
    }

private:
    absl::flat_hash_map<const Node*, ControlInfo> infos_;
    zu::vector<const Node*> path_;
};

// What two nodes must share for a merge test to accept them. Two control
// nodes pass the visibility test exactly when their nearest visibility nodes
// (at or above them) are one node, or both have none.
struct GroupKey {
    const PropertiesSet* material = nullptr;
    const Node* visibility = nullptr;
    uint32_t primitiveType = 0;
    uint32_t purpose = 0;
    size_t numProperties = 0;
    bool directions = false;

    bool operator==(const GroupKey&) const = default;

    template <class H>
    friend H AbslHashValue(H h, const GroupKey& k)
    {
        return H::combine(std::move(h), k.material, k.visibility, k.primitiveType, k.purpose, k.numProperties,
                          k.directions);
    }
};

// The key of a render or number node with one link. Without material, the
// test throws as soon as it meets another such node: all of them share one
// key, so that it does.
std::optional<GroupKey> meshKey(const RenderNode& node, ControlInfos& infos)
{
    if (node.getLinks().size() != 1)
        return std::nullopt;
    const PropertiesSet* material = node.getMaterial();
    if (!material)
        return GroupKey{};
    const Node* control = node.getLinks()[0].node.get();
    if (!control || !node.getTransparentPivots().empty())
        return std::nullopt;
    return GroupKey{material, infos.get(*control).visibility, node.getIndices().primitiveType, node.getPurpose(),
                    node.getProperties().size()};
}

std::optional<GroupKey> renderNodeKey(const RenderNode& node, ControlInfos& infos)
{
    std::optional<GroupKey> key = meshKey(node, infos);
    if (!key || !key->material)
        return key;
    const uint32_t type = key->primitiveType;
    if (key->material->getBlending() == 1 || (type != PRIMITIVE_LINES && type != PRIMITIVE_TRIANGLES) ||
        infos.get(*node.getLinks()[0].node).underBillboard)
        return std::nullopt;
    return key;
}

std::optional<GroupKey> numberNodeKey(const NumberNode& node, ControlInfos& infos)
{
    std::optional<GroupKey> key = meshKey(node, infos);
    if (key && key->material && key->material->getVertexFormat()[COLOR1] != 1)
        return std::nullopt;
    return key;
}

std::optional<GroupKey> fakeLightsKey(const BaseRenderNode& node, ControlInfos& infos)
{
    if (node.getNumParents() != 1)
        return std::nullopt;
    const NodePtr control = node.getParent(0);
    if (!control)
        return std::nullopt;
    GroupKey key;
    key.material = node.getMaterial();
    key.visibility = infos.get(*control).visibility;
    key.numProperties = node.getProperties().size();
    return key;
}

std::optional<GroupKey> fakeOmniKey(const FakeOmniLightsNode& node, ControlInfos& infos)
{
    return fakeLightsKey(node, infos);
}

std::optional<GroupKey> fakeSpotKey(const FakeSpotLightsNode& node, ControlInfos& infos)
{
    std::optional<GroupKey> key = fakeLightsKey(node, infos);
    if (key)
        key->directions = !node.getDirections().empty();
    return key;
}

// One class of the table: its type id, the key of a candidate (none when the
// test refuses it whatever the other node), its merge test and its merge.
template <class T>
struct MergeClass {
    using Ptr = ObjectPtr<T>;
    uint32_t type;
    std::optional<GroupKey> (*key)(const T&, ControlInfos&);
    bool (*accepts)(const T& representative, const T& candidate, MergeCounters& counters);
    Ptr (*merge)(std::span<const Ptr> group);
};

bool acceptsRenderNode(const RenderNode& a, const RenderNode& b, MergeCounters& counters)
{
    return canMergeRenderNodes(a, b, counters);
}

bool acceptsNumberNode(const NumberNode& a, const NumberNode& b, MergeCounters& counters)
{
    return canMergeRenderNodesByColor1(a, b, counters);
}

// The groups of one class, in order of creation.
template <class T>
zu::vector<zu::vector<ObjectPtr<T>>> formGroups(const RenderNodeList& list, const MergeClass<T>& cls,
                                                ControlInfos& infos)
{
    zu::vector<zu::vector<ObjectPtr<T>>> groups;
    // Per key, the groups whose representative may accept a candidate, in
    // order of creation.
    absl::flat_hash_map<GroupKey, zu::vector<size_t>> open;
    // The tests count their refusals; the pass does not use the counts.
    MergeCounters counters{};

    for (const ObjectPtr<BaseRenderNode>& node : list) {
        if (node->getType() != cls.type)
            continue;
        ObjectPtr<T> candidate(static_cast<T*>(node.get()));
        const std::optional<GroupKey> key = cls.key(*candidate, infos);
        zu::vector<size_t>* bucket = key ? &open[*key] : nullptr;
        bool joined = false;
        if (bucket) {
            for (size_t g : *bucket) {
                if (cls.accepts(*groups[g].front(), *candidate, counters)) {
                    groups[g].push_back(std::move(candidate));
                    joined = true;
                    break;
                }
            }
        }
        if (joined)
            continue;
        if (bucket)
            bucket->push_back(groups.size());
        groups.emplace_back().push_back(std::move(candidate));
    }
    return groups;
}

// Groups the candidates of one class and merges each group; appends the
// merged nodes and the members, group by group.
template <class T>
void mergeClass(const RenderNodeList& list, const MergeClass<T>& cls, ControlInfos& infos, RenderNodeList& merged,
                RenderNodeList& members)
{
    for (const zu::vector<ObjectPtr<T>>& group : formGroups(list, cls, infos)) {
        merged.emplace_back(cls.merge(group));
        members.insert(members.end(), group.begin(), group.end());
    }
}

// Takes each member out of the list as model::RootNode::removeRenderNode
// does, one member after another: the list's last entry moves into the freed
// place, which is examined again. The occurrences of a node are met in
// ascending position; a map of positions finds them without a walk.
void removeMembers(RenderNodeList& list, const RenderNodeList& members)
{
    using Positions = boost::container::small_vector<uint32_t, 1>;
    absl::flat_hash_map<const BaseRenderNode*, Positions> positions;
    positions.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        positions[list[i].get()].push_back(uint32_t(i));

    for (const ObjectPtr<BaseRenderNode>& member : members) {
        auto it = positions.find(member.get());
        if (it == positions.end())
            continue;
        Positions& own = it->second;
        while (!own.empty()) {
            const auto lowest = std::min_element(own.begin(), own.end());
            const uint32_t i = *lowest;
            own.erase(lowest);
            const uint32_t last = uint32_t(list.size() - 1);
            if (i != last) {
                Positions& moved = positions.find(list[last].get())->second;
                *std::find(moved.begin(), moved.end(), last) = i;
                list[i] = std::move(list[last]);
            }
            list.pop_back();
        }
    }
}

const MergeClass<RenderNode> RENDER_NODES{RENDER_NODE_ID, renderNodeKey, acceptsRenderNode, mergeRenderNodes};
const MergeClass<FakeOmniLightsNode> FAKE_OMNI_LIGHTS{FAKE_OMNI_LIGHTS_NODE_ID, fakeOmniKey, canMergeFakeOmniLights,
                                                      mergeFakeOmniLights};
const MergeClass<FakeSpotLightsNode> FAKE_SPOT_LIGHTS{FAKE_SPOT_LIGHTS_NODE_ID, fakeSpotKey, canMergeFakeSpotLights,
                                                      mergeFakeSpotLights};
const MergeClass<NumberNode> NUMBER_NODES{NUMBER_NODE_ID, numberNodeKey, acceptsNumberNode,
                                          mergeRenderNodesByColor1};

} // namespace

void mergeNodes(RootNode& root)
{
    removeEmptyRenderNodes(root);
    mergeEqualPropertiesSets(root);

    // Every class sees the same list: it changes only once all groups are
    // merged, so that a failing test or merge leaves it as it is.
    RenderNodeList& list = root.getRenderNodes();
    RenderNodeList merged;
    RenderNodeList members;
    members.reserve(list.size());
    ControlInfos infos;
    mergeClass(list, RENDER_NODES, infos, merged, members);
    mergeClass(list, FAKE_OMNI_LIGHTS, infos, merged, members);
    mergeClass(list, FAKE_SPOT_LIGHTS, infos, merged, members);
    mergeClass(list, NUMBER_NODES, infos, merged, members);

    removeMembers(list, members);
    for (ObjectPtr<BaseRenderNode>& node : merged)
        root.addRenderNode(std::move(node));

    removeEmptyRenderNodes(root);
    removeEmptyShellNodes(root);
}

} // namespace model
