// Random models for the transform-tree clean-up tests: a tree of every node
// class (transforms that do and do not transform, visibility, animation, lod,
// bone, billboard and number-root nodes) and content nodes hung on random tree
// nodes. One seed always builds the same model.
#pragma once

#include "TreePassSupport.h"

#include "nodes/BillboardNode.h"
#include "nodes/LightNode.h"
#include "nodes/ShellSkinNode.h"
#include "nodes/SkinNode.h"
#include "nodes/TmpNumberRoot.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace treepass {

// Counts of each kind of node that build makes. Each loop runs while its index is below its count,
// so zero or a negative count makes none of that kind. Skins and the shell skin also add two bone
// tree nodes each, beyond treeNodes.
struct RandomModelOptions {
    int treeNodes = 40;
    int meshes = 20;
    int connectors = 4;
    int lights = 3;
    int skins = 2;
    // Content nodes that a list holds twice, and shell skin nodes (whose
    // setParent sets their control node, not a bone): neither may be saved.
    bool duplicates = false;
    bool shellSkins = false;
};

struct RandomModel {
    Model model;
    // Every tree node, the top first, in the order made.
    std::vector<NodePtr> nodes;
    // Every content node, in the order made.
    std::vector<ObjectPtr<BaseNode>> users;
};

// All choices come from one mt19937, seeded in the constructor and drawn through pick in a fixed
// order, so a seed and its options always give the same model. Adding, removing or reordering a
// pick changes the model that every seed builds from that point on.
class RandomModelBuilder {
public:
    explicit RandomModelBuilder(uint32_t seed) : rng_(seed) {}

