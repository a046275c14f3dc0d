// Repair of normals too short to give a direction.
#include "utils/ModelUtils.h"

#include "nodes/RootNode.h"

namespace model {

bool fixZeroNormals(RootNode& root)
{
    bool changed = false;
    for (const ObjectPtr<BaseMeshRenderNode>& mesh : getMeshRenderNodes(root)) {
        VertexAttribute* normals = mesh->getVertices().findAttribute(NORMAL0);
        if (!normals || normals->data.empty() || normals->components != 3)
            continue;
        zu::vector<float>& data = normals->data;
        for (size_t i = 0; i + 3 <= data.size(); i += 3) {
            const float x = data[i], y = data[i + 1], z = data[i + 2];
            // The squared length in f32, summed in this order, compared in f64.
            const float squared = (y * y + x * x) + z * z;
            if (double(squared) < 0.0001) {
                data[i] = 0.0f;
                data[i + 1] = 1.0f;
                data[i + 2] = 0.0f;
                changed = true;
            }
        }
    }
    return changed;
}

} // namespace model
