// The root node: its registry row and copies, the content lists, the
// properties-set table, the handle count, the parent-link operations, the
// save and its messages, and the tear-down of the transform tree.
#include "ModelTestSupport.h"

#include "nodes/INodeVisitor.h"
#include "nodes/NodeTree.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace modeltest;

RenderNodePtr renderNodeWith(PropertiesSetPtr material, const NodePtr& parent = nullptr)
{
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(std::move(material));
    // Writes the parent into link 0 without resizing the links, so it relies on a new render node
    // having at least one link.
    node->getLinks()[0].node = parent;
    return node;
}

std::vector<uint32_t> sorted(const std::unordered_set<uint32_t>& set)
{
    std::vector<uint32_t> values(set.begin(), set.end());
    // Sorts so the unspecified iteration order of the set cannot affect the comparison.
    std::sort(values.begin(), values.end());
    return values;
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // stat succeeds for any existing path, so this shows whether a save left a file behind.
    return ::stat(path.c_str(), &info) == 0;
}

// A fresh root has no parent slot: getParent(0) is null, setParent(0, …) is ignored and
// applyMatrix returns false. All three boxes start inverted, with min at FLT_MAX and max at
// -FLT_MAX, so they are invalid until extended. With no arguments the handle count is 0.
TEST(RootNode, NewRoot)
{
    RootNodePtr root = createRootNode(registry());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->getType(), uint32_t(ROOT_NODE_ID));
    EXPECT_EQ(root->getVersion(), 3u);
    EXPECT_TRUE(root->getProperties().empty());
    EXPECT_FALSE(root->getRootTransform());
    EXPECT_EQ(root->getNumParents(), 0u);
    EXPECT_FALSE(root->getParent(0));
    root->setParent(0, make<Node>("model::Node", "n"));
    EXPECT_FALSE(root->getParent(0));
    EXPECT_FALSE(root->applyMatrix(0, translationMatrix(1, 0, 0)));
    for (const BoundingBox* box : {&root->getBoundingBox(), &root->getUserBox(), &root->getLightBox()}) {
        EXPECT_FALSE(box->isValid());
        EXPECT_EQ(box->min.x(), FLT_MAX);
        EXPECT_EQ(box->max.z(), -FLT_MAX);
    }
    EXPECT_EQ(root->calcNumHandles(), 0u);
}

TEST(RootNode, VisitorAndClone)
{
    struct Visitor : INodeVisitor {
        // Only visitRootNode records, so seen stays null if accept dispatches to any other
        // operation.
        RootNode* seen = nullptr;
        void visitRootNode(RootNode& node) override { seen = &node; }
        void visitConnector(Connector&) override {}
        void visitLightNode(LightNode&) override {}
        void visitNumberNode(NumberNode&) override {}
        void visitSkinNode(SkinNode&) override {}
        void visitRenderNode(RenderNode&) override {}
        void visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode&) override {}
        void visitFakeSpotLights3Node(FakeSpotLights3Node&) override {}
        void visitFakeSpotLightsNode(FakeSpotLightsNode&) override {}
        void visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode&) override {}
        void visitFakeOmniLightsNode(FakeOmniLightsNode&) override {}
        void visitSegmentsNode(SegmentsNode&) override {}
        void visitShellSkinNode(ShellSkinNode&) override {}
        void visitShellNode(ShellNode&) override {}
        void visitLodNode(LodNode&) override {}
        void visitBone(Bone&) override {}
        void visitBillboardNode(BillboardNode&) override {}
        void visitArgVisibilityNode(ArgVisibilityNode&) override {}
        void visitArgAnimatedBone(ArgAnimatedBone&) override {}
        void visitArgAnimationNode(ArgAnimationNode&) override {}
        void visitTransformNode(TransformNode&) override {}
        void visitNode(Node&) override {}
    } visitor;

    RootNodePtr root = renderNodesModel();
    root->accept(visitor);
    EXPECT_EQ(visitor.seen, root.get());

    root->setBoundingBox({osg::Vec3f(0, 0, 0), osg::Vec3f(1, 1, 1)});
    // The properties-set table is filled before cloning, so the clone's index of 1 for the
    // material of render node 1 shows that the clone carries the table.
    root->collectPropertiesSets();
    const size_t alive = registry().getNumAlivedObjects();
    ObjectPtr<INode> copy = root->clone();
    // The clone adds one live object, the new root. Its transform tree and render nodes are the
    // same pointers, not copies.
    EXPECT_EQ(registry().getNumAlivedObjects(), alive + 1);
    auto* clone = dynamic_cast<RootNode*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getRootTransform(), root->getRootTransform());
    ASSERT_EQ(clone->getRenderNodes().size(), 3u);
    EXPECT_EQ(clone->getRenderNodes()[1], root->getRenderNodes()[1]);
    EXPECT_TRUE(clone->getBoundingBox().isValid());
    EXPECT_EQ(clone->getPropertiesSetIndex(root->getRenderNodes()[1]->getMaterial()), 1);
    EXPECT_EQ(clone->getVersion(), 3u);
}

