// Duplicate-vertex removal: vertices whose bytes are identical become one,
// and vertices that no index names go, through meshoptimizer's vertex remap.

#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/ShellNode.h"
#include "utils/MeshPasses.h"
#include "utils/MeshWorkers.h"
#include "zu/Memory.h"

#include <absl/container/flat_hash_set.h>
#include <absl/hash/hash.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr uint32_t NO_VERTEX = ~0u;

// meshoptimizer compares vertices of at most this many bytes.
constexpr size_t MAX_MESHOPT_VERTEX_SIZE = 256;

// The remap of meshopt_generateVertexRemap for vertices of any size: in the
// order of the index list, each vertex not yet numbered takes the number of
// an earlier vertex with the same bytes, or the next new number; vertices
// that no index names get NO_VERTEX. Answers the number of new vertices.
size_t generateLargeVertexRemap(uint32_t* remap, const uint32_t* indices, size_t indexCount, const float* vertices,
                                size_t vertexSize)
{
    const char* bytes = reinterpret_cast<const char*>(vertices);
    auto vertexBytes = [bytes, vertexSize](uint32_t v) { return std::string_view(bytes + v * vertexSize, vertexSize); };
    auto hash = [&](uint32_t v) { return absl::HashOf(vertexBytes(v)); };
    auto equal = [&](uint32_t a, uint32_t b) { return vertexBytes(a) == vertexBytes(b); };
    absl::flat_hash_set<uint32_t, decltype(hash), decltype(equal), zu::allocator<uint32_t>> firstOfKind(
        0, hash, equal);

    uint32_t next = 0;
    for (size_t i = 0; i < indexCount; ++i) {
        const uint32_t v = indices[i];
        if (remap[v] != NO_VERTEX)
            continue;
        const auto [first, inserted] = firstOfKind.insert(v);
        remap[v] = inserted ? next++ : remap[*first];
    }
    return next;
}

// Merges the byte-identical vertices of the copy and drops its unused ones;
// the copy takes the result only when it has fewer vertices. Answers
// (vertices removed, indices removed).
std::pair<uint32_t, uint32_t> remapMesh(MeshData& mesh)
{
    const uint32_t vertexCount = mesh.vertexCount;
    if (vertexCount == 0)
        throw std::out_of_range("invalid vector subscript");
    const size_t indexCount = mesh.indices.size();
    for (uint32_t index : mesh.indices)
        if (index >= vertexCount)
            throw std::out_of_range("invalid vector subscript");

    // meshoptimizer reads whole triangles: a list of another length is
    // padded with its last index, which numbers no vertex anew. An empty list
    // still needs an address (without one the vertices count as the list).
    const uint32_t emptyList = 0;
    zu::vector<uint32_t>& list = mesh.indices;
    if (indexCount % 3 != 0)
        list.resize(indexCount + 3 - indexCount % 3, list.back());
    const size_t paddedCount = list.size();
    const uint32_t* source = paddedCount != 0 ? list.data() : &emptyList;

    const size_t vertexSize = mesh.vertexSize;
    const bool large = vertexSize > MAX_MESHOPT_VERTEX_SIZE;
    zu::vector<uint32_t> remap(vertexCount, large ? NO_VERTEX : 0);
    const size_t unique =
        large ? generateLargeVertexRemap(remap.data(), source, paddedCount, mesh.vertices.data(), vertexSize)
              : meshopt_generateVertexRemap(remap.data(), source, paddedCount, mesh.vertices.data(), vertexCount,
                                            vertexSize);
    // Nothing merged and nothing unused: the copy stays, even when the remap
    // would only reorder the vertices.
    if (unique >= vertexCount) {
        list.resize(indexCount);
        return {0, 0};
    }

    zu::vector<uint32_t> newIndices(paddedCount, 0);
    meshopt_remapIndexBuffer(newIndices.data(), source, paddedCount, remap.data());
    newIndices.resize(indexCount);

    const size_t floatsPerVertex = vertexSize / sizeof(float);
    zu::vector<float> newVertices(floatsPerVertex * unique, 0.0f);
    if (large) {
        for (uint32_t v = 0; v < vertexCount; ++v)
            if (remap[v] != NO_VERTEX)
                std::copy_n(mesh.vertices.begin() + ptrdiff_t(v * floatsPerVertex), floatsPerVertex,
                            newVertices.begin() + ptrdiff_t(remap[v] * floatsPerVertex));
    } else {
        meshopt_remapVertexBuffer(newVertices.data(), mesh.vertices.data(), vertexCount, vertexSize, remap.data());
    }

    mesh.indices = std::move(newIndices);
    mesh.vertices = std::move(newVertices);
    mesh.vertexCount = uint32_t(unique);
    mesh.changed = true;
    return {vertexCount - uint32_t(unique), uint32_t(indexCount - mesh.indices.size())};
}

