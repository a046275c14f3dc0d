/*
 * Lets a mesh pass visit the root's render or shell nodes and work on copies of mesh data. run
 * reads getNumItems once, then calls processItem for each index on the calling thread. The render
 * and shell variants fetch the node at that index, keep only the kinds they handle, and pass it to
 * the subclass's processNode. MeshData holds a copy of one mesh; writeBack returns it only after
 * changed has been set.
 */
#include "utils/MeshWorkers.h"

#include "Indices.h"
#include "Vertices.h"
#include "nodes/BaseRenderNode.h"
#include "nodes/INode.h"
#include "nodes/RootNode.h"
#include "nodes/ShellNode.h"
#include "zu/Exception.h"

#include <stdexcept>
#include <utility>

void WorkerNode::run()
{
    const size_t count = getNumItems();
    for (size_t i = 0; i < count; ++i)
        processItem(uint32_t(i));
}

void WorkerRenderNode::processItem(uint32_t i)
{
    model::BaseRenderNode* node = model::checkedAt(root_->getRenderNodes(), i).get();
    // Render nodes that are not mesh render nodes are skipped silently.
    if (auto* mesh = dynamic_cast<model::BaseMeshRenderNode*>(node))
        processNode(*mesh);
}

size_t WorkerRenderNode::getNumItems() const
{
    return root_->getRenderNodes().size();
}

void WorkerShellNode::processItem(uint32_t i)
{
    model::BaseShellNode* node = model::checkedAt(root_->getShellNodes(), i).get();
    // An exact type match: subclasses of the shell node carry other type ids and are skipped.
    if (node && node->getType() == model::SHELL_NODE_ID)
        processNode(*node);
}

size_t WorkerShellNode::getNumItems() const
{
    return root_->getShellNodes().size();
}

MeshData::MeshData(const model::Vertices& vertices, const model::Indices& indices, bool withVertices)
    : indices(indices.indices), vertexCount(vertices.getVertexCount()), primitiveType(indices.primitiveType),
      holdsVertices(withVertices)
{
    if (withVertices) {
        if (!vertices.isValid())
            ZU_THROW("Vertex data is invalid.");
        this->vertices = vertices.getInterleaved();
        // Floats per vertex, divided before scaling: 24 floats over 3 vertices give 8 floats, so
        // 32 bytes.
        vertexSize = vertexCount != 0 ? uint32_t(this->vertices.size() / vertexCount * sizeof(float)) : 0;
    } else {
        vertexSize = vertices.getVertexSize() * uint32_t(sizeof(float));
    }
}

void MeshData::writeBack(model::Vertices& vertices, model::Indices& indices)
{
    if (!changed)
        return;
    indices.indices = std::move(this->indices);
    if (holdsVertices)
        vertices.setInterleaved(this->vertices, vertexCount);
}
