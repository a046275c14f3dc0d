// Two-sided meshes: the reversed copy of a mesh's triangles.
#include "utils/ModelUtils.h"

#include "nodes/RootNode.h"
#include "zu/Exception.h"

#include <stdexcept>

namespace model {

zu::vector<ObjectPtr<BaseMeshRenderNode>> getMeshRenderNodes(const RootNode& root)
{
    zu::vector<ObjectPtr<BaseMeshRenderNode>> meshes;
    for (const ObjectPtr<BaseRenderNode>& node : root.getRenderNodes())
        if (auto* mesh = dynamic_cast<BaseMeshRenderNode*>(node.get()))
            meshes.emplace_back(mesh);
    return meshes;
}

// A mesh is doubled only when its material is two-sided (a one-sided flag of 0) and its back-faces
// flag is still clear, so repeated calls do not double it again.
void makeTwoSidedMeshes(RootNode& root)
{
    for (const ObjectPtr<BaseMeshRenderNode>& mesh : getMeshRenderNodes(root)) {
        const PropertiesSet* material = mesh->getMaterial();
        if (material && material->getOneSided() == 0 && !mesh->hasBackFaces())
            addBackFaces(*mesh);
    }
}

void addBackFaces(BaseMeshRenderNode& node)
{
    Indices& indices = node.getIndices();
    if (indices.primitiveType != PRIMITIVE_TRIANGLES)
        return;
    // The index count is checked before any change, so a bad mesh is left untouched.
    if (indices.indices.size() % 3 != 0)
        throw std::out_of_range("invalid vector subscript");
    Vertices& vertices = node.getVertices();
    if (!vertices.isValid())
        ZU_THROW("Vertex data is invalid.");

    // Vertex n + k is the back-side copy of vertex k.
    const uint32_t n = vertices.getVertexCount();
    zu::vector<uint32_t> both(indices.indices);
    both.reserve(2 * indices.indices.size());
    for (size_t t = 0; t < indices.indices.size(); t += 3) {
        // The copy swaps the second and third index to reverse the winding: with n = 4, triangle
        // (0, 1, 2) gains (4, 6, 5).
        both.push_back(indices.indices[t] + n);
        both.push_back(indices.indices[t + 2] + n);
        both.push_back(indices.indices[t + 1] + n);
    }

    // The copy's NORMAL0 and NORMAL1 are negated to face the other way; appending it doubles the
    // vertex count, so index n + k reaches the copy of vertex k.
    Vertices back = vertices;
    for (VertexSemantic id : {NORMAL0, NORMAL1})
        if (VertexAttribute* normals = back.findAttribute(id))
            for (float& v : normals->data)
                v = -v;
    vertices.append(back);
    indices.indices = std::move(both);
    node.setHasBackFaces(true);
}

} // namespace model