TEST(RootNode, AddAndRemoveRenderNodes)
{
    RootNodePtr root = newModel();
    RenderNodePtr a = renderNodeWith(newMaterial()), b = renderNodeWith(newMaterial()),
                  c = renderNodeWith(newMaterial());
    root->addRenderNode(a);
    root->addRenderNode(b);
    root->addRenderNode(a);
    root->addRenderNode(c);
    // The null node is not added, and a, added twice, stays twice: the list is a, b, a, c.
    root->addRenderNode(nullptr);
    EXPECT_EQ(a->getRoot(), root.get());
    ASSERT_EQ(root->getRenderNodes().size(), 4u);

    // Every occurrence goes; the last entry fills each gap.
    root->removeRenderNode(a.get());
    // Trace: a at index 0 is replaced by the last entry c, giving c, b, a. The a now last is
    // dropped, leaving c, b. Removing a again finds nothing.
    ASSERT_EQ(root->getRenderNodes().size(), 2u);
    EXPECT_EQ(root->getRenderNodes()[0], c);
    EXPECT_EQ(root->getRenderNodes()[1], b);
    root->removeRenderNode(a.get());
    EXPECT_EQ(root->getRenderNodes().size(), 2u);

    auto shell = createShellNode(registry());
    // Shell nodes get their root set just as render nodes do.
    root->addShellNode(shell);
    EXPECT_EQ(shell->getRoot(), root.get());
    EXPECT_EQ(root->getShellNodes().size(), 1u);
}

TEST(RootNode, PropertiesSetTable)
{
    RootNodePtr root = newModel();
    PropertiesSetPtr shared = newMaterial("m"), equal1 = newMaterial("e"), equal2 = newMaterial("e");
    ASSERT_TRUE(*equal1 == *equal2);
    root->addRenderNode(renderNodeWith(equal1));
    root->addRenderNode(renderNodeWith(shared));
    root->addRenderNode(renderNodeWith(shared));
    root->addRenderNode(renderNodeWith(nullptr)); // adds nothing
    root->addRenderNode(renderNodeWith(equal2));

    // Nothing is collected before it is asked for.
    EXPECT_EQ(root->getPropertiesSetIndex(shared.get()), -1);
    // Asking for the table builds it in render-node order, one entry per distinct pointer. shared
    // appears once though it is used twice, equal2 stays apart from equal1 although they compare
    // equal, and the null material adds nothing. Indexes then follow table positions, and unknown
    // or null materials give -1.
    const RootNode::PropertiesSets table = root->getPropertiesSets();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], equal1);
    EXPECT_EQ(table[1], shared);
    EXPECT_EQ(table[2], equal2);
    EXPECT_EQ(root->getPropertiesSetIndex(shared.get()), 1);
    EXPECT_EQ(root->getPropertiesSetIndex(equal2.get()), 2);
    EXPECT_EQ(root->getPropertiesSetIndex(newMaterial().get()), -1);
    EXPECT_EQ(root->getPropertiesSetIndex(nullptr), -1);

    // The index does not rebuild the table.
    root->removeRenderNode(root->getRenderNodes()[0].get());
    // equal1's render node is gone, but the stale table still has it at 0 until it is collected
    // again.
    EXPECT_EQ(root->getPropertiesSetIndex(equal1.get()), 0);
    root->collectPropertiesSets();
    EXPECT_EQ(root->getPropertiesSetIndex(equal1.get()), -1);
}