// Whether remapMesh would find every vertex used and no two alike, and so
// change nothing: found from the attributes as they lie, without the copy
// that remapMesh works on. False whenever remapMesh could change the mesh or
// refuse it, and for meshes outside what the streams of meshoptimizer take,
// all of which go through remapMesh.
bool keepsEveryVertex(const model::Vertices& vertices, const model::Indices& indices)
{
    const zu::vector<uint32_t>& list = indices.indices;
    const uint32_t vertexCount = vertices.getVertexCount();
    if (!vertices.isValid() || vertexCount == 0 || list.empty() || list.size() % 3 != 0)
        return false;
    for (uint32_t index : list)
        if (index >= vertexCount)
            return false;
    // The streams compare as the interleaved vertices do: the floats of every
    // attribute with components, in ascending id.
    constexpr size_t MAX_STREAMS = 16;
    meshopt_Stream streams[MAX_STREAMS];
    size_t streamCount = 0;
    size_t vertexSize = 0;
    for (const auto& [id, attribute] : vertices.getAttributes()) {
        if (attribute.components <= 0)
            continue;
        if (streamCount == MAX_STREAMS)
            return false;
        const size_t size = size_t(attribute.components) * sizeof(float);
        streams[streamCount++] = {attribute.data.data(), size, size};
        vertexSize += size;
    }
    if (vertexSize > MAX_MESHOPT_VERTEX_SIZE)
        return false;
    zu::vector<uint32_t> remap(vertexCount);
    return meshopt_generateVertexRemapMulti(remap.data(), list.data(), list.size(), vertexCount, streams,
                                            streamCount) == vertexCount;
}

template <class Worker>
void remapNode(Worker& worker, model::Vertices& vertices, model::Indices& indices)
{
    if (keepsEveryVertex(vertices, indices))
        return;
    MeshData mesh(vertices, indices, true);
    const auto [verticesRemoved, indicesRemoved] = remapMesh(mesh);
    mesh.writeBack(vertices, indices);
    worker.verticesRemoved += verticesRemoved;
    worker.indicesRemoved += indicesRemoved;
}

} // namespace

void RemapWorkerRenderNode::processNode(model::BaseNode& node)
{
    auto& mesh = static_cast<model::BaseMeshRenderNode&>(node);
    remapNode(*this, mesh.getVertices(), mesh.getIndices());
}

void RemapWorkerShellNode::processNode(model::BaseNode& node)
{
    auto& shell = static_cast<model::ShellNode&>(node);
    remapNode(*this, shell.getVertices(), shell.getIndices());
}

namespace model {

std::pair<uint32_t, uint32_t> removeDuplicateVertices(RootNode* root)
{
    RemapWorkerRenderNode renderWorker(root);
    renderWorker.run();
    RemapWorkerShellNode shellWorker(root);
    shellWorker.run();
    return {renderWorker.verticesRemoved + shellWorker.verticesRemoved,
            renderWorker.indicesRemoved + shellWorker.indicesRemoved};
}

} // namespace model
