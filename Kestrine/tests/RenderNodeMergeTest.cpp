/*
 * Tests the pair checks canMergeRenderNodes and canMergeRenderNodesByColor1, which say whether two
 * nodes may join and add one to a MergeCounters slot for some refusals. It also tests the group
 * merges mergeRenderNodes and mergeRenderNodesByColor1, which build one new node from several. A
 * fixed Tree gives LOD, visibility and billboard ancestors, and meshNode hangs a triangle on one
 * of its nodes. Each MergeCase alters a fresh pair and states the expected answer and counters;
 * runCases plays a list of cases against one check. The merge tests trace links, vertices, indices
 * and number lists into the result, and check that members stay unchanged.
 */
#include "RenderTestSupport.h"

#include "nodes/NodeTree.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RenderNodeMerge.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// A transform tree for the merge tests:
//   root
//   +- a, b                plain nodes
//   +- lod (LodNode)       +- lod1, lod2
//   +- vis (visibility)    +- vis1, vis2
//   +- board (billboard)   +- board1
// and `stray`, a node of a tree of its own.
struct Tree {
    // Members are built in declaration order, so each parent exists before its children are
    // inserted. stray has no parent, which makes a second tree.
    NodePtr root = make<Node>("model::Node");
    NodePtr a = add(root, "model::Node");
    NodePtr b = add(root, "model::Node");
    NodePtr lod = add(root, "model::LodNode");
    NodePtr lod1 = add(lod, "model::Node");
    NodePtr lod2 = add(lod, "model::Node");
    NodePtr vis = add(root, "model::ArgVisibilityNode");
    NodePtr vis1 = add(vis, "model::Node");
    NodePtr vis2 = add(vis, "model::Node");
    NodePtr board = add(root, "model::BillboardNode");
    NodePtr board1 = add(board, "model::Node");
    NodePtr stray = make<Node>("model::Node");

    // Broken at the end as the root node breaks its tree.
    ~Tree() { resetTreeLinks(root); }

    // Makes a node of the named class and returns what insert returns for it under parent.
    static NodePtr add(const NodePtr& parent, const char* className)
    {
        return parent->insert(make<Node>(className));
    }
};

// A triangle of three vertices (4-component positions on link 0, one COLOR1)
// starting at x.
Vertices triangle(float x, float color = 0.0f)
{
    // With x = 5 the positions are 5,0,0,0 6,0,0,0 5,1,0,0. The fourth component, 0, is the link
    // index, and all three COLOR1 values equal color.
    return makeVertices({{POSITION0, 4, {x, 0, 0, 0, x + 1, 0, 0, 0, x, 1, 0, 0}},
                         {COLOR1, 1, {color, color, color}}});
}

PropertiesSetPtr meshMaterial()
{
    // Its vertex format matches triangle. Each call makes a new object, which the cases use to get
    // a material equal to another but not the same object.
    return makeMaterial({{POSITION0, 4}, {COLOR1, 1}});
}

// The material pointer is copied, so every node made from one material shares that object. The
// control node goes on link 0, and the indices are 0, 1, 2.
template <class T>
ObjectPtr<T> meshNode(const char* className, const PropertiesSetPtr& material, const NodePtr& control, float x)
{
    ObjectPtr<T> node = make<T>(className);
    node->setMaterial(PropertiesSetPtr(material));
    node->setGeometry(triangle(x), makeIndices({0, 1, 2}));
    node->setParent(0, control);
    return node;
}

// Returns zeroed counters with only the listed slots set: counted({{MERGE_REFUSED_LOD, 1}}) is all
// zeros except for a 1 in that slot.
MergeCounters counted(std::initializer_list<std::pair<size_t, uint32_t>> entries)
{
    MergeCounters c{};
    for (const auto& [slot, n] : entries)
        c[slot] = n;
    return c;
}

using Change = std::function<void(RenderNode& a, RenderNode& b, Tree& tree)>;

// change alters a fresh pair and tree. merge is the expected answer, and counters holds the
// expected slots after that one call, starting from zero; {} means no slot is counted.
struct MergeCase {
    const char* name;
    Change change;
    bool merge;
    MergeCounters counters;
};

