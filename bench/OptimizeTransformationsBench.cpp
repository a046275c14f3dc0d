// Times model::optimizeTransformations on models of 5,000 transform nodes,
// each used by one render node, in three tree shapes: all under the root, one
// chain, and a tree of four children a node. Prints the best of a few runs.
// An argument sets another number of transforms.
#include "ClassRegistry.h"
#include "MatrixUtils.h"
#include "PropertiesSet.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/TransformNode.h"
#include "utils/OptimizeTransformations.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace model;

namespace {

// Number of transform nodes in each model, and of render nodes, one per transform; main sets it
// from the first argument before any model is built, and a zero, negative or unreadable argument
// gives 1.
int transforms = 5000;
constexpr int RUNS = 5;

enum class Shape { Flat, Chain, Tree };

// Makes a unit quad of four vertices and two triangles, with positions only, to match the shared
// material's vertex format of POSITION0 with 4 floats, attached to the given transform.
RenderNodePtr makeRenderNode(const PropertiesSetPtr& material, const NodePtr& parent)
{
    RenderNodePtr node = createRenderNode(ClassRegistry::instance());
    node->setMaterial(PropertiesSetPtr(material));
    Vertices vertices;
    vertices.addAttribute(POSITION0, 4).data.assign({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0});
    Indices indices;
    indices.primitiveType = PRIMITIVE_TRIANGLES;
    indices.indices.assign({0, 1, 2, 2, 1, 3});
    node->setGeometry(vertices, indices);
    node->setParent(0, parent);
    return node;
}

RootNodePtr makeModel(Shape shape)
{
    ClassRegistry& registry = ClassRegistry::instance();
    RootNodePtr root = createRootNode(registry);
    NodePtr top = createAs<Node>(registry, "model::Node");
    top->setName("root");
    root->setRootTransform(top);

    // One material object is shared by every render node of the model.
    PropertiesSetPtr material(new PropertiesSet());
    material->getVertexFormat()[POSITION0] = 4;

    zu::vector<NodePtr> nodes;
    for (int i = 0; i < transforms; ++i) {
        ObjectPtr<TransformNode> transform = createAs<TransformNode>(registry, "model::TransformNode");
        transform->setName(("t" + std::to_string(i)).c_str());
        // Translation goes in row 3 and varies with i, so the matrices are not all equal; for
        // example, i = 10 gives x = 1 + 10 % 7 = 4 and y = 0.5 * (10 % 3) = 0.5.
        osg::Matrixd m = identityMatrix();
        m(3, 0) = 1.0 + i % 7;
        m(3, 1) = 0.5 * (i % 3);
        transform->setMatrix(m);
        NodePtr node = transform;

        NodePtr parent = top;
        // Chain puts each transform under the one made before it; Tree uses index (i - 1) / 4, so
        // node 0 sits under top, nodes 1 to 4 under node 0 and nodes 5 to 8 under node 1, giving
        // at most four children per node.
        if (shape == Shape::Chain && i > 0)
            parent = nodes.back();
        else if (shape == Shape::Tree && i > 0)
            parent = nodes[size_t(i - 1) / 4];
        parent->insert(node);
        nodes.push_back(node);
        root->addRenderNode(makeRenderNode(material, node));
    }
    return root;
}

// Builds a fresh model on each run outside the timed span, so only optimizeTransformations is
// measured; returns the least of RUNS runs in milliseconds.
double timePass(Shape shape)
{
    double best = 1e30;
    for (int run = 0; run < RUNS; ++run) {
        RootNodePtr root = makeModel(shape);
        const auto start = std::chrono::steady_clock::now();
        optimizeTransformations(root.get());
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(stop - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        transforms = std::max(1, std::atoi(argv[1]));
    const struct {
        Shape shape;
        const char* name;
    } shapes[] = {{Shape::Flat, "flat (all under the root)"},
                  {Shape::Chain, "chain (each under the one before)"},
                  {Shape::Tree, "tree (four children a node)"}};
    std::printf("optimizeTransformations, %d transforms, %d render nodes, best of %d runs\n", transforms,
                transforms, RUNS);
    for (const auto& s : shapes)
        std::printf("  %-36s %8.2f ms\n", s.name, timePass(s.shape));
    return 0;
}