TEST(RootNode, ArgumentsOfASubtree)
{
    RootNodePtr root = transformTreeModel();
    const NodePtr& top = root->getRootTransform();
    // Arguments from every node under the top transform are merged into a set, so order does not
    // matter and repeats collapse.
    EXPECT_EQ(sorted(getArgumentsList(top.get())), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The subtree of "t" has no animated properties.
    EXPECT_TRUE(getArgumentsList(top->getFirstChild().get()).empty());
    // A null node gives an empty set.
    EXPECT_TRUE(getArgumentsList(nullptr).empty());
}

TEST(RootNode, HandleCount)
{
    EXPECT_EQ(transformTreeModel()->calcNumHandles(), 10u);
    EXPECT_EQ(renderNodesModel()->calcNumHandles(), 13u);
    EXPECT_EQ(numberNodeModel()->calcNumHandles(), 10u);
    EXPECT_EQ(skinNodeModel()->calcNumHandles(), 7u);
    EXPECT_EQ(lightsModel()->calcNumHandles(), 5u);
    EXPECT_EQ(fakeLightsModel()->calcNumHandles(), 7u);
    // A shell-skin argument is no handle.
    EXPECT_EQ(shellsAndConnectorsModel()->calcNumHandles(), 3u);

    // The largest argument plus 1, not the count: 2 and 5 give 6, 0 and 7 give 8.
    RootNodePtr root = newModel();
    setProperty(root->getRootTransform()->getProperties(), argumentProperty("a", 2));
    auto c = make<Connector>("model::Connector", "c");
    setProperty(c->getProperties(), argumentProperty("b", 5));
    root->getConnectors().push_back(c);
    EXPECT_EQ(root->calcNumHandles(), 6u);
    // setProperty with a name already present replaces that property. b is now 0, and with c = 7
    // the count is 7 + 1 = 8.
    setProperty(c->getProperties(), argumentProperty("b", 0));
    setProperty(c->getProperties(), argumentProperty("c", 7));
    EXPECT_EQ(root->calcNumHandles(), 8u);
    // "No argument" never counts.
    setProperty(c->getProperties(), argumentProperty("c", NO_ARGUMENT));
    setProperty(root->getRootTransform()->getProperties(), argumentProperty("a", NO_ARGUMENT));
    // b still holds 0, so the largest argument is 0 and the count is 0 + 1 = 1, unlike the 0 of a
    // model with no arguments.
    EXPECT_EQ(root->calcNumHandles(), 1u);
}

// A model whose node "shared" is named by a connector, a light, a shell, a
// segments node and two render links.
struct UsersModel {
    RootNodePtr root = newModel();
    NodePtr shared = addChild<Node>(root->getRootTransform(), "model::Node", "shared");
    NodePtr other = addChild<Node>(root->getRootTransform(), "model::Node", "other");
    ObjectPtr<Connector> connector = make<Connector>("model::Connector", "c");
    ObjectPtr<LightNode> light = make<LightNode>("model::LightNode", "l");
    ObjectPtr<ShellNode> shell = make<ShellNode>("model::ShellNode", "s");
    RenderNodePtr render = renderNodeWith(newMaterial());

    UsersModel()
    {
        // Parent links are set before the nodes join the root's content lists, and getNodeUsers
        // reads them through those lists.
        connector->setParent(0, shared);
        light->setParent(0, other);
        shell->setParent(0, shared);
        // There are three render links, two naming shared, so shared has users at link indexes 0
        // and 2 and other has one at 1.
        render->getLinks().resize(3);
        render->getLinks()[0].node = shared;
        render->getLinks()[1].node = other;
        render->getLinks()[2].node = shared;
        // Listed in the reverse of the walk's order.
        root->addRenderNode(render);
        root->addShellNode(shell);
        root->getLights().push_back(light);
        root->getConnectors().push_back(connector);
    }
};

TEST(RootNode, NodeUsersInContentOrder)
{
    UsersModel m;
    // Users come back in the walk's order, not the order they were added: the connector, the
    // shell, then one entry for each matching render link with its index. The same render node
    // therefore appears twice.
    const NodeUsers users = m.root->getNodeUsers(m.shared.get());
    ASSERT_EQ(users.size(), 4u);
    EXPECT_EQ(users[0].node.get(), m.connector.get());
    EXPECT_EQ(users[1].node.get(), m.shell.get());
    EXPECT_EQ(users[2].node.get(), m.render.get());
    EXPECT_EQ(users[2].index, 0u);
    EXPECT_EQ(users[3].node.get(), m.render.get());
    EXPECT_EQ(users[3].index, 2u);

    const NodeUsers others = m.root->getNodeUsers(m.other.get());
    ASSERT_EQ(others.size(), 2u);
    // For other, the light comes before the render link at index 1.
    EXPECT_EQ(others[0].node.get(), m.light.get());
    EXPECT_EQ(others[1].index, 1u);

    EXPECT_TRUE(m.root->isNodeReferenced(m.shared.get()));
    EXPECT_TRUE(m.root->isNodeReferenced(m.other.get()));
    // Being a tree parent does not count: no content node's link names the root transform, so it
    // has no users.
    EXPECT_FALSE(m.root->isNodeReferenced(m.root->getRootTransform().get()));
    EXPECT_TRUE(m.root->getNodeUsers(m.root->getRootTransform().get()).empty());
}

TEST(RootNode, ReplaceNode)
{
    UsersModel m;
    NodePtr fresh = addChild<Node>(m.root->getRootTransform(), "model::Node", "fresh");
    // fresh has no users, so replaceNode reports false and nothing changes.
    EXPECT_FALSE(m.root->replaceNode(fresh.get(), m.other));
    EXPECT_EQ(m.connector->getParent(0), m.shared);

    // Every link that named shared now names fresh, both render links included, while link 1 still
    // names other.
    EXPECT_TRUE(m.root->replaceNode(m.shared.get(), fresh));
    EXPECT_EQ(m.connector->getParent(0), fresh);
    EXPECT_EQ(m.shell->getParent(0), fresh);
    EXPECT_EQ(m.render->getParent(0), fresh);
    EXPECT_EQ(m.render->getParent(1), m.other);
    EXPECT_EQ(m.render->getParent(2), fresh);
    EXPECT_FALSE(m.root->isNodeReferenced(m.shared.get()));
}

TEST(RootNode, SaveRefusesUnknownVersions)
{
    RootNodePtr root = newModel();
    const std::string path = testing::TempDir() + "root_node_version.vkm";
    // The path is removed first so that fileExists can show a refused save leaves nothing there.
    std::remove(path.c_str());
    for (uint16_t version : {9, 11, 0xFFFF}) {
        try {
            root->save(path.c_str(), version);
            ADD_FAILURE() << "no exception for version " << version;
        } catch (const zu::ExtException& e) {
            // The message gives the version as a decimal number.
            EXPECT_EQ(e.message, "Unsupported version " + std::to_string(version));
        }
        EXPECT_FALSE(fileExists(path));
    }
}

TEST(RootNode, SaveReportsAnUnwritableFile)
{
    RootNodePtr root = newModel();
    const std::string path = testing::TempDir() + "no_such_folder/model.vkm";
    try {
        root->save(path.c_str(), 10);
        ADD_FAILURE() << "no exception";
    } catch (const zu::ExtException& e) {
        // The message ends with the path as given. A null path gives the same text with nothing
        // after it.
        EXPECT_EQ(e.message, "Can't write to file " + path);
    }
    try {
        root->save(nullptr, 10);
        ADD_FAILURE() << "no exception";
    } catch (const zu::ExtException& e) {
        EXPECT_EQ(e.message, "Can't write to file ");
    }
}

TEST(RootNode, SaveLetsWriterErrorsPassAndWritesNothing)
{
    RootNodePtr root = newModel();
    // A segments node in the shell list makes the version-10 save throw zu::ExtException.
    root->addShellNode(make<SegmentsNode>("model::SegmentsNode", "s"));
    const std::string path = testing::TempDir() + "root_node_refused.vkm";
    std::remove(path.c_str());
    EXPECT_THROW(root->save(path.c_str(), 10), zu::ExtException);
    // No partial file is left after the writer's error.
    EXPECT_FALSE(fileExists(path));
}

TEST(RootNode, TearDownBreaksTheTree)
{
    const size_t before = registry().getNumAlivedObjects();
    NodePtr kept;
    {
        RootNodePtr root = transformTreeModel();
        // t is taken inside the block, so the root is destroyed while t is still held from
        // outside.
        kept = root->getRootTransform()->getFirstChild(); // "t", with the child "b"
        ASSERT_TRUE(kept->getFirstChild());
    }
    // "t" is held here only; its links are gone.
    EXPECT_FALSE(kept->getParent());
    EXPECT_FALSE(kept->getFirstChild());
    EXPECT_FALSE(kept->getNextSibling());
    // "t" and its property remain.
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 2);
    kept = nullptr;
    // Dropping the last reference frees t and its property, bringing the count back to the start.
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

// A copy shares the tree: the last root that holds it breaks it.
TEST(RootNode, CopiesShareTheTree)
{
    RootNodePtr root = transformTreeModel();
    NodePtr t = root->getRootTransform()->getFirstChild();
    ObjectPtr<INode> copy = root->clone();
    // A copy released while root still holds the tree leaves t's links intact.
    copy = nullptr;
    EXPECT_EQ(t->getParent(), root->getRootTransform());
    ASSERT_TRUE(t->getFirstChild());

    // A root that takes another transform root leaves the old tree to the
    // copy that still holds it.
    copy = root->clone();
    root->setRootTransform(make<Node>("model::Node", "other"));
    // root gave up the old tree for other, so its destruction does not break t, because the copy
    // still holds the old tree.
    root = nullptr;
    EXPECT_TRUE(t->getParent());
    copy = nullptr;
    // Releasing the last holder breaks the links of t.
    EXPECT_FALSE(t->getParent());
    EXPECT_FALSE(t->getFirstChild());
}

// A tree node that counts its live instances. Made without the registry, so
// that a long chain costs no search of its live list.
struct CountedNode : Node {
    // alive is shared by every instance, and the test expects it back at 0 once the root goes.
    static inline int alive = 0;
    CountedNode() { ++alive; }
    ~CountedNode() override { --alive; }
};

// A chain far deeper than the stack could unwind recursively: saved and torn
// down in loops.
TEST(RootNode, DeepTreeSavesAndTearsDown)
{
    constexpr int depth = 200000;
    {
        RootNodePtr root = newModel();
        NodePtr last = root->getRootTransform();
        for (int i = 0; i < depth; ++i)
            last = last->insert(NodePtr(new CountedNode()));
        auto c = make<Connector>("model::Connector", "c");
        // The connector's parent is the deepest node, so the save must find that node's transform
        // index.
        c->setParent(0, last);
        root->getConnectors().push_back(c);
        // Clearing last leaves the chain held only through the root and the connector.
        last = nullptr;
        EXPECT_EQ(CountedNode::alive, depth);
        const Bytes file = writeModel(*root);
        // The connector names the last node: transform index 200000, then 0.
        const uint8_t tail[] = {0x40, 0x0d, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00};
        EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), file.end() - 8));
        root->getConnectors().clear();
    }
    // All 200000 nodes are freed once the root and the connector go out of scope.
    EXPECT_EQ(CountedNode::alive, 0);
}

} // namespace