    // Expects an empty RandomModel, so that nodes[0] ends up as the top. Tree nodes are made
    // first, so meshes, connectors, lights, skins and the shell skin can hang on any of them.
    // Bones made for skins join nodes, so later content can hang on them too.
    void build(RandomModel& out, const RandomModelOptions& options)
    {
        Model& model = out.model;
        // Mostly a plain top, as a script's model has; sometimes another.
        switch (pick(8)) {
        case 0:
            model.root->setRootTransform(addTransform("top", translation(1, 0, 0), nullptr));
            break;
        case 1:
            model.root->setRootTransform(addLod("top"));
            break;
        default:
            break;
        }
        // Pushed after the top is chosen, so that nodes[0] is whatever top the model now has.
        out.nodes.push_back(model.tree());

        for (int i = 0; i < options.treeNodes; ++i) {
            // Parents among the newest nodes now and then, for depth.
            const size_t n = out.nodes.size();
            // nodes holds at least the top, so pick never gets zero. One time in three the parent
            // is one of the last min(n, 3) nodes: with n = 10 it is index 9, 8 or 7. Otherwise it
            // is any node made so far.
            const NodePtr& parent = pick(3) == 0 ? out.nodes[n - 1 - pick(std::min<size_t>(n, 3))] : out.nodes[pick(n)];
            out.nodes.push_back(makeTreeNode("n" + std::to_string(i), parent));
        }

        const PropertiesSetPtr material = meshMaterial();
        for (int i = 0; i < options.meshes; ++i) {
            // pick(3)/2 is 0, 0 or 1, so two meshes in three have one link and one in three has
            // two.
            const size_t links = 1 + pick(3) / 2;
            std::vector<NodePtr> parents;
            std::vector<float> positions;
            for (size_t k = 0; k < links; ++k) {
                parents.push_back(node(out));
                // Each link gets three vertices, each with x, y and z in -3..3 and a fourth
                // component equal to the link index, so the second link's vertices end in 1.
                for (int v = 0; v < 3; ++v)
                    positions.insert(positions.end(), {coordinate(), coordinate(), coordinate(), float(k)});
            }
            RenderNodePtr mesh = makeMesh(("mesh" + std::to_string(i)).c_str(), positions, parents);
            // Every mesh and every skin shares the single material made above.
            mesh->setMaterial(PropertiesSetPtr(material));
            model.root->addRenderNode(mesh);
            out.users.push_back(mesh);
            // The pick is drawn only when duplicates is set, since && stops at a false first
            // operand. Turning duplicates on therefore also shifts every later random choice for
            // the same seed. One mesh in four is listed twice.
            if (options.duplicates && pick(4) == 0)
                model.root->addRenderNode(mesh);
        }
        for (int i = 0; i < options.connectors; ++i)
            out.users.push_back(addConnector(*model.root, ("c" + std::to_string(i)).c_str(), node(out)));
        for (int i = 0; i < options.lights; ++i) {
            ObjectPtr<LightNode> light = createAs<LightNode>(registry(), "model::LightNode");
            light->setName(("light" + std::to_string(i)).c_str());
            light->setParent(0, node(out));
            model.root->getLights().push_back(light);
            out.users.push_back(light);
            // As with meshes, but one light in two is listed twice.
            if (options.duplicates && pick(2) == 0)
                model.root->getLights().push_back(light);
        }
        for (int i = 0; i < options.skins; ++i) {
            ObjectPtr<SkinNode> skin = createAs<SkinNode>(registry(), "model::SkinNode");
            skin->setName(("skin" + std::to_string(i)).c_str());
            skin->setMaterial(PropertiesSetPtr(material));
            Vertices v;
            // Three 4-component positions, (0,0,0), (1,0,0) and (0,1,0), each with a fourth
            // component of 0, make one triangle with indices 0, 1, 2.
            v.addAttribute(POSITION0, 4).data.assign({0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
            Indices indices;
            indices.primitiveType = PRIMITIVE_TRIANGLES;
            indices.indices.assign({0, 1, 2});
            skin->setGeometry(v, indices);
            // Each skin gets two bones, each a new tree node that makeBone adds to out.nodes.
            for (int b = 0; b < 2; ++b)
                skin->getBones().push_back(BoneReference(makeBone(out, "skin" + std::to_string(i))));
            model.root->addRenderNode(skin);
            out.users.push_back(skin);
        }
        if (options.shellSkins) {
            ObjectPtr<ShellSkinNode> shell = createAs<ShellSkinNode>(registry(), "model::ShellSkinNode");
            shell->setName("shellSkin");
            for (int b = 0; b < 2; ++b)
                shell->getBones().push_back(BoneReference(makeBone(out, "shell")));
            // Both bones are added before the control node is set; each bone, like the skins'
            // bones, becomes a new tree node.
            shell->setParent(0, node(out));
            model.root->addShellNode(shell);
            out.users.push_back(shell);
        }
    }

private:
    // Returns a value in 0..n-1, taken by modulo of the 32-bit draw. n must not be zero, or the
    // modulo divides by zero.
    size_t pick(size_t n) { return size_t(rng_() % n); }
    // Returns an integer in -3..3 as a float: pick(7) gives 0..6, less 3.
    float coordinate() { return float(int(pick(7)) - 3); }
    // Returns any tree node made so far, bones included.
    const NodePtr& node(const RandomModel& out) { return out.nodes[pick(out.nodes.size())]; }

    // Names end in the current node count, so with 41 nodes and prefix skin0 the name is
    // skin0bone41. Half the bones are ArgAnimatedBone with a base y of 0, 1 or 2; the other half
    // are Bone with a z translation of 0, 1 or 2. The returned interface points into the node that
    // out.nodes now holds.
    IBone* makeBone(RandomModel& out, const std::string& prefix)
    {
        const std::string name = prefix + "bone" + std::to_string(out.nodes.size());
        const NodePtr& parent = node(out);
        NodePtr bone;
        IBone* interface = nullptr;
        if (pick(2) == 0) {
            auto animated = add<ArgAnimatedBone>("model::ArgAnimatedBone", name.c_str(), parent);
            animated->setBasePosition({0, double(pick(3)), 0});
            interface = animated.get();
            bone = animated;
        } else {
            auto plain = add<Bone>("model::Bone", name.c_str(), parent);
            plain->setMatrix(translation(0, 0, double(pick(3))));
            interface = plain.get();
            bone = plain;
        }
        out.nodes.push_back(bone);
        return interface;
    }

    // pick(13) gives 0..12, one value per case, except that visibility nodes take both 4 and 5 and
    // so come twice as often. The default label is never reached.
    NodePtr makeTreeNode(const std::string& name, const NodePtr& parent)
    {
        const char* n = name.c_str();
        switch (pick(13)) {
        case 0:
        default:
            return addNode(n, parent);
        case 1:
            // A transform that moves nothing, beside the translating and scaling transforms below.
            return addTransform(n, identityMatrix(), parent);
        case 2:
            return addTransform(n, translation(coordinate(), coordinate(), coordinate()), parent);
        case 3:
            return addTransform(n, scaling(2, 1, 0.5), parent);
        case 4:
        case 5: {
            auto node = add<ArgVisibilityNode>("model::ArgVisibilityNode", n, parent);
            // Half the visibility nodes get argument 1 with a range of 0.0 to 1.0; the rest have
            // no arguments.
            if (pick(2))
                node->setArguments({{1, {{0.0, 1.0}}}});
            return node;
        }
        case 6: {
            auto node = add<ArgAnimationNode>("model::ArgAnimationNode", n, parent);
            // A position channel on argument 2 with no keys; the base x is 0 or 1.
            node->setPositionAnimation({PositionChannel{2, {}}});
            node->setBasePosition({double(pick(2)), 0, 0});
            return node;
        }
        case 7: {
            auto node = add<ArgAnimationNode>("model::ArgAnimationNode", n, parent);
            // A rotation channel on argument 2 with two keys, at 0.0 and 1.0, and a base position
            // of (0, 1, 0).
            node->setRotationAnimation({RotationChannel{2, {{0.0, {0, 0, 0, 1}}, {1.0, {0, 0, 1, 0}}}}});
            node->setBasePosition({0, 1, 0});
            return node;
        }
        case 8:
            return addLod(n, parent);
        case 9:
            return add<Bone>("model::Bone", n, parent);
        case 10: {
            auto node = add<BillboardNode>("model::BillboardNode", n, parent);
            node->setMatrix(translation(0, 2, 0));
            return node;
        }
        case 11:
            return add<TmpNumberRoot>("model::TmpNumberRoot", n, parent);
        case 12:
            return add<ArgAnimatedBone>("model::ArgAnimatedBone", n, parent);
        }
    }

    std::mt19937 rng_;
};

// Makes a new builder on each call, so the result depends only on the seed and the options.
inline void buildRandomModel(RandomModel& out, uint32_t seed, const RandomModelOptions& options = {})
{
    RandomModelBuilder(seed).build(out, options);
}

} // namespace treepass
