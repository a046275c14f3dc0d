// The index of users answers as the root node's scans do, and keeps answering
// so while links are set through it; each (user, link) pair is reported once.
#include "RandomTreeModel.h"

#include "utils/NodeUsersIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace treepass;

namespace {

using Pairs = std::vector<std::pair<const BaseNode*, uint32_t>>;

Pairs pairs(const NodeUsers& users)
{
    Pairs out;
    for (const NodeUser& user : users)
        out.emplace_back(user.node.get(), user.index);
    return out;
}

// The root's answer without the repeats of a content node that its lists
// hold twice.
Pairs firstPairs(const NodeUsers& users)
{
    Pairs out;
    for (const NodeUser& user : users) {
        const std::pair<const BaseNode*, uint32_t> pair(user.node.get(), user.index);
        if (std::find(out.begin(), out.end(), pair) == out.end())
            out.push_back(pair);
    }
    return out;
}

void expectSameAnswers(const RootNode& root, const NodeUsersIndex& index, const std::vector<NodePtr>& nodes)
{
    for (const NodePtr& node : nodes) {
        SCOPED_TRACE(node->getName());
        EXPECT_EQ(index.isNodeReferenced(node.get()), root.isNodeReferenced(node.get()));
        EXPECT_EQ(pairs(index.getNodeUsers(node.get())), firstPairs(root.getNodeUsers(node.get())));
    }
}

TEST(NodeUsersIndex, AnswersAsTheRootNode)
{
    Model model;
    NodePtr a = addNode("a", model.top);
    NodePtr b = addNode("b", model.top);
    NodePtr unused = addNode("unused", model.top);
    RenderNodePtr mesh = makeMesh("mesh", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1},
                                  {b, a});
    model.root->addRenderNode(mesh);
    ObjectPtr<Connector> connector = addConnector(*model.root, "c", b);
    RenderNodePtr onA = addMesh(*model.root, "onA", a);
    model.root->addRenderNode(mesh); // twice in the list

    NodeUsersIndex index(*model.root);
    // Connectors first, then render nodes, each by ascending link index; the
    // second entry of mesh is not repeated.
    EXPECT_EQ(pairs(index.getNodeUsers(b.get())), (Pairs{{connector.get(), 0}, {mesh.get(), 0}}));
    EXPECT_EQ(pairs(index.getNodeUsers(a.get())), (Pairs{{mesh.get(), 1}, {onA.get(), 0}}));
    EXPECT_EQ(model.root->getNodeUsers(a.get()).size(), 3u);
    EXPECT_TRUE(index.getNodeUsers(unused.get()).empty());
    EXPECT_FALSE(index.isNodeReferenced(unused.get()));
    EXPECT_FALSE(index.isNodeReferenced(model.top.get()));

    EXPECT_FALSE(index.replaceNode(unused.get(), a));
    EXPECT_TRUE(index.replaceNode(a.get(), b));
    EXPECT_EQ(mesh->getParent(1), b);
    EXPECT_EQ(onA->getParent(0), b);
    EXPECT_FALSE(index.isNodeReferenced(a.get()));
    EXPECT_EQ(pairs(index.getNodeUsers(b.get())),
              (Pairs{{connector.get(), 0}, {mesh.get(), 0}, {mesh.get(), 1}, {onA.get(), 0}}));

    index.setParent(*mesh, 0, unused);
    EXPECT_EQ(mesh->getParent(0), unused);
    EXPECT_EQ(pairs(index.getNodeUsers(unused.get())), (Pairs{{mesh.get(), 0}}));
    expectSameAnswers(*model.root, index, {model.top, a, b, unused});
}

// A shell skin node reports its bones as its parents, but its setParent sets
// the control node: a replaced bone stays its parent, as the root node sees
// it.
TEST(NodeUsersIndex, ShellSkinBonesStayWhereTheyAre)
{
    Model model;
    auto bone = add<Bone>("model::Bone", "bone", model.top);
    NodePtr other = addNode("other", model.top);
    ObjectPtr<ShellSkinNode> shell = createAs<ShellSkinNode>(registry(), "model::ShellSkinNode");
    shell->getBones().push_back(BoneReference(bone.get()));
    model.root->addShellNode(shell);

    NodeUsersIndex index(*model.root);
    EXPECT_TRUE(index.replaceNode(bone.get(), other));
    EXPECT_EQ(shell->getControlNode(), other);
    EXPECT_EQ(shell->getParent(0), NodePtr(bone));
    EXPECT_TRUE(index.isNodeReferenced(bone.get()));
    EXPECT_FALSE(index.isNodeReferenced(other.get()));
    expectSameAnswers(*model.root, index, {model.top, bone, other});
}

// Random models with every kind of content node, repeated list entries and
// shell skins; random links changed through the index, checked against the
// root node's scans after every change.
TEST(NodeUsersIndex, StaysInStepWithTheRootNode)
{
    RandomModelOptions options;
    options.duplicates = true;
    options.shellSkins = true;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomModel random;
        buildRandomModel(random, seed, options);
        std::vector<NodePtr> nodes = random.nodes;
        for (int i = 0; i < 5; ++i)
            nodes.push_back(addNode(("new" + std::to_string(i)).c_str()));

        NodeUsersIndex index(*random.model.root);
        expectSameAnswers(*random.model.root, index, nodes);

        std::mt19937 rng(seed);
        for (int step = 0; step < 40; ++step) {
            const NodePtr& target = nodes[rng() % nodes.size()];
            if (rng() % 2) {
                const NodePtr& old = nodes[rng() % nodes.size()];
                const bool referenced = random.model.root->isNodeReferenced(old.get());
                EXPECT_EQ(index.replaceNode(old.get(), target), referenced);
            } else {
                const ObjectPtr<BaseNode>& user = random.users[rng() % random.users.size()];
                if (user->getNumParents() == 0)
                    continue;
                index.setParent(*user, uint32_t(rng() % user->getNumParents()), target);
            }
            expectSameAnswers(*random.model.root, index, nodes);
        }
    }
}

} // namespace