// Cases both tests answer alike.
std::vector<MergeCase> commonCases()
{
    // With no change, a under tree.a at x = 0 and b under tree.b at x = 5 share one material
    // object and merge. Each case then breaks or keeps one condition.
    return {
        {"same material, two control nodes", [](RenderNode&, RenderNode&, Tree&) {}, true, {}},
        {"same control node", [](RenderNode&, RenderNode& b, Tree& t) { b.setParent(0, t.a); }, true, {}},
        {"different damage arguments",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Different damage arguments alone do not stop a merge.
             a.setDamageArgument(0, 1);
             b.setDamageArgument(0, 2);
         },
         true, {}},
        {"equal but distinct material", [](RenderNode&, RenderNode& b, Tree&) { b.setMaterial(meshMaterial()); },
         false, counted({{MERGE_REFUSED_MATERIAL, 1}})},
        {"b has two links", [](RenderNode&, RenderNode& b, Tree&) { b.getLinks().resize(2); }, false, {}},
        {"a has no link", [](RenderNode& a, RenderNode&, Tree&) { a.getLinks().clear(); }, false, {}},
        {"links before material",
         [](RenderNode&, RenderNode& b, Tree&) {
             // Both the links and the material differ, yet no material counter is expected, so the
             // link count is checked, and refuses, first.
             b.getLinks().resize(2);
             b.setMaterial(meshMaterial());
         },
         false, {}},
        {"b has a property", [](RenderNode&, RenderNode& b,
                                Tree&) { b.getProperties().push_back(createFloatProperty(registry(), "p", 1)); },
         false, counted({{MERGE_REFUSED_PROPERTIES, 1}})},
        {"equal properties",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Properties are compared by value: two distinct but equal float properties still
             // merge.
             a.getProperties().push_back(createFloatProperty(registry(), "p", 1));
             b.getProperties().push_back(createFloatProperty(registry(), "p", 1));
         },
         true, {}},
        {"a under a visibility node", [](RenderNode& a, RenderNode&, Tree& t) { a.setParent(0, t.vis1); }, false,
         counted({{MERGE_REFUSED_VISIBILITY, 1}})},
        {"b at a visibility node", [](RenderNode&, RenderNode& b, Tree& t) { b.setParent(0, t.vis); }, false,
         counted({{MERGE_REFUSED_VISIBILITY, 1}})},
        {"both below one visibility node",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             // One visibility node above both nodes is allowed. A node under a visibility node,
             // paired with one that is not, is refused.
             a.setParent(0, t.vis1);
             b.setParent(0, t.vis2);
         },
         true, {}},
        {"one at the visibility node, one below",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             // A node on the visibility node itself counts as sharing it with a node below it.
             a.setParent(0, t.vis);
             b.setParent(0, t.vis2);
         },
         true, {}},
        {"under one LOD node",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             // Nodes on different levels of one LOD node are refused, and so are two nodes on the
             // LOD node itself.
             a.setParent(0, t.lod1);
             b.setParent(0, t.lod2);
         },
         false, counted({{MERGE_REFUSED_LOD, 1}})},
        {"both at the LOD node",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             a.setParent(0, t.lod);
             b.setParent(0, t.lod);
         },
         false, counted({{MERGE_REFUSED_LOD, 1}})},
        {"both at one LOD level",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             // Only two nodes on the same LOD level merge.
             a.setParent(0, t.lod1);
             b.setParent(0, t.lod1);
         },
         true, {}},
        {"one under the LOD node, one beside it", [](RenderNode& a, RenderNode&, Tree& t) { a.setParent(0, t.lod1); },
         true, {}},
        {"no common ancestor", [](RenderNode&, RenderNode& b, Tree& t) { b.setParent(0, t.stray); }, true, {}},
        {"a without control node", [](RenderNode& a, RenderNode&, Tree&) { a.setParent(0, nullptr); }, false, {}},
        {"b without control node", [](RenderNode&, RenderNode& b, Tree&) { b.setParent(0, nullptr); }, false, {}},
        {"different purposes", [](RenderNode& a, RenderNode&, Tree&) { a.setPurpose(1); }, false, {}},
        {"same purpose",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Purposes must be equal; a difference is refused without a counter.
             a.setPurpose(1);
             b.setPurpose(1);
         },
         true, {}},
        {"pivots on a", [](RenderNode& a, RenderNode&, Tree&) { a.getTransparentPivots().push_back({1, 2, 3}); },
         false, {}},
        {"pivots on b", [](RenderNode&, RenderNode& b, Tree&) { b.getTransparentPivots().push_back({1, 2, 3}); },
         false, {}},
        {"b a strip",
         [](RenderNode&, RenderNode& b, Tree&) { b.getIndices().primitiveType = PRIMITIVE_TRIANGLE_STRIP; }, false,
         counted({{MERGE_REFUSED_PRIMITIVE_TYPE, 1}})},
        {"lines",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Both tests merge a pair of line lists; mixing lines with triangles is refused in
             // each.
             a.getIndices().primitiveType = PRIMITIVE_LINES;
             b.getIndices().primitiveType = PRIMITIVE_LINES;
         },
         true, {}},
    };
}

