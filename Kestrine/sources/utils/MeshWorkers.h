// Workers of the mesh passes. A worker walks one content list of a root node
// (the render nodes or the shell nodes) and hands each node that it works on
// to processNode, one node after another on the calling thread. Its counters
// are read by the pass once run has returned.
#pragma once

#include "zu/Memory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace model {
class BaseNode;
class RootNode;
struct Indices;
class Vertices;
} // namespace model

class WorkerNode {
public:
    // Calls processItem for every item of the list as it is when run starts,
    // in order.
    void run();

    // Hands item i of the list to processNode when the worker works on
    // nodes of its kind; an i past the end throws std::out_of_range "invalid
    // vector subscript".
    virtual void processItem(uint32_t i) = 0;
    virtual size_t getNumItems() const = 0;
    virtual void processNode(model::BaseNode& node) = 0;

protected:
    explicit WorkerNode(model::RootNode* root) : root_(root) {}
    // Workers live on the stack of the pass that runs them and are never
    // deleted through this base.
    ~WorkerNode() = default;

    model::RootNode* root_;
};

// The render-node list; works on the mesh render nodes (render, number and
// skin nodes), whose processNode receives a model::BaseMeshRenderNode.
class WorkerRenderNode : public WorkerNode {
public:
    void processItem(uint32_t i) override;
    size_t getNumItems() const override;

protected:
    using WorkerNode::WorkerNode;
    ~WorkerRenderNode() = default;
};

// The shell-node list; works on the plain shell nodes only (no skinned
// shells, no segment lists), whose processNode receives a model::ShellNode.
class WorkerShellNode : public WorkerNode {
public:
    void processItem(uint32_t i) override;
    size_t getNumItems() const override;

protected:
    using WorkerNode::WorkerNode;
    ~WorkerShellNode() = default;
};

// Vertex welding (model::weldMeshVertices): welds each mesh within epsilon,
// then removes its degenerate triangles.
class ExtremeWorkerRenderNode final : public WorkerRenderNode {
public:
    ExtremeWorkerRenderNode(model::RootNode* root, float epsilon) : WorkerRenderNode(root), epsilon(epsilon) {}
    void processNode(model::BaseNode& node) override;

    float epsilon;
    std::atomic<uint32_t> verticesRemoved{0};
    std::atomic<uint32_t> trianglesRemoved{0};
};

class ExtremeWorkerShellNode final : public WorkerShellNode {
public:
    ExtremeWorkerShellNode(model::RootNode* root, float epsilon) : WorkerShellNode(root), epsilon(epsilon) {}
    void processNode(model::BaseNode& node) override;

    float epsilon;
    std::atomic<uint32_t> verticesRemoved{0};
    std::atomic<uint32_t> trianglesRemoved{0};
};

// Duplicate-vertex removal (model::removeDuplicateVertices).
class RemapWorkerRenderNode final : public WorkerRenderNode {
public:
    explicit RemapWorkerRenderNode(model::RootNode* root) : WorkerRenderNode(root) {}
    void processNode(model::BaseNode& node) override;

    std::atomic<uint32_t> verticesRemoved{0};
    std::atomic<uint32_t> indicesRemoved{0};
};

class RemapWorkerShellNode final : public WorkerShellNode {
public:
    explicit RemapWorkerShellNode(model::RootNode* root) : WorkerShellNode(root) {}
    void processNode(model::BaseNode& node) override;

    std::atomic<uint32_t> verticesRemoved{0};
    std::atomic<uint32_t> indicesRemoved{0};
};

// Vertex-cache optimisation (model::optimizeVertexCache); changed is set once
// a mesh has taken a new triangle order.
class VertexCacheWorkerRenderNode final : public WorkerRenderNode {
public:
    explicit VertexCacheWorkerRenderNode(model::RootNode* root) : WorkerRenderNode(root) {}
    void processNode(model::BaseNode& node) override;

    std::atomic<uint8_t> changed{0};
};

class VertexCacheWorkerShellNode final : public WorkerShellNode {
public:
    explicit VertexCacheWorkerShellNode(model::RootNode* root) : WorkerShellNode(root) {}
    void processNode(model::BaseNode& node) override;

    std::atomic<uint8_t> changed{0};
};

// The copy of one mesh that the meshoptimizer passes work on.
struct MeshData {
    // Copies the index values, the primitive type and the vertex count and
    // size; the interleaved vertices only when withVertices is set, in which
    // case vertex data whose attributes disagree on the vertex count throws
    // zu::ExtException "Vertex data is invalid.".
    MeshData(const model::Vertices& vertices, const model::Indices& indices, bool withVertices);

    // When the copy changed: the index values replace the mesh's (its
    // primitive type stays), and the vertices, when the copy holds them,
    // replace the mesh's vertex data. The copy is left empty.
    void writeBack(model::Vertices& vertices, model::Indices& indices);

    zu::vector<uint32_t> indices;
    zu::vector<float> vertices;
    uint32_t vertexCount = 0;
    // Bytes per vertex: 4 per float.
    uint32_t vertexSize = 0;
    uint32_t primitiveType = 0;
    // Whether vertices is a copy of the mesh's vertex data.
    bool holdsVertices = false;
    bool changed = false;
};
