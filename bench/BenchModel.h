// The model that the mesh benchmarks fill: a root node with its transform
// root and one material for meshes of a position of 4 floats, a normal of 3
// and texture coordinates of 2.
#pragma once

#include "ClassRegistry.h"
#include "PropertiesSet.h"
#include "Vertices.h"
#include "nodes/Node.h"
#include "nodes/RootNode.h"

namespace bench {

struct MeshModel {
    model::RootNodePtr root;
    model::NodePtr transform;
    model::PropertiesSetPtr material;
};

inline MeshModel makeMeshModel()
{
    model::ClassRegistry& registry = model::ClassRegistry::instance();
    MeshModel m;
    m.root = model::createRootNode(registry);
    m.transform = model::createAs<model::Node>(registry, "model::Node");
    m.root->setRootTransform(m.transform);
    m.material = model::PropertiesSetPtr(new model::PropertiesSet());
    m.material->getVertexFormat()[model::POSITION0] = 4;
    m.material->getVertexFormat()[model::NORMAL0] = 3;
    m.material->getVertexFormat()[model::TEXCOORD0] = 2;
    return m;
}

} // namespace bench