template <class T>
void runCases(const char* className, const std::vector<MergeCase>& cases,
              bool (*test)(const RenderNode&, const RenderNode&, MergeCounters&))
{
    // Each case gets a fresh tree, material and pair, since changes such as a new material format
    // or new parents would otherwise carry over to the next case.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        PropertiesSetPtr material = meshMaterial();
        ObjectPtr<T> a = meshNode<T>(className, material, tree.a, 0);
        ObjectPtr<T> b = meshNode<T>(className, material, tree.b, 5);
        // The change runs on the built pair before the check, so it may replace parents, links or
        // the material.
        c.change(*a, *b, tree);
        MergeCounters counters{};
        // counters starts at zero, so the whole array must equal the case's expected counts.
        EXPECT_EQ(test(*a, *b, counters), c.merge);
        EXPECT_EQ(counters, c.counters);
    }
}

} // namespace

// Plain render nodes also refuse blending 1, billboard ancestors and points; the COLOR1 check
// refuses none of these.
TEST(RenderNodeMergeTest, CanMergeRenderNodes)
{
    std::vector<MergeCase> cases = commonCases();
    const std::vector<MergeCase> more = {
        {"blending 1", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->setBlending(1); }, false,
         counted({{MERGE_REFUSED_BLENDING_OR_BILLBOARD, 1}})},
        {"blending 2", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->setBlending(2); }, true, {}},
        {"points",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Points are refused here but merged by canMergeRenderNodesByColor1.
             a.getIndices().primitiveType = PRIMITIVE_POINTS;
             b.getIndices().primitiveType = PRIMITIVE_POINTS;
         },
         false, counted({{MERGE_REFUSED_PRIMITIVE_TYPE, 1}})},
        {"lines and triangles", [](RenderNode& a, RenderNode&,
                                   Tree&) { a.getIndices().primitiveType = PRIMITIVE_LINES; },
         false, counted({{MERGE_REFUSED_PRIMITIVE_TYPE, 1}})},
        {"a under a billboard", [](RenderNode& a, RenderNode&, Tree& t) { a.setParent(0, t.board1); }, false,
         counted({{MERGE_REFUSED_BLENDING_OR_BILLBOARD, 1}})},
        {"a at a billboard", [](RenderNode& a, RenderNode&, Tree& t) { a.setParent(0, t.board); }, false,
         counted({{MERGE_REFUSED_BLENDING_OR_BILLBOARD, 1}})},
        {"b under a billboard", [](RenderNode&, RenderNode& b, Tree& t) { b.setParent(0, t.board1); }, false,
         counted({{MERGE_REFUSED_BLENDING_OR_BILLBOARD, 1}})},
        {"no COLOR1 needed", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->getVertexFormat()[COLOR1] = 0; },
         true, {}},
    };
    // The extra cases run after the common ones. The last of them shows that plain nodes merge
    // without COLOR1 in the material, unlike number nodes below.
    cases.insert(cases.end(), more.begin(), more.end());
    runCases<RenderNode>("model::RenderNode", cases, canMergeRenderNodes);
}

