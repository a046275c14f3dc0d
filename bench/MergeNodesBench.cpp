// Times the node-merging pass and the texture-channel pass on models of many
// small render nodes, as a script builds them: every node has a material
// object of its own (equal to those of its kind) and a control node of its
// own. Each figure is the best of several runs, each on a freshly built model.
//
//     bench_merge_nodes [nodes] [materials]
#include "ClassRegistry.h"
#include "nodes/LodNode.h"
#include "nodes/NodeTree.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/TransformNode.h"
#include "utils/MergeNodes.h"
#include "utils/TextureChannels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using namespace model;

namespace {

constexpr int RUNS = 5;

ClassRegistry& registry()
{
    return ClassRegistry::instance();
}

PropertiesSetPtr material(int kind)
{
    PropertiesSetPtr m(new PropertiesSet());
    m->setName(("material" + std::to_string(kind)).c_str());
    m->setMaterialName("def_material");
    m->setTexture(0, Texture(("textures/diffuse" + std::to_string(kind) + ".dds").c_str()));
    VertexFormat& format = m->getVertexFormat();
    format[POSITION0] = 4;
    format[NORMAL0] = 3;
    format[TEXCOORD0] = 2;
    format[TEXCOORD1] = 2;
    m->getTextureCoordinatesChannels()[0] = 0;
    return m;
}

// A quad (two triangles) at x; TEXCOORD1 repeats TEXCOORD0.
RenderNodePtr quad(const PropertiesSetPtr& m, const NodePtr& control, float x)
{
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(PropertiesSetPtr(m));
    Vertices v;
    v.addAttribute(POSITION0, 4).data = {x, 0, 0, 0, x + 1, 0, 0, 0, x + 1, 1, 0, 0, x, 1, 0, 0};
    v.addAttribute(NORMAL0, 3).data = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    v.addAttribute(TEXCOORD0, 2).data = {0, 0, 1, 0, 1, 1, 0, 1};
    v.addAttribute(TEXCOORD1, 2).data = {0, 0, 1, 0, 1, 1, 0, 1};
    Indices i;
    i.indices = {0, 1, 2, 0, 2, 3};
    node->setGeometry(v, i);
    node->setParent(0, control);
    return node;
}

// nodes render nodes of materials kinds, node k of kind k % materials, each
// under a transform node of its own; with lodLevels > 0 the transform nodes
// hang under the levels of one LOD node, every kind spread over all levels.
RootNodePtr buildModel(int nodes, int materials, int lodLevels)
{
    RootNodePtr root = createRootNode(registry());
    NodePtr top = createAs<Node>(registry(), "model::Node");
    root->setRootTransform(top);
    zu::vector<NodePtr> parents{top};
    if (lodLevels > 0) {
        NodePtr lod = top->insert(createAs<Node>(registry(), "model::LodNode"));
        parents.clear();
        for (int l = 0; l < lodLevels; ++l)
            parents.push_back(lod->insert(createAs<Node>(registry(), "model::Node")));
    }
    for (int k = 0; k < nodes; ++k) {
        const NodePtr& parent = parents[size_t(k / materials) % parents.size()];
        NodePtr control = parent->insert(createAs<Node>(registry(), "model::TransformNode"));
        root->addRenderNode(quad(material(k % materials), control, float(k)));
    }
    return root;
}

double bestOf(const std::function<RootNodePtr()>& build, const std::function<void(RootNode&)>& pass,
              size_t& nodesAfter)
{
    double best = 1e30;
    for (int run = 0; run < RUNS; ++run) {
        RootNodePtr root = build();
        const auto start = std::chrono::steady_clock::now();
        pass(*root);
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
        nodesAfter = root->getRenderNodes().size();
        resetTreeLinks(root->getRootTransform());
    }
    return best;
}

void report(const char* what, int nodes, int materials, double ms, size_t nodesAfter)
{
    std::printf("%-40s %6d nodes %5d materials: %8.2f ms (%zu render nodes after)\n", what, nodes, materials, ms,
                nodesAfter);
}

} // namespace

int main(int argc, char** argv)
{
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int materials = argc > 2 ? std::atoi(argv[2]) : 100;
    size_t after = 0;

    double ms = bestOf([&] { return buildModel(nodes, materials, 0); }, [](RootNode& r) { mergeNodes(r); }, after);
    report("mergeNodes", nodes, materials, ms, after);

    ms = bestOf([&] { return buildModel(nodes, materials, 0); }, [](RootNode& r) { mergeEqualPropertiesSets(r); },
                after);
    report("mergeEqualPropertiesSets", nodes, materials, ms, after);

    ms = bestOf([&] { return buildModel(nodes, nodes, 0); }, [](RootNode& r) { mergeNodes(r); }, after);
    report("mergeNodes, nothing merges", nodes, nodes, ms, after);

    ms = bestOf([&] { return buildModel(nodes, materials, 10); }, [](RootNode& r) { mergeNodes(r); }, after);
    report("mergeNodes, under 10 LOD levels", nodes, materials, ms, after);

    ms = bestOf([&] { return buildModel(nodes, 1, 0); }, [](RootNode& r) { mergeNodes(r); }, after);
    report("mergeNodes, one group", nodes, 1, ms, after);

    ms = bestOf([&] { return buildModel(nodes, materials, 0); },
                [](RootNode& r) {
                    uint32_t removed = 0;
                    optimizeTextureChannels(r, 0.00001f, removed);
                },
                after);
    report("optimizeTextureChannels", nodes, materials, ms, after);
    return 0;
}
