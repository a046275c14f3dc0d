// Vertex-cache optimisation: the triangles of each triangle list are
// reordered for the post-transform vertex cache by meshoptimizer, and the new
// order is kept only when the simulated cache says it is clearly better.

#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/ShellNode.h"
#include "utils/MeshPasses.h"
#include "utils/MeshWorkers.h"
#include "zu/Memory.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// The simulated cache: 16 vertices, no warps, no primitive groups.
constexpr unsigned CACHE_SIZE = 16;
constexpr unsigned WARP_SIZE = 0;
constexpr unsigned PRIMITIVE_GROUP_SIZE = 0;

// A new order must lower the average cache miss ratio by more than this, or
// else the average transformed vertex ratio by more than ATVR_GAIN.
constexpr float ACMR_GAIN = 0.01f;
constexpr float ATVR_GAIN = 0.1f;

meshopt_VertexCacheStatistics analyze(const uint32_t* indices, size_t count, size_t vertexCount)
{
    return meshopt_analyzeVertexCache(indices, count, vertexCount, CACHE_SIZE, WARP_SIZE, PRIMITIVE_GROUP_SIZE);
}

// Reorders the whole triangles of a triangle list in place; indices after
// the last whole triangle stay where they are. Answers whether the list took
// the new order.
bool optimizeMesh(const model::Vertices& vertices, model::Indices& indices)
{
    if (indices.primitiveType != model::PRIMITIVE_TRIANGLES)
        return false;
    zu::vector<uint32_t>& list = indices.indices;
    const uint32_t vertexCount = vertices.getVertexCount();
    const size_t count = list.size() - list.size() % 3;
    if (count == 0)
        return false;
    for (size_t i = 0; i < count; ++i)
        if (list[i] >= vertexCount)
            throw std::out_of_range("invalid vector subscript");

    zu::vector<uint32_t> newIndices(list.size(), 0);
    const meshopt_VertexCacheStatistics before = analyze(list.data(), count, vertexCount);
    meshopt_optimizeVertexCache(newIndices.data(), list.data(), count, vertexCount);
    const meshopt_VertexCacheStatistics after = analyze(newIndices.data(), count, vertexCount);
    if (!(before.acmr - after.acmr > ACMR_GAIN || before.atvr - after.atvr > ATVR_GAIN))
        return false;

    std::copy(list.begin() + ptrdiff_t(count), list.end(), newIndices.begin() + ptrdiff_t(count));
    list.swap(newIndices);
    return true;
}

template <class Worker>
void optimizeNode(Worker& worker, model::Vertices& vertices, model::Indices& indices)
{
    if (optimizeMesh(vertices, indices) && worker.changed == 0)
        worker.changed.exchange(1);
}

} // namespace

void VertexCacheWorkerRenderNode::processNode(model::BaseNode& node)
{
    auto& mesh = static_cast<model::BaseMeshRenderNode&>(node);
    optimizeNode(*this, mesh.getVertices(), mesh.getIndices());
}

void VertexCacheWorkerShellNode::processNode(model::BaseNode& node)
{
    auto& shell = static_cast<model::ShellNode&>(node);
    optimizeNode(*this, shell.getVertices(), shell.getIndices());
}

namespace model {

bool optimizeVertexCache(RootNode* root)
{
    VertexCacheWorkerRenderNode renderWorker(root);
    renderWorker.run();
    VertexCacheWorkerShellNode shellWorker(root);
    shellWorker.run();
    return renderWorker.changed != 0 || shellWorker.changed != 0;
}

} // namespace model