// Number nodes need exactly one COLOR1 component in the material; a count of 0 or 2 is refused
// without a counter.
TEST(RenderNodeMergeTest, CanMergeRenderNodesByColor1)
{
    std::vector<MergeCase> cases = commonCases();
    const std::vector<MergeCase> more = {
        {"blending 1 is no matter", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->setBlending(1); }, true,
         {}},
        {"billboards are no matter", [](RenderNode& a, RenderNode&, Tree& t) { a.setParent(0, t.board1); }, true, {}},
        {"points",
         [](RenderNode& a, RenderNode& b, Tree&) {
             // Point lists merge for number nodes.
             a.getIndices().primitiveType = PRIMITIVE_POINTS;
             b.getIndices().primitiveType = PRIMITIVE_POINTS;
         },
         true, {}},
        {"lines and triangles", [](RenderNode& a, RenderNode&,
                                   Tree&) { a.getIndices().primitiveType = PRIMITIVE_LINES; },
         false, counted({{MERGE_REFUSED_PRIMITIVE_TYPE, 1}})},
        {"no COLOR1", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->getVertexFormat()[COLOR1] = 0; }, false,
         {}},
        {"COLOR1 of two", [](RenderNode& a, RenderNode&, Tree&) { a.getMaterial()->getVertexFormat()[COLOR1] = 2; },
         false, {}},
        {"COLOR1 before the tree",
         [](RenderNode& a, RenderNode& b, Tree& t) {
             // Both the missing COLOR1 and the LOD split would refuse here, but no LOD counter is
             // expected, so the COLOR1 check comes before the tree checks.
             a.getMaterial()->getVertexFormat()[COLOR1] = 0;
             a.setParent(0, t.lod1);
             b.setParent(0, t.lod2);
         },
         false, {}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    runCases<NumberNode>("model::NumberNode", cases, canMergeRenderNodesByColor1);
}

// A node is never merged with itself, and that refusal is not counted. Two nodes without a
// material throw, while one node with a material and one without counts as a material refusal.
TEST(RenderNodeMergeTest, TestsOfTheSameNodeAndOfMissingMaterials)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    RenderNodePtr a = meshNode<RenderNode>("model::RenderNode", material, tree.a, 0);
    MergeCounters counters{};
    EXPECT_FALSE(canMergeRenderNodes(*a, *a, counters));
    EXPECT_FALSE(canMergeRenderNodesByColor1(*a, *a, counters));
    EXPECT_EQ(counters, MergeCounters{});

    RenderNodePtr b = createRenderNode(registry());
    RenderNodePtr c = createRenderNode(registry());
    b->setParent(0, tree.a);
    c->setParent(0, tree.b);
    // counters is shared by both checks, so the one-sided material refusal is counted twice.
    for (auto test : {canMergeRenderNodes, canMergeRenderNodesByColor1}) {
        try {
            test(*b, *c, counters);
            ADD_FAILURE() << "nothing thrown";
        } catch (const zu::ExtException& e) {
            EXPECT_STREQ(e.what(), "Material of render node isn't set.");
        }
        // Only one of the two without material: different materials.
        EXPECT_FALSE(test(*a, *c, counters));
    }
    EXPECT_EQ(counters, counted({{MERGE_REFUSED_MATERIAL, 2}}));
}

// Counters are only added to: the preset 40 in slot 1 stays, the two LOD refusals add 2, and the
// distinct material of c adds 1.
TEST(RenderNodeMergeTest, CountersAddUp)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    RenderNodePtr a = meshNode<RenderNode>("model::RenderNode", material, tree.lod1, 0);
    RenderNodePtr b = meshNode<RenderNode>("model::RenderNode", material, tree.lod2, 1);
    RenderNodePtr c = meshNode<RenderNode>("model::RenderNode", meshMaterial(), tree.a, 2);
    MergeCounters counters{};
    counters[1] = 40;
    canMergeRenderNodes(*a, *b, counters);
    canMergeRenderNodes(*a, *b, counters);
    // a is under lod1 and c is beside the LOD node, which alone would merge, so only the material
    // refusal is counted.
    canMergeRenderNodes(*a, *c, counters);
    EXPECT_EQ(counters, counted({{1, 40}, {MERGE_REFUSED_LOD, 2}, {MERGE_REFUSED_MATERIAL, 1}}));
}

