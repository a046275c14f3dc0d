#include "nodes/RenderNodeMerge.h"

#include "ClassRegistry.h"
#include "nodes/NodeTree.h"
#include "utils/VertexUtils.h"
#include "zu/Exception.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>

namespace model {

namespace {

// Steps the two tests share before they look at the material: the same node,
// and one link on each node.
bool areTwoSingleLinkNodes(const RenderNode& a, const RenderNode& b)
{
    return &a != &b && b.getLinks().size() == 1 && a.getLinks().size() == 1;
}

// Different material objects count; a pair without material cannot be tested.
bool shareMaterial(const RenderNode& a, const RenderNode& b, MergeCounters& counters)
{
    if (b.getMaterial() != a.getMaterial()) {
        ++counters[MERGE_REFUSED_MATERIAL];
        return false;
    }
    if (!a.getMaterial())
        ZU_THROW("Material of render node isn't set.");
    return true;
}

bool underBillboard(const Node& node)
{
    bool found = false;
    walkParents(&node, [&](const Node* n) {
        found = n->getType() == BILLBOARD_NODE_ID;
        return !found;
    });
    return found;
}

// The merged node would keep one purpose and no pivots, so only nodes of one
// purpose and without pivots are merged.
bool haveSamePurposeAndNoPivots(const RenderNode& a, const RenderNode& b)
{
    return a.getPurpose() == b.getPurpose() && a.getTransparentPivots().empty() &&
           b.getTransparentPivots().empty();
}

[[noreturn]] void throwEmptyGroup()
{
    throw std::out_of_range("invalid vector subscript");
}

// Refuses vertex data that would break the indices of the merged mesh: data
// whose attributes disagree on the vertex count.
void checkVertices(const Vertices& vertices)
{
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");
}

// The merged geometry: every member's indices follow the vertices that
// members before it contributed.
struct MergedMesh {
    Vertices vertices;
    Indices indices;

    // Starts with the first member's geometry, copied once into room for the
    // whole group (which the members after the first then fill without
    // moving it).
    template <class NodePtrT>
    explicit MergedMesh(std::span<const NodePtrT> group)
    {
        const Vertices& firstVertices = group[0]->getVertices();
        const Indices& firstIndices = group[0]->getIndices();
        checkVertices(firstVertices);
        size_t indexCount = 0;
        for (const NodePtrT& node : group)
            indexCount += node->getIndices().indices.size();
        indices.primitiveType = firstIndices.primitiveType;
        indices.indices.reserve(indexCount);
        indices.indices.assign(firstIndices.indices.begin(), firstIndices.indices.end());
        for (const auto& [id, first] : firstVertices.getAttributes()) {
            size_t floats = 0;
            for (const NodePtrT& node : group)
                if (const VertexAttribute* member = node->getVertices().findAttribute(id))
                    floats += member->data.size();
            VertexAttribute& attribute = vertices.addAttribute(id, first.components);
            attribute.data.reserve(floats);
            attribute.data.assign(first.data.begin(), first.data.end());
        }
    }

    // Appends the member's geometry; its vertices of bone 0 move to bone
    // `bone` (their link's place).
    void append(const Vertices& memberVertices, const Indices& memberIndices, uint32_t bone)
    {
        checkVertices(memberVertices);
        const uint64_t base = vertices.getVertexCount();
        if (base + memberVertices.getVertexCount() > std::numeric_limits<uint32_t>::max())
            ZU_THROW("Too many vertices in merged render node.");
        if (!vertices.append(memberVertices))
            ZU_THROW("Vertex data of merged render nodes doesn't match.");
        replaceBoneIndex(vertices, 0, bone, uint32_t(base));
        for (uint32_t index : memberIndices.indices)
            indices.indices.push_back(uint32_t(base + index));
    }

