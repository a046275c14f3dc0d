// Vertex welding: vertices that lie within a small distance of an earlier
// vertex, and are otherwise equal, merge into it (the rule and the searches:
// utils/VertexWeld.h). Byte-identical vertices are numbered first, then the
// distinct ones are welded through the grid, or the tree where the grid
// cannot serve. The vertices are read straight from their attributes; the
// distinct ones are the only copy made, and the kept ones go back from it.

#include "utils/VertexWeld.h"

#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/ShellNode.h"
#include "utils/EmptyNodes.h"
#include "utils/MeshPasses.h"
#include "utils/MeshWorkers.h"
#include "zu/Exception.h"
#include "zu/Memory.h"

#include <stdexcept>
#include <utility>

namespace model {

int32_t weldVertices(Vertices& vertices, Indices& indices, float epsilon)
{
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");
    zu::vector<uint32_t>& list = indices.indices;
    const uint32_t count = vertices.getVertexCount();
    if (count == 0) {
        if (!list.empty())
            throw std::out_of_range("invalid vector<bool> subscript");
        return 0;
    }

    // number[v]: UNUSED_VERTEX for a vertex that no index names.
    zu::vector<uint32_t> number(count, UNUSED_VERTEX);
    for (uint32_t index : list) {
        if (index >= count)
            throw std::out_of_range("invalid vector<bool> subscript");
        number[index] = 0;
    }

    // number[v] becomes v's place among the distinct vertices, whose floats
    // go to `distinct`. Every vertex welds to itself unless epsilon is
    // negative, and with fewer than three floats nothing is welded: then each
    // used vertex counts as distinct.
    const InterleavedReader reader(vertices);
    const uint32_t k = reader.getVertexSize();
    const bool welds = k >= 3;
    zu::vector<float> distinct;
    uint32_t distinctCount = 0;
    if (welds && !(epsilon < 0.0f)) {
        distinctCount = findUniqueVertices(reader, number.data(), distinct);
    } else {
        for (uint32_t v = 0; v < count; ++v)
            if (number[v] != UNUSED_VERTEX)
                number[v] = distinctCount++;
        distinct.resize(size_t(distinctCount) * k);
        for (uint32_t v = 0; v < count; ++v)
            if (number[v] != UNUSED_VERTEX)
                reader.read(v, distinct.data() + size_t(number[v]) * k);
    }

    // target[d]: d itself when kept, else the kept vertex that d merges into.
    zu::vector<uint32_t> target(distinctCount);
    if (welds && distinctCount > 1) {
        if (!weldByGrid(distinct.data(), distinctCount, k, epsilon, target.data()))
            weldByTree(distinct.data(), distinctCount, k, epsilon, target.data());
    } else {
        for (uint32_t d = 0; d < distinctCount; ++d)
            target[d] = d;
    }

    // Renumbering: a kept vertex moves down over the merged ones before it,
    // and its floats with it; a merged vertex takes the new number of its
    // target, renumbered already.
    uint32_t kept = 0;
    for (uint32_t d = 0; d < distinctCount; ++d) {
        if (target[d] != d) {
            target[d] = target[target[d]];
            continue;
        }
        if (kept != d)
            std::copy_n(distinct.begin() + ptrdiff_t(size_t(d) * k), k, distinct.begin() + ptrdiff_t(size_t(kept) * k));
        target[d] = kept++;
    }
    if (kept == count)
        return 0;

    vertices.setInterleaved(std::span<const float>(distinct.data(), size_t(kept) * k), kept);
    for (uint32_t& index : list)
        index = target[number[index]];
    return int32_t(count - kept);
}

} // namespace model

void ExtremeWorkerRenderNode::processNode(model::BaseNode& node)
{
    auto& mesh = static_cast<model::BaseMeshRenderNode&>(node);
    verticesRemoved += uint32_t(weldVertices(mesh.getVertices(), mesh.getIndices(), epsilon));
    trianglesRemoved += mesh.removeDegenerateTriangles();
}

void ExtremeWorkerShellNode::processNode(model::BaseNode& node)
{
    auto& shell = static_cast<model::ShellNode&>(node);
    verticesRemoved += uint32_t(weldVertices(shell.getVertices(), shell.getIndices(), epsilon));
    trianglesRemoved += shell.removeDegenerateTriangles();
}

namespace model {

std::pair<uint32_t, uint32_t> weldMeshVertices(RootNode* root, float epsilon)
{
    ExtremeWorkerRenderNode renderWorker(root, epsilon);
    renderWorker.run();
    removeEmptyRenderNodes(*root);

    ExtremeWorkerShellNode shellWorker(root, epsilon);
    shellWorker.run();
    removeEmptyShellNodes(*root);

    return {renderWorker.verticesRemoved + shellWorker.verticesRemoved,
            renderWorker.trianglesRemoved + shellWorker.trianglesRemoved};
}

} // namespace model