// Four members with POSITION0 and TEXCOORD0 show how links, vertices and indices are joined.
TEST(RenderNodeMergeTest, MergeRenderNodes)
{
    Tree tree;
    PropertiesSetPtr material = makeMaterial({{POSITION0, 4}, {TEXCOORD0, 2}});
    auto node = [&](const NodePtr& control, uint32_t argument, std::vector<float> positions,
                    std::vector<float> uv, std::vector<uint32_t> indices) {
        RenderNodePtr n = createRenderNode(registry());
        n->setMaterial(PropertiesSetPtr(material));
        n->setGeometry(makeVertices({{POSITION0, 4, positions}, {TEXCOORD0, 2, uv}}), makeIndices(indices));
        n->setParent(0, control);
        n->setDamageArgument(0, argument);
        n->setName("member");
        n->getProperties().push_back(createFloatProperty(registry(), "p", 1));
        return n;
    };
    // The first two members share tree.a and no argument, the third is on tree.b, and the fourth
    // is on tree.a with argument 4.
    const std::vector<RenderNodePtr> group = {
        node(tree.a, NO_ARGUMENT, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}),
        node(tree.a, NO_ARGUMENT, {2, 0, 0, 0, 3, 0, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0}, {0, 0, 1, 0, 0, 1, 1, 1},
             {0, 1, 2, 2, 1, 3}),
        node(tree.b, NO_ARGUMENT, {5, 5, 5, 0, 6, 5, 5, 0, 5, 6, 5, 0}, {.5f, .5f, .25f, .5f, .5f, .25f}, {2, 1, 0}),
        node(tree.a, 4, {7, 0, 0, 0, 8, 0, 0, 0, 7, 1, 0, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}),
    };
    // Only the first member's link box is changed, and merged link 0 is expected to carry it.
    group[0]->getLinks()[0].box.max.set(4, 4, 4);
    // The root pointer is only compared, to show that the merged node takes the first member's
    // root.
    auto* root = reinterpret_cast<RootNode*>(uintptr_t(0x1000));
    group[0]->setRoot(root);

    RenderNodePtr merged = mergeRenderNodes(group);
    ASSERT_TRUE(merged);
    for (const RenderNodePtr& member : group)
        EXPECT_NE(merged.get(), member.get());
    EXPECT_EQ(merged->getType(), RENDER_NODE_ID);
    EXPECT_EQ(merged->getMaterial(), material.get());
    EXPECT_EQ(merged->getRoot(), root);
    EXPECT_STREQ(merged->getName(), "");
    EXPECT_TRUE(merged->getProperties().empty());
    // The version is 0 with purpose 0; the purpose tests below expect version 1 when the group
    // shares a nonzero purpose.
    EXPECT_EQ(merged->getVersion(), 0u);
    EXPECT_EQ(merged->getPurpose(), 0u);

    // The first and second share control node and argument; the fourth has
    // another argument.
    const RenderNodeParents& links = merged->getLinks();
    // There is one link per distinct pair of control node and argument, in order of first use: (a,
    // none), (b, none), (a, 4).
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].node, tree.a);
    EXPECT_EQ(links[0].argument, NO_ARGUMENT);
    EXPECT_EQ(links[0].box.max, osg::Vec3f(4, 4, 4));
    EXPECT_EQ(links[1].node, tree.b);
    EXPECT_EQ(links[1].argument, NO_ARGUMENT);
    EXPECT_EQ(links[2].node, tree.a);
    EXPECT_EQ(links[2].argument, 4u);

    // The fourth position component is rewritten to the merged link index. The third member's 0
    // becomes 1 and the fourth's becomes 2, while the second keeps 0 because it shares link 0.
    EXPECT_EQ(data(merged->getVertices(), POSITION0),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,             // first
                                  2, 0, 0, 0, 3, 0, 0, 0, 2, 1, 0, 0, 3, 1, 0, 0, // second, link 0
                                  5, 5, 5, 1, 6, 5, 5, 1, 5, 6, 5, 1,             // third, link 1
                                  7, 0, 0, 2, 8, 0, 0, 2, 7, 1, 0, 2}));          // fourth, link 2
    // TEXCOORD0 values are appended unchanged, in member order.
    EXPECT_EQ(data(merged->getVertices(), TEXCOORD0),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, .5f, .5f, .25f, .5f, .5f, .25f, 0, 0, 1, 0,
                                  0, 1}));
    // Each member's indices are offset by the vertex count before it: the second by 3, giving
    // 3,4,5,5,4,6; the third by 7, giving 9,8,7; the fourth by 10.
    EXPECT_EQ(list(merged->getIndices()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 5, 4, 6, 9, 8, 7, 10, 11, 12}));
    EXPECT_EQ(merged->getIndices().primitiveType, uint32_t(PRIMITIVE_TRIANGLES));
    // 1 + 2 + 1 + 1 triangles.
    EXPECT_EQ(merged->getNumPrimitives(), 5u);

    // The members are left as they were.
    EXPECT_EQ(data(group[2]->getVertices(), POSITION0), (std::vector<float>{5, 5, 5, 0, 6, 5, 5, 0, 5, 6, 5, 0}));
    EXPECT_EQ(list(group[2]->getIndices()), (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_STREQ(group[0]->getName(), "member");
}

// A shared nonzero purpose is kept, the version becomes 1, and transparent pivots stay empty.
TEST(RenderNodeMergeTest, MergedNodeKeepsThePurposeOfItsGroup)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    const std::vector<RenderNodePtr> group = {meshNode<RenderNode>("model::RenderNode", material, tree.a, 0),
                                              meshNode<RenderNode>("model::RenderNode", material, tree.a, 3)};
    for (const RenderNodePtr& n : group)
        n->setPurpose(PURPOSE_WATER_MASK);
    RenderNodePtr merged = mergeRenderNodes(group);
    EXPECT_EQ(merged->getPurpose(), PURPOSE_WATER_MASK);
    EXPECT_EQ(merged->getVersion(), 1u);
    EXPECT_TRUE(merged->getTransparentPivots().empty());
}