    // The merged node takes the geometry only when it matches the material.
    void checkMaterial(const PropertiesSet* material) const
    {
        if (!material || !vertices.matchesFormat(material->getVertexFormat()))
            ZU_THROW("Vertex data of merged render nodes doesn't match the material.");
    }
};

// Positions of the distinct links (control node and argument) met so far,
// so that a large group finds its links without a walk over them.
class LinkPositions {
public:
    // The position of the link; a link not met before takes the next one.
    size_t find(const RenderNodeParent& link)
    {
        return positions_.try_emplace(std::pair(link.node.get(), link.argument), positions_.size()).first->second;
    }

private:
    absl::flat_hash_map<std::pair<const Node*, uint32_t>, size_t> positions_;
};

// The merged mesh holds the back faces of every member that had them: it
// must not get them again.
template <class NodePtrT>
bool anyHasBackFaces(std::span<const NodePtrT> group)
{
    for (const NodePtrT& node : group)
        if (node->hasBackFaces())
            return true;
    return false;
}

} // namespace

bool canMergeRenderNodes(const RenderNode& a, const RenderNode& b, MergeCounters& counters)
{
    if (!areTwoSingleLinkNodes(a, b) || !shareMaterial(a, b, counters))
        return false;
    if (a.getMaterial()->getBlending() == 1) {
        ++counters[MERGE_REFUSED_BLENDING_OR_BILLBOARD];
        return false;
    }
    if (!equalPropertyLists(a.getProperties(), b.getProperties())) {
        ++counters[MERGE_REFUSED_PROPERTIES];
        return false;
    }
    const uint32_t type = a.getIndices().primitiveType;
    if ((type != PRIMITIVE_LINES && type != PRIMITIVE_TRIANGLES) || type != b.getIndices().primitiveType) {
        ++counters[MERGE_REFUSED_PRIMITIVE_TYPE];
        return false;
    }
    const Node* controlA = a.getLinks()[0].node.get();
    const Node* controlB = b.getLinks()[0].node.get();
    if (!controlA || !controlB)
        return false;
    // A billboard above either control node keeps the pair apart: the
    // representative of a group must not gather billboard members.
    if (underBillboard(*controlA) || underBillboard(*controlB)) {
        ++counters[MERGE_REFUSED_BLENDING_OR_BILLBOARD];
        return false;
    }
    return passesTreeTests(*controlA, *controlB, counters) && haveSamePurposeAndNoPivots(a, b);
}

bool canMergeRenderNodesByColor1(const RenderNode& a, const RenderNode& b, MergeCounters& counters)
{
    if (!areTwoSingleLinkNodes(a, b) || !shareMaterial(a, b, counters))
        return false;
    if (!equalPropertyLists(a.getProperties(), b.getProperties())) {
        ++counters[MERGE_REFUSED_PROPERTIES];
        return false;
    }
    if (a.getMaterial()->getVertexFormat()[COLOR1] != 1)
        return false;
    const Node* controlA = a.getLinks()[0].node.get();
    const Node* controlB = b.getLinks()[0].node.get();
    if (!controlA || !controlB || !passesTreeTests(*controlA, *controlB, counters))
        return false;
    if (a.getIndices().primitiveType != b.getIndices().primitiveType) {
        ++counters[MERGE_REFUSED_PRIMITIVE_TYPE];
        return false;
    }
    return haveSamePurposeAndNoPivots(a, b);
}

RenderNodePtr mergeRenderNodes(std::span<const RenderNodePtr> group)
{
    if (group.empty())
        throwEmptyGroup();
    if (group.size() == 1)
        return group[0];

    const RenderNode& first = *group[0];
    RenderNodeParents links{checkedAt(first.getLinks(), 0)};
    LinkPositions positions;
    positions.find(links[0]);
    MergedMesh mesh(group);
    for (size_t k = 1; k < group.size(); ++k) {
        const RenderNode& node = *group[k];
        const RenderNodeParent& link = checkedAt(node.getLinks(), 0);
        const size_t j = positions.find(link);
        if (j == links.size())
            links.push_back(link);
        mesh.append(node.getVertices(), node.getIndices(), uint32_t(j));
    }
    mesh.checkMaterial(first.getMaterial());

    RenderNodePtr merged = createRenderNode(ClassRegistry::instance());
    merged->setMaterial(PropertiesSetPtr(first.getMaterialPtr()));
    merged->setGeometryAndParents(std::move(mesh.vertices), std::move(mesh.indices), links);
    merged->setPurpose(first.getPurpose());
    merged->setRoot(first.getRoot());
    merged->setHasBackFaces(anyHasBackFaces(group));
    return merged;
}

NumberNodePtr mergeRenderNodesByColor1(std::span<const NumberNodePtr> group)
{
    if (group.empty())
        throwEmptyGroup();
    if (group.size() == 1)
        return group[0];

    // One record per distinct link, with the entries of every member on it.
    struct Record {
        RenderNodeParent link;
        NumberList entries;
    };
    zu::vector<Record> records;
    LinkPositions positions;

    const NumberNode& first = *group[0];
    MergedMesh mesh(group);
    for (size_t k = 0; k < group.size(); ++k) {
        const NumberNode& node = *group[k];
        const RenderNodeParent& link = checkedAt(node.getLinks(), 0);
        const size_t r = positions.find(link);
        if (r == records.size())
            records.push_back(Record{link, {}});
        NumberList& entries = records[r].entries;
        const size_t offset = entries.size();
        for (const NumberList& list : node.getNumberLists())
            entries.insert(entries.end(), list.begin(), list.end());
        if (k == 0)
            continue;

        // The member's COLOR1 values, once appended, move past the entries
        // that its record already held.
        VertexAttribute* color = mesh.vertices.findAttribute(COLOR1);
        const size_t colorStart = color ? color->data.size() : 0;
        mesh.append(node.getVertices(), node.getIndices(), uint32_t(r));
        if (color)
            for (size_t i = colorStart; i < color->data.size(); ++i)
                color->data[i] += float(offset);
    }
    mesh.checkMaterial(first.getMaterial());

    NumberLists lists;
    RenderNodeParents links;
    lists.reserve(records.size());
    links.reserve(records.size());
    for (Record& record : records) {
        links.push_back(record.link);
        lists.push_back(std::move(record.entries));
    }

    NumberNodePtr merged = createNumberNode(ClassRegistry::instance());
    merged->setMaterial(PropertiesSetPtr(first.getMaterialPtr()));
    merged->setNumberLists(lists);
    merged->setGeometryAndParents(std::move(mesh.vertices), std::move(mesh.indices), links);
    merged->setPurpose(first.getPurpose());
    merged->setRoot(first.getRoot());
    merged->setHasBackFaces(anyHasBackFaces(group));
    return merged;
}

} // namespace model
