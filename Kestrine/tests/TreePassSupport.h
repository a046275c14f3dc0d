// Helpers of the transform-tree clean-up tests: models built through the
// model library, trees spelt as text, the root node's own answers bound as
// the sub-passes' helpers, and whole model files saved to bytes.
#pragma once

#include "ClassRegistry.h"
#include "MatrixUtils.h"
#include "PropertiesSet.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/Bone.h"
#include "nodes/Connector.h"
#include "nodes/LodNode.h"
#include "nodes/NodeTree.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/TransformNode.h"
#include "utils/OptimizeTransformations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace treepass {

using namespace model;

inline ClassRegistry& registry()
{
    return ClassRegistry::instance();
}

// A new tree node of className, named, appended to parent when one is given.
template <class T = Node>
ObjectPtr<T> add(const char* className, const char* name, const NodePtr& parent = nullptr)
{
    ObjectPtr<T> node = createAs<T>(registry(), className);
    node->setName(name);
    if (parent)
        parent->insert(NodePtr(node));
    return node;
}

inline NodePtr addNode(const char* name, const NodePtr& parent = nullptr)
{
    return add<Node>("model::Node", name, parent);
}

inline ObjectPtr<TransformNode> addTransform(const char* name, const osg::Matrixd& m, const NodePtr& parent)
{
    ObjectPtr<TransformNode> node = add<TransformNode>("model::TransformNode", name, parent);
    node->setMatrix(m);
    return node;
}

inline ObjectPtr<LodNode> addLod(const char* name, const NodePtr& parent = nullptr)
{
    ObjectPtr<LodNode> node = add<LodNode>("model::LodNode", name, parent);
    node->setLevels({{0.0, 100.0}});
    return node;
}

inline osg::Matrixd translation(double x, double y, double z)
{
    osg::Matrixd m = identityMatrix();
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

inline osg::Matrixd scaling(double x, double y, double z)
{
    osg::Matrixd m = identityMatrix();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

// The material of the test meshes: 4-component positions only.
inline PropertiesSetPtr meshMaterial()
{
    PropertiesSetPtr material(new PropertiesSet());
    material->getVertexFormat()[POSITION0] = 4;
    return material;
}

// A render node named name whose triangles use the given positions (x, y, z,
// link number for each vertex), with one link per parent.
inline RenderNodePtr makeMesh(const char* name, const std::vector<float>& positions,
                              const std::vector<NodePtr>& parents)
{
    RenderNodePtr node = createRenderNode(registry());
    node->setName(name);
    node->setMaterial(meshMaterial());
    const size_t vertices = positions.size() / 4;
    Vertices v;
    v.addAttribute(POSITION0, 4).data.assign(positions.begin(), positions.end());
    Indices i;
    i.primitiveType = PRIMITIVE_TRIANGLES;
    for (uint32_t k = 0; k + 2 < vertices; k += 3)
        i.indices.insert(i.indices.end(), {k, k + 1, k + 2});
    RenderNodeParents links(parents.size());
    for (size_t k = 0; k < parents.size(); ++k)
        links[k].node = parents[k];
    node->setGeometryAndParents(v, i, links);
    return node;
}

// The unit triangle (0,0,0) (1,0,0) (0,1,0) on one parent.
inline RenderNodePtr addMesh(RootNode& root, const char* name, const NodePtr& parent)
{
    RenderNodePtr node = makeMesh(name, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {parent});
    root.addRenderNode(node);
    return node;
}

inline ObjectPtr<Connector> addConnector(RootNode& root, const char* name, const NodePtr& parent)
{
    ObjectPtr<Connector> node = createAs<Connector>(registry(), "model::Connector");
    node->setName(name);
    node->setParent(0, parent);
    root.getConnectors().push_back(node);
    return node;
}

inline std::vector<float> positions(const RenderNode& node)
{
    const zu::vector<float>& d = node.getVertices().getAttribute(POSITION0).data;
    return std::vector<float>(d.begin(), d.end());
}

// A new root node with a transform root "root", as a script's model has.
struct Model {
    RootNodePtr root = createRootNode(registry());
    NodePtr top = addNode("root");

    Model() { root->setRootTransform(top); }
    const NodePtr& tree() const { return root->getRootTransform(); }
};

// The class of a node without "model::".
inline std::string typeName(const Node& node)
{
    const std::string name = getNodeClassName(node.getType());
    return name.substr(name.find("::") + 2);
}

// The subtree as name:Type(child,child...); the children in order.
inline std::string shape(const Node* node)
{
    if (!node)
        return "-";
    std::string text = std::string(node->getName()) + ":" + typeName(*node);
    if (!node->getFirstChild())
        return text;
    text += "(";
    for (const Node* c = node->getFirstChild().get(); c; c = c->getNextSibling().get()) {
        if (c != node->getFirstChild().get())
            text += ",";
        text += shape(c);
    }
    return text + ")";
}

inline std::string shape(const NodePtr& node)
{
    return shape(node.get());
}

// Every link of the subtree agrees with the links that point back at it.
inline void expectConsistentLinks(const NodePtr& top)
{
    walkTree(top.get(), [](const Node* n) {
        const Node* previous = nullptr;
        for (const Node* c = n->getFirstChild().get(); c; c = c->getNextSibling().get()) {
            EXPECT_EQ(c->getParent(), n) << c->getName();
            EXPECT_EQ(c->getPrevSibling(), previous) << c->getName();
            previous = c;
        }
        EXPECT_EQ(n->getLastChild().get(), previous) << n->getName();
        return true;
    });
}

// The root node's own answers as the sub-passes' helpers; removed nodes are
// kept in `removed`.
struct RootHelpers {
    zu::vector<NodePtr> removed;
    utils::NodeHelpers helpers;

    explicit RootHelpers(RootNode& root)
    {
        helpers.onNodeRemoved = [this](NodePtr node) {
            if (const NodePtr parent = node->getParent())
                parent->detach(node);
            removed.push_back(std::move(node));
        };
        helpers.replaceNode = [&root](const Node* old, NodePtr replacement) {
            return root.replaceNode(old, replacement);
        };
        helpers.setRootNode = [&root](NodePtr node) { root.setRootTransform(std::move(node)); };
        helpers.isNodeReferenced = [&root](const Node* node) { return root.isNodeReferenced(node); };
        helpers.getNodeUsers = [&root](const Node* node) { return root.getNodeUsers(node); };
    }

    std::string removedNames() const
    {
        std::string names;
        for (const NodePtr& n : removed)
            names += (names.empty() ? "" : ",") + std::string(n->getName());
        return names;
    }
};

using Bytes = std::vector<uint8_t>;

// The model file of the root, written by RootNode::save into a scratch file.
inline Bytes savedBytes(RootNode& root)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "treepass-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
    root.save(pattern.c_str(), 10);
    std::ifstream in(pattern, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(pattern);
    EXPECT_TRUE(bytes.size() > 5 && bytes[0] == 'V' && bytes[1] == 'K' && bytes[2] == 'M' && bytes[3] == 10);
    return bytes;
}

} // namespace treepass