// A group of one returns that same node rather than a copy; an empty group throws
// std::out_of_range.
TEST(RenderNodeMergeTest, GroupsOfOneAndNone)
{
    Tree tree;
    RenderNodePtr single = meshNode<RenderNode>("model::RenderNode", meshMaterial(), tree.a, 0);
    EXPECT_EQ(mergeRenderNodes(std::vector<RenderNodePtr>{single}), single);
    EXPECT_EQ(thrownMessage<std::out_of_range>([] { mergeRenderNodes({}); }), "invalid vector subscript");

    NumberNodePtr number = meshNode<NumberNode>("model::NumberNode", meshMaterial(), tree.a, 0);
    EXPECT_EQ(mergeRenderNodesByColor1(std::vector<NumberNodePtr>{number}), number);
    EXPECT_EQ(thrownMessage<std::out_of_range>([] { mergeRenderNodesByColor1({}); }), "invalid vector subscript");
}

// Each case alters only the second member, for plain and number nodes alike, and both merges must
// throw the given message.
TEST(RenderNodeMergeTest, MergeThatCannotJoinTheVertexDataThrows)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    const struct {
        const char* name;
        std::function<void(RenderNode& second)> change;
        const char* message;
    } cases[] = {
        {"an extra attribute",
         [](RenderNode& n) { n.getVertices().addAttribute(NORMAL0, 3).data = {0, 1, 0, 0, 1, 0, 0, 1, 0}; },
         "Vertex data of merged render nodes doesn't match."},
        {"another component count",
         [](RenderNode& n) {
             VertexAttribute& color = n.getVertices().getAttribute(COLOR1);
             color.components = 3;
             color.data.assign(9, 0.0f);
         },
         "Vertex data of merged render nodes doesn't match."},
        {"attributes of different vertex counts",
         [](RenderNode& n) { n.getVertices().getAttribute(COLOR1).data.push_back(0); }, "Vertex data is invalid."},
        {"vertices that no longer match the material",
         [](RenderNode& n) { n.getMaterial()->getVertexFormat()[COLOR1] = 2; },
         "Vertex data of merged render nodes doesn't match the material."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh material, since the last case changes its format and would spoil
        // later cases. Both groups share it, so that change reaches both.
        PropertiesSetPtr m = meshMaterial();
        const std::vector<RenderNodePtr> group = {meshNode<RenderNode>("model::RenderNode", m, tree.a, 0),
                                                  meshNode<RenderNode>("model::RenderNode", m, tree.b, 1)};
        const std::vector<NumberNodePtr> numbers = {meshNode<NumberNode>("model::NumberNode", m, tree.a, 0),
                                                    meshNode<NumberNode>("model::NumberNode", m, tree.b, 1)};
        c.change(*group[1]);
        c.change(*numbers[1]);
        // The live object count must be the same after both throws, so a failed merge leaves no
        // new object alive.
        const size_t before = registry().getNumAlivedObjects();
        try {
            mergeRenderNodes(group);
            ADD_FAILURE() << "nothing thrown";
        } catch (const zu::ExtException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        try {
            mergeRenderNodesByColor1(numbers);
            ADD_FAILURE() << "nothing thrown";
        } catch (const zu::ExtException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(registry().getNumAlivedObjects(), before);
        // The first member keeps its three vertices and its indices, so a failed merge does not
        // alter members.
        EXPECT_EQ(group[0]->getVertices().getVertexCount(), 3u);
        EXPECT_EQ(list(group[0]->getIndices()), (std::vector<uint32_t>{0, 1, 2}));
    }
}

// Number nodes carry number lists. Merging joins the lists per control node and raises each
// member's COLOR1 values by the number of entries placed before it on the same node.
TEST(RenderNodeMergeTest, MergeNumberNodesThroughColor1)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    auto node = [&](const NodePtr& control, float x, NumberLists lists, std::vector<float> color) {
        NumberNodePtr n = meshNode<NumberNode>("model::NumberNode", material, control, x);
        n->setNumberLists(lists);
        n->getVertices().getAttribute(COLOR1).data.assign(color.begin(), color.end());
        return n;
    };
    // The fields are, in order, firstArgument, firstValue, secondArgument and secondValue, as the
    // tuple lambda below reads them.
    const NumberEntry e1{1, 0.5f, NO_ARGUMENT, 0.0f};
    const NumberEntry e2{2, 1.5f, 3, 2.5f};
    const NumberEntry e3{NO_ARGUMENT, 0.0f, 4, 1.0f};
    const NumberEntry e4{5, 5.0f, 6, 6.0f};
    // Three members are on tree.a and one is on tree.b, at x = 0, 10, 20 and 30.
    const std::vector<NumberNodePtr> group = {
        node(tree.a, 0, {{e1}}, {0, 0, 0}),
        node(tree.b, 10, {{e2}}, {0, 0, 0}),
        node(tree.a, 20, {{e3, e4}}, {0, 1, 1}),
        node(tree.a, 30, {{e2}, {e1}}, {1, 0, 1}), // two lists count as one
    };
    for (const NumberNodePtr& n : group)
        n->setPurpose(1);
    auto* root = reinterpret_cast<RootNode*>(uintptr_t(0x2000));
    group[0]->setRoot(root);

    NumberNodePtr merged = mergeRenderNodesByColor1(group);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->getType(), NUMBER_NODE_ID);
    EXPECT_EQ(merged->getMaterial(), material.get());
    EXPECT_EQ(merged->getRoot(), root);
    EXPECT_EQ(merged->getPurpose(), 1u);
    EXPECT_EQ(merged->getVersion(), 1u);
    EXPECT_TRUE(merged->getProperties().empty());

    // There is one parent per distinct control node, in order of first use.
    ASSERT_EQ(merged->getNumParents(), 2u);
    EXPECT_EQ(merged->getParent(0), tree.a);
    EXPECT_EQ(merged->getParent(1), tree.b);
    const NumberLists& lists = merged->getNumberLists();
    ASSERT_EQ(lists.size(), 2u);
    const auto entries = [](const NumberList& l) {
        std::vector<std::tuple<uint32_t, float, uint32_t, float>> out;
        for (const NumberEntry& e : l)
            out.emplace_back(e.firstArgument, e.firstValue, e.secondArgument, e.secondValue);
        return out;
    };
    const auto tuple = [](const NumberEntry& e) {
        return std::make_tuple(e.firstArgument, e.firstValue, e.secondArgument, e.secondValue);
    };
    // List 0 holds the entries of the tree.a members in group order, with the fourth member's two
    // lists joined as e2, e1. List 1 holds the entries of the tree.b member.
    EXPECT_EQ(entries(lists[0]), (std::vector{tuple(e1), tuple(e3), tuple(e4), tuple(e2), tuple(e1)}));
    EXPECT_EQ(entries(lists[1]), (std::vector{tuple(e2)}));

    // COLOR1 of the third node is raised by 1 (the first node's entry), of the
    // fourth by 3; the second node's vertices move to link 1.
    EXPECT_EQ(data(merged->getVertices(), COLOR1), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 2, 4, 3, 4}));
    // Only the second member's vertices get a fourth component of 1, for link 1.
    EXPECT_EQ(data(merged->getVertices(), POSITION0),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 0, 1, 11, 0, 0, 1, 10, 1, 0, 1,
                                  20, 0, 0, 0, 21, 0, 0, 0, 20, 1, 0, 0, 30, 0, 0, 0, 31, 0, 0, 0, 30, 1, 0, 0}));
    // Each member's 0, 1, 2 is raised by 3 for every earlier member.
    EXPECT_EQ(list(merged->getIndices()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // Two number nodes with one entry each on the same link.
    const std::vector<NumberNodePtr> pair = {node(tree.a, 0, {{e1}}, {0, 0, 0}), node(tree.a, 1, {{e2}}, {0, 0, 0})};
    NumberNodePtr two = mergeRenderNodesByColor1(pair);
    ASSERT_EQ(two->getNumParents(), 1u);
    ASSERT_EQ(two->getNumberLists().size(), 1u);
    EXPECT_EQ(entries(two->getNumberLists()[0]), (std::vector{tuple(e1), tuple(e2)}));
    // The second member's COLOR1 is raised by the one entry of the first member.
    EXPECT_EQ(data(two->getVertices(), COLOR1), (std::vector<float>{0, 0, 0, 1, 1, 1}));
    // The version is 0 because the purpose is 0 here, against 1 for the group above, whose purpose
    // is 1.
    EXPECT_EQ(two->getVersion(), 0u);
    // The member itself keeps its COLOR1 values.
    EXPECT_EQ(data(pair[1]->getVertices(), COLOR1), (std::vector<float>{0, 0, 0}));
}

// A group of line lists, first accepted by the COLOR1 check, merges into a line list.
TEST(RenderNodeMergeTest, MergeKeepsThePrimitiveTypeOfItsGroup)
{
    Tree tree;
    PropertiesSetPtr material = meshMaterial();
    std::vector<NumberNodePtr> group = {meshNode<NumberNode>("model::NumberNode", material, tree.a, 0),
                                        meshNode<NumberNode>("model::NumberNode", material, tree.a, 1)};
    for (const NumberNodePtr& n : group)
        n->getIndices().primitiveType = PRIMITIVE_LINES;
    MergeCounters counters{};
    ASSERT_TRUE(canMergeRenderNodesByColor1(*group[0], *group[1], counters));
    EXPECT_EQ(mergeRenderNodesByColor1(group)->getIndices().primitiveType, uint32_t(PRIMITIVE_LINES));
}
