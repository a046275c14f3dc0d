// The node-merging pass: sharing of equal materials, grouping of the render
// nodes of each class, the merged geometry, the order of the render-node
// list after the removals, the removal of empty nodes, and a whole file.
//
// The file MergedNodes.vkm of Kestrine/tests/data was written by the
// reference encoder (Kestrine/sources/python_bindings/tests/vkm10.py, through
// MergeReferenceFiles.py) from the merged model worked out by hand.
#include "ModelTestSupport.h"

#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLights3Node.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "utils/EmptyNodes.h"
#include "utils/MergeNodes.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace modeltest;

// The model of the tests and its transform tree:
//   root +- t (translation), u
//        +- lod (LodNode)            +- l1, l2
//        +- vis (ArgVisibilityNode)  +- v1
//        +- board (BillboardNode)    +- b1
// and `stray`, the top of a tree of its own.
struct Scene {
    // Members are initialised in declaration order, so each parent already exists when its child
    // is added. Moving a child above its parent would read the parent before it is set.
    RootNodePtr root = newModel();
    NodePtr top = root->getRootTransform();
    NodePtr t = addChild<TransformNode>(top, "model::TransformNode", "t");
    NodePtr u = addChild<Node>(top, "model::Node", "u");
    NodePtr lod = addChild<LodNode>(top, "model::LodNode", "lod");
    NodePtr l1 = addChild<Node>(lod, "model::Node", "l1");
    NodePtr l2 = addChild<Node>(lod, "model::Node", "l2");
    NodePtr vis = addChild<ArgVisibilityNode>(top, "model::ArgVisibilityNode", "vis");
    NodePtr v1 = addChild<Node>(vis, "model::Node", "v1");
    NodePtr board = addChild<BillboardNode>(top, "model::BillboardNode", "board");
    NodePtr b1 = addChild<Node>(board, "model::Node", "b1");
    // Made without a parent, so it tops a tree of its own, apart from the root's transform tree.
    NodePtr stray = make<Node>("model::Node", "stray");

    // The render-node list in its current order, which most tests inspect after merging.
    const RootNode::RenderNodes& list() const { return root->getRenderNodes(); }
};

// POSITION0 (4 components, link 0) of the triangle (x, 0) (x + 1, 0) (x, 1)
// at depth z.
std::vector<float> trianglePositions(float x, float z = 0.0f, float link = 0.0f)
{
    // Four floats per vertex: x, y, z and the link number the merge writes for each vertex. For
    // example, trianglePositions(2, 0, 1) gives 2,0,0,1 then 3,0,0,1 then 2,1,0,1.
    return {x, 0, z, link, x + 1, 0, z, link, x, 1, z, link};
}

// Takes a by value and appends b, so calls can be chained on temporaries.
template <class T>
std::vector<T> concat(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One triangle at x with a (0, 0, 1) normal per vertex, the layout that stone() declares.
Vertices triangle(float x)
{
    return makeVertices({{POSITION0, 4, trianglePositions(x)}, {NORMAL0, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}}});
}

// The vertex format lists the attributes of triangle(): POSITION0 with four components and NORMAL0
// with three. The name takes part in material comparison, so stones with different names stay
// distinct.
PropertiesSetPtr stone(const char* name = "stone")
{
    PropertiesSetPtr material = newMaterial(name);
    material->getVertexFormat()[POSITION0] = 4;
    material->getVertexFormat()[NORMAL0] = 3;
    return material;
}

// Appends a one-triangle node whose link 0 points at control. The name is empty unless one is
// given.
RenderNodePtr addMesh(RootNode& root, const PropertiesSetPtr& material, const NodePtr& control, float x,
                      const char* name = "")
{
    RenderNodePtr node = createRenderNode(registry());
    node->setName(name);
    node->setMaterial(PropertiesSetPtr(material));
    node->setGeometry(triangle(x), makeIndices({0, 1, 2}));
    node->setParent(0, control);
    root.addRenderNode(node);
    return node;
}

// Number nodes need a one-component COLOR1 in their material; POSITION0 again has four components.
PropertiesSetPtr digits()
{
    PropertiesSetPtr material = newMaterial("digits");
    material->getVertexFormat()[POSITION0] = 4;
    material->getVertexFormat()[COLOR1] = 1;
    return material;
}

// z puts each node's triangle at its own depth, so merged positions can be traced back to their
// source. COLOR1 starts at zero, and the node gets a single number list holding entry.
NumberNodePtr addNumber(RootNode& root, const PropertiesSetPtr& material, const NodePtr& control, float z,
                        NumberEntry entry, const char* name = "")
{
    NumberNodePtr node = createNumberNode(registry());
    node->setName(name);
    node->setMaterial(PropertiesSetPtr(material));
    node->setGeometry(makeVertices({{POSITION0, 4, trianglePositions(0, z)}, {COLOR1, 1, {0, 0, 0}}}),
                      makeIndices({0, 1, 2}));
    node->setParent(0, control);
    node->setNumberLists({{entry}});
    root.addRenderNode(node);
    return node;
}

// The light sits at (x, 2x, 3x), so each source can be recognised in a merged list by its x.
FakeOmniLight omniLight(double x, float size)
{
    return {osg::Vec3d(x, 2 * x, 3 * x), osg::Vec2f(0, 0), osg::Vec2f(1, 1), size, 0};
}

FakeOmniLightsNodePtr addOmni(RootNode& root, const PropertiesSetPtr& material, const NodePtr& control,
                              const FakeOmniLights& lights, const char* name = "")
{
    FakeOmniLightsNodePtr node = createFakeOmniLightsNode(registry());
    node->setName(name);
    node->setMaterial(PropertiesSetPtr(material));
    node->setLights(lights);
    node->setParent(0, control);
    root.addRenderNode(node);
    return node;
}

// Sets link 0 directly from a control node and a vector, because spot lights compare their link
// vectors when grouped. Each node carries one light of size 1 at (x, 0, 0).
FakeSpotLightsNodePtr addSpot(RootNode& root, const PropertiesSetPtr& material, const NodePtr& control, double x,
                              osg::Vec3f vector = osg::Vec3f(0, 0, 0))
{
    FakeSpotLightsNodePtr node = createFakeSpotLightsNode(registry());
    FakeSpotLight light;
    light.position = osg::Vec3d(x, 0, 0);
    light.size = 1.0f;
    node->setMaterial(PropertiesSetPtr(material));
    node->setLights({light});
    node->getLinks()[0] = {control, vector};
    root.addRenderNode(node);
    return node;
}

// Copies an attribute's data into a std::vector so that EXPECT_EQ can compare it with a literal
// list.
std::vector<float> floats(const BaseMeshRenderNode& node, VertexSemantic id)
{
    const zu::vector<float>& d = node.getVertices().getAttribute(id).data;
    return std::vector<float>(d.begin(), d.end());
}

std::vector<uint32_t> indexList(const BaseMeshRenderNode& node)
{
    return std::vector<uint32_t>(node.getIndices().indices.begin(), node.getIndices().indices.end());
}

// Raw pointers, so list comparisons test which objects remain and in what order, not whether they
// are equal.
std::vector<const BaseRenderNode*> identities(const RootNode::RenderNodes& list)
{
    std::vector<const BaseRenderNode*> out;
    for (const auto& node : list)
        out.push_back(node.get());
    return out;
}

// Casts a list entry to the class a test expects; a wrong class shows up as a failed EXPECT_TRUE.
template <class T>
T& as(const ObjectPtr<BaseRenderNode>& node)
{
    T* typed = dynamic_cast<T*>(node.get());
    EXPECT_TRUE(typed);
    return *typed;
}

// The control node of each link, in link order. A repeated node means two links to it with
// different arguments.
std::vector<const Node*> controls(const RenderNode& node)
{
    std::vector<const Node*> out;
    for (const RenderNodeParent& link : node.getLinks())
        out.push_back(link.node.get());
    return out;
}

// --- render nodes -------------------------------------------------------------------

TEST(MergeNodes, EqualMaterialsUnderOneControlNodeGiveOneNode)
{
    // r2 gets an equal material object of its own. The merged node is a new, unnamed node on t.
    // Its vertices are r1's then r2's, with the second triangle's indices raised by three. It
    // takes r1's material, and the root ends with one properties set.
    Scene s;
    PropertiesSetPtr material = stone();
    addMesh(*s.root, material, s.t, 0, "r1");
    addMesh(*s.root, stone(), s.t, 2, "r2"); // an equal material of its own
    mergeNodes(*s.root);

    ASSERT_EQ(s.list().size(), 1u);
    const RenderNode& merged = as<RenderNode>(s.list()[0]);
    EXPECT_EQ(merged.getType(), RENDER_NODE_ID);
    EXPECT_STREQ(merged.getName(), "");
    EXPECT_EQ(merged.getRoot(), s.root.get());
    ASSERT_EQ(merged.getLinks().size(), 1u);
    EXPECT_EQ(merged.getLinks()[0].node, s.t);
    EXPECT_EQ(merged.getLinks()[0].argument, NO_ARGUMENT);
    EXPECT_EQ(merged.getVertices().getVertexCount(), 6u);
    EXPECT_EQ(floats(merged, POSITION0), concat(trianglePositions(0), trianglePositions(2)));
    EXPECT_EQ(floats(merged, NORMAL0), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(indexList(merged), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(merged.getIndices().primitiveType, PRIMITIVE_TRIANGLES);
    EXPECT_EQ(merged.getMaterial(), material.get());
    EXPECT_EQ(s.root->getPropertiesSets().size(), 1u);
}

// Links are kept per control node and argument. The nodes on t, u and t use links 0, 1 and 0,
// while the fourth node on t, with damage argument 5, needs link 2.
TEST(MergeNodes, OneLinkPerControlNodeAndArgument)
{
    Scene s;
    PropertiesSetPtr material = stone();
    addMesh(*s.root, material, s.t, 0);
    addMesh(*s.root, material, s.u, 2);
    addMesh(*s.root, material, s.t, 4);
    addMesh(*s.root, material, s.t, 6)->setDamageArgument(0, 5);
    mergeNodes(*s.root);

    ASSERT_EQ(s.list().size(), 1u);
    const RenderNode& merged = as<RenderNode>(s.list()[0]);
    EXPECT_EQ(controls(merged), (std::vector<const Node*>{s.t.get(), s.u.get(), s.t.get()}));
    EXPECT_EQ(merged.getLinks()[0].argument, NO_ARGUMENT);
    EXPECT_EQ(merged.getLinks()[1].argument, NO_ARGUMENT);
    EXPECT_EQ(merged.getLinks()[2].argument, 5u);
    // The fourth position float names the vertex's link.
    std::vector<float> expected = trianglePositions(0, 0, 0);
    expected = concat(expected, trianglePositions(2, 0, 1));
    expected = concat(expected, trianglePositions(4, 0, 0));
    expected = concat(expected, trianglePositions(6, 0, 2));
    EXPECT_EQ(floats(merged, POSITION0), expected);
    EXPECT_EQ(indexList(merged), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

using Change = std::function<void(Scene& s, RenderNode& a, RenderNode& b)>;

// One named change to a pair of nodes, and whether the pair must still merge after it.
struct PairCase {
    const char* name;
    Change change;
    bool merged;
};

// Lets Google Test print a case by its name in failure messages.
void PrintTo(const PairCase& c, std::ostream* out)
{
    *out << c.name;
}

// Two nodes a (on t) and b (on u) of one material, changed by the case, then
// merged: either one node of both or the two nodes as they were, in order.
void expectPair(const PairCase& c, bool numberNodes)
{
    Scene s;
    RenderNodePtr a;
    RenderNodePtr b;
    // Number nodes share digits() and mesh nodes share stone(). Either way, a hangs on t and b on
    // u, each with one triangle.
    if (numberNodes) {
        PropertiesSetPtr material = digits();
        a = addNumber(*s.root, material, s.t, 0, {1, 1.0f, NO_ARGUMENT, 0.0f});
        b = addNumber(*s.root, material, s.u, 1, {2, 2.0f, NO_ARGUMENT, 0.0f});
    } else {
        PropertiesSetPtr material = stone();
        a = addMesh(*s.root, material, s.t, 0);
        b = addMesh(*s.root, material, s.u, 2);
    }
    c.change(s, *a, *b);
    // Counted before merging, because a change may replace the index lists, as the Lines case does
    // with two indices each.
    const size_t numIndices = a->getIndices().indices.size() + b->getIndices().indices.size();
    mergeNodes(*s.root);

    if (c.merged) {
        ASSERT_EQ(s.list().size(), 1u);
        const RenderNode& merged = as<RenderNode>(s.list()[0]);
        // The merged node is a new object, not a with b's data added to it.
        EXPECT_NE(&merged, a.get());
        EXPECT_EQ(merged.getVertices().getVertexCount(), 6u);
        EXPECT_EQ(merged.getIndices().indices.size(), numIndices);
    } else {
        // Unmerged nodes come back as the same objects in their first order, each still with its
        // three vertices.
        EXPECT_EQ(identities(s.list()), (std::vector<const BaseRenderNode*>{a.get(), b.get()}));
        EXPECT_EQ(a->getVertices().getVertexCount(), 3u);
        EXPECT_EQ(b->getVertices().getVertexCount(), 3u);
    }
}

// Replaces the control node of link 0.
void putUnder(RenderNode& node, const NodePtr& control)
{
    node.setParent(0, control);
}

// A copy of node's material that differs only in its name, which is enough to make the two sets
// unequal.
PropertiesSetPtr otherMaterial(const RenderNode& node)
{
    PropertiesSetPtr copy(new PropertiesSet(*node.getMaterial()));
    copy->setName("other");
    return copy;
}

// Cases that the render and the number node tests answer alike.
std::vector<PairCase> commonPairCases()
{
    // A different damage argument only changes the link, so such a pair still merges. A second
    // link, a missing control node, a property list that differs in length or value, another
    // primitive type or purpose, or transparent pivots on either node keep the pair apart.
    return {
        {"SameMaterial", [](Scene&, RenderNode&, RenderNode&) {}, true},
        {"EqualMaterials", [](Scene&, RenderNode&,
                              RenderNode& b) { b.setMaterial(PropertiesSetPtr(new PropertiesSet(*b.getMaterial()))); },
         true},
        {"UnequalMaterials", [](Scene&, RenderNode&, RenderNode& b) { b.setMaterial(otherMaterial(b)); }, false},
        {"DifferentDamageArguments", [](Scene&, RenderNode&, RenderNode& b) { b.setDamageArgument(0, 4); }, true},
        {"TwoLinks", [](Scene&, RenderNode&, RenderNode& b) { b.getLinks().resize(2); }, false},
        {"NoControlNode", [](Scene&, RenderNode& a, RenderNode&) { a.setParent(0, nullptr); }, false},
        {"EqualProperties",
         [](Scene&, RenderNode& a, RenderNode& b) {
             setProperty(a.getProperties(), createFloatProperty(registry(), "p", 1));
             setProperty(b.getProperties(), createFloatProperty(registry(), "p", 1));
         },
         true},
        {"DifferentPropertyLists",
         [](Scene&, RenderNode&, RenderNode& b) {
             setProperty(b.getProperties(), createFloatProperty(registry(), "p", 1));
         },
         false},
        {"DifferentPropertyValues",
         [](Scene&, RenderNode& a, RenderNode& b) {
             setProperty(a.getProperties(), createFloatProperty(registry(), "p", 1));
             setProperty(b.getProperties(), createFloatProperty(registry(), "p", 2));
         },
         false},
        {"LodNodeAsCommonAncestor",
         [](Scene& s, RenderNode& a, RenderNode& b) {
             // Nodes below two different levels of one LodNode stay apart.
             putUnder(a, s.l1);
             putUnder(b, s.l2);
         },
         false},
        {"LodNodeItselfAsControlNode",
         [](Scene& s, RenderNode& a, RenderNode& b) {
             // A node on the LodNode itself and one on its level stay apart as well.
             putUnder(a, s.lod);
             putUnder(b, s.l1);
         },
         false},
        {"OneLodLevel",
         [](Scene& s, RenderNode& a, RenderNode& b) {
             // Both nodes on one level merge. A node on a level also merges with one outside the
             // LodNode, on u.
             putUnder(a, s.l1);
             putUnder(b, s.l1);
         },
         true},
        {"LodLevelAndOutside", [](Scene& s, RenderNode& a, RenderNode&) { putUnder(a, s.l1); }, true},
        {"VisibilityNodeInBetween", [](Scene& s, RenderNode& a, RenderNode&) { putUnder(a, s.v1); }, false},
        {"VisibilityNodeAsControlNode", [](Scene& s, RenderNode&, RenderNode& b) { putUnder(b, s.vis); }, false},
        {"BothBelowOneVisibilityNode",
         [](Scene& s, RenderNode& a, RenderNode& b) {
             // Both below the one ArgVisibilityNode merge, even though one hangs on the node
             // itself and the other on its child. With only one of them below it, they stay apart.
             putUnder(a, s.v1);
             putUnder(b, s.vis);
         },
         true},
        {"SeparateTrees", [](Scene& s, RenderNode& a, RenderNode&) { putUnder(a, s.stray); }, true},
        {"SeparateTreesOneUnderVisibility",
         [](Scene& s, RenderNode& a, RenderNode& b) {
             // A node in the separate tree merges with one on u, but not with one under the
             // visibility node.
             putUnder(a, s.stray);
             putUnder(b, s.v1);
         },
         false},
        {"DifferentPrimitiveTypes",
         [](Scene&, RenderNode&, RenderNode& b) {
             // Two line indices against b's triangle: the primitive types differ.
             b.getIndices().primitiveType = PRIMITIVE_LINES;
             b.getIndices().indices = {0, 1};
         },
         false},
        {"DifferentPurposes", [](Scene&, RenderNode&, RenderNode& b) { b.setPurpose(PURPOSE_WATER_MASK); }, false},
        {"SamePurpose",
         [](Scene&, RenderNode& a, RenderNode& b) {
             // An equal purpose, even a non-default one, lets the pair merge.
             a.setPurpose(PURPOSE_WATER_MASK);
             b.setPurpose(PURPOSE_WATER_MASK);
         },
         true},
        {"TransparentPivotsOnTheFirst",
         [](Scene&, RenderNode& a, RenderNode&) { a.getTransparentPivots().push_back(osg::Vec3f(0, 0, 0)); },
         false},
        {"TransparentPivotsOnTheSecond",
         [](Scene&, RenderNode&, RenderNode& b) { b.getTransparentPivots().push_back(osg::Vec3f(0, 0, 0)); },
         false},
    };
}

class RenderNodePairs : public testing::TestWithParam<PairCase> {};

TEST_P(RenderNodePairs, MergeOrStayApart)
{
    expectPair(GetParam(), false);
}

// Render nodes are also kept apart by a billboard above either node, by blending 1 and by
// primitive type 6. Blending 2 and two line lists still merge.
std::vector<PairCase> renderPairCases()
{
    std::vector<PairCase> cases = commonPairCases();
    cases.insert(cases.end(), {
        {"BillboardAboveTheFirst", [](Scene& s, RenderNode& a, RenderNode&) { putUnder(a, s.b1); }, false},
        {"BillboardAboveTheSecond", [](Scene& s, RenderNode&, RenderNode& b) { putUnder(b, s.board); }, false},
        {"Blending1", [](Scene&, RenderNode& a, RenderNode&) { a.getMaterial()->setBlending(1); }, false},
        {"Blending2", [](Scene&, RenderNode& a, RenderNode&) { a.getMaterial()->setBlending(2); }, true},
        {"Lines",
         [](Scene&, RenderNode& a, RenderNode& b) {
             a.getIndices() = makeIndices({0, 1}, PRIMITIVE_LINES);
             b.getIndices() = makeIndices({1, 2}, PRIMITIVE_LINES);
         },
         true},
        {"Strips",
         [](Scene&, RenderNode& a, RenderNode& b) {
             a.getIndices().primitiveType = 6;
             b.getIndices().primitiveType = 6;
         },
         false},
    });
    return cases;
}

// The case names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RenderNodePairs, testing::ValuesIn(renderPairCases()),
                         [](const testing::TestParamInfo<PairCase>& info) { return info.param.name; });

class NumberNodePairs : public testing::TestWithParam<PairCase> {};

TEST_P(NumberNodePairs, MergeOrStayApart)
{
    expectPair(GetParam(), true);
}

// Number nodes do not look at blending, billboards or the kind of primitives,
// but need a one-component COLOR1 in their material.
std::vector<PairCase> numberPairCases()
{
    // Billboards, blending 1 and type 6, which split render nodes, merge here. Only a
    // two-component COLOR1 in a's material keeps the pair apart.
    std::vector<PairCase> cases = commonPairCases();
    cases.insert(cases.end(), {
        {"BillboardAbove", [](Scene& s, RenderNode& a, RenderNode&) { putUnder(a, s.b1); }, true},
        {"Blending1", [](Scene&, RenderNode& a, RenderNode&) { a.getMaterial()->setBlending(1); }, true},
        {"Strips",
         [](Scene&, RenderNode& a, RenderNode& b) {
             a.getIndices().primitiveType = 6;
             b.getIndices().primitiveType = 6;
         },
         true},
        {"Color1OfTwoComponents",
         [](Scene&, RenderNode& a, RenderNode&) { a.getMaterial()->getVertexFormat()[COLOR1] = 2; }, false},
    });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberNodePairs, testing::ValuesIn(numberPairCases()),
                         [](const testing::TestParamInfo<PairCase>& info) { return info.param.name; });

TEST(MergeNodes, CandidatesAreTestedAgainstTheFirstMemberOnly)
{
    // x (under one LOD level) accepts y (outside the LOD node) but not z
    // (under the other level), which y would accept.
    Scene s;
    PropertiesSetPtr material = stone();
    RenderNodePtr x = addMesh(*s.root, material, s.l1, 0);
    addMesh(*s.root, material, s.t, 2);
    RenderNodePtr z = addMesh(*s.root, material, s.l2, 4);
    mergeNodes(*s.root);

    // Groups {x, y} and {z}. From [x y z]: x -> [z y], y -> [z], z -> []. Then the merged node and
    // z are appended.
    ASSERT_EQ(s.list().size(), 2u);
    EXPECT_EQ(controls(as<RenderNode>(s.list()[0])), (std::vector<const Node*>{s.l1.get(), s.t.get()}));
    EXPECT_EQ(s.list()[1], z);
}

TEST(MergeNodes, CandidateJoinsTheFirstGroupThatAcceptsIt)
{
    // p and q stay apart (two LOD levels); r, outside the LOD node, would be
    // accepted by both and joins the group made first.
    Scene s;
    PropertiesSetPtr material = stone();
    addMesh(*s.root, material, s.l1, 0);
    RenderNodePtr q = addMesh(*s.root, material, s.l2, 2);
    addMesh(*s.root, material, s.t, 4);
    mergeNodes(*s.root);

    // Groups {p, r} and {q}. The removals empty [p q r], then the merged node is appended before
    // q, with r's vertices on link 1.
    ASSERT_EQ(s.list().size(), 2u);
    const RenderNode& merged = as<RenderNode>(s.list()[0]);
    EXPECT_EQ(controls(merged), (std::vector<const Node*>{s.l1.get(), s.t.get()}));
    EXPECT_EQ(floats(merged, POSITION0), concat(trianglePositions(0), trianglePositions(4, 0, 1)));
    EXPECT_EQ(s.list()[1], q);
}

TEST(MergeNodes, ListOrderFollowsTheRemovals)
{
    // The members leave the list in group order, the last entry taking each
    // freed place; then the merged nodes are appended in group order.
    Scene s;
    PropertiesSetPtr a = stone("a");
    PropertiesSetPtr b = stone("b");
    PropertiesSetPtr fake = newMaterial("fake");
    RenderNodePtr a1 = addMesh(*s.root, a, s.t, 0);
    FakeOmniLightsNodePtr f = addOmni(*s.root, fake, s.t, {omniLight(1, 1)});
    RenderNodePtr b1 = addMesh(*s.root, b, s.l1, 2);
    RenderNodePtr a2 = addMesh(*s.root, a, s.u, 4);
    auto x = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode", "x");
    x->setMaterial(PropertiesSetPtr(fake));
    x->setLights({omniLight(1, 1)});
    s.root->addRenderNode(x);
    NumberNodePtr n = addNumber(*s.root, digits(), s.t, 0, {});
    RenderNodePtr b2 = addMesh(*s.root, b, s.l2, 6);
    auto s3 = make<FakeSpotLights3Node>("model::FakeSpotLights3Node", "s3");
    s3->setMaterial(PropertiesSetPtr(fake));
    s3->getVertices() = makeVertices({{POSITION0, 3, {1, 2, 3}}});
    s.root->addRenderNode(s3);
    mergeNodes(*s.root);

    // Groups {a1, a2}, {b1}, {b2}, {f}, {n}; x and s3 are no candidates.
    // From [a1 f b1 a2 x n b2 s3]: a1 -> [s3 f b1 a2 x n b2],
    // a2 -> [s3 f b1 b2 x n], b1 -> [s3 f n b2 x], b2 -> [s3 f n x],
    // f -> [s3 x n], n -> [s3 x].
    ASSERT_EQ(s.list().size(), 7u);
    EXPECT_EQ(s.list()[0], s3);
    EXPECT_EQ(s.list()[1], x);
    EXPECT_EQ(controls(as<RenderNode>(s.list()[2])), (std::vector<const Node*>{s.t.get(), s.u.get()}));
    EXPECT_EQ(s.list()[3], b1);
    EXPECT_EQ(s.list()[4], b2);
    EXPECT_EQ(s.list()[5], f);
    EXPECT_EQ(s.list()[6], n);
    (void)a1;
    (void)a2;
}

TEST(MergeNodes, NodeListedTwice)
{
    // The second entry of x cannot join x's own group: it starts one. Both
    // entries leave the list with the first removal of x.
    Scene s;
    PropertiesSetPtr material = stone();
    RenderNodePtr x = addMesh(*s.root, material, s.t, 0);
    s.root->addRenderNode(x);
    addMesh(*s.root, material, s.u, 2);
    mergeNodes(*s.root);

    // Groups {x, y} and {x}, the second entry's own. Removing x turns [x x y] into [y], removing y
    // leaves [], and the merged node and x are appended.
    ASSERT_EQ(s.list().size(), 2u);
    const RenderNode& merged = as<RenderNode>(s.list()[0]);
    EXPECT_EQ(controls(merged), (std::vector<const Node*>{s.t.get(), s.u.get()}));
    EXPECT_EQ(s.list()[1], x);
}

TEST(MergeNodes, SkinNodesAndOtherClassesAreNotCandidates)
{
    // A list without render, plain fake-light or number nodes is only cleaned.
    Scene s;
    PropertiesSetPtr fake = newMaterial("fake");
    auto animated = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode", "a1");
    animated->setMaterial(PropertiesSetPtr(fake));
    animated->setLights({omniLight(1, 1)});
    animated->setParent(0, s.t);
    auto animated2 = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode", "a2");
    animated2->setMaterial(PropertiesSetPtr(fake));
    animated2->setLights({omniLight(2, 1)});
    animated2->setParent(0, s.t);
    auto skin = make<SkinNode>("model::SkinNode", "skin");
    skin->setMaterial(stone());
    skin->setGeometry(triangle(0), makeIndices({0, 1, 2}));
    RenderNodePtr empty = createRenderNode(registry());
    empty->setMaterial(stone());

    s.root->addRenderNode(animated);
    s.root->addRenderNode(empty);
    s.root->addRenderNode(skin);
    s.root->addRenderNode(animated2);
    auto emptyShell = createShellNode(registry());
    auto segments = make<SegmentsNode>("model::SegmentsNode", "seg");
    segments->getSegments().push_back({osg::Vec3f(0, 0, 0), osg::Vec3f(1, 0, 0)});
    s.root->addShellNode(emptyShell);
    s.root->addShellNode(segments);
    s.root->addShellNode(createShellNode(registry()));
    mergeNodes(*s.root);

    // The empty render node is dropped, while the animated light nodes and the skin node keep
    // their order. Of the shell nodes, only the segments node, which holds a segment, survives.
    EXPECT_EQ(identities(s.list()), (std::vector<const BaseRenderNode*>{animated.get(), skin.get(), animated2.get()}));
    ASSERT_EQ(s.root->getShellNodes().size(), 1u);
    EXPECT_EQ(s.root->getShellNodes()[0], segments);
}

TEST(MergeNodes, NodeWithoutPrimitivesNeverJoins)
{
    Scene s;
    PropertiesSetPtr material = stone();
    RenderNodePtr a = addMesh(*s.root, material, s.t, 0);
    RenderNodePtr empty = addMesh(*s.root, material, s.t, 2);
    empty->getIndices().indices = {0, 1}; // no whole triangle
    RenderNodePtr b = addMesh(*s.root, material, s.u, 4);
    mergeNodes(*s.root);

    // The node with two indices is dropped as empty instead of joining. a and b merge, with b's
    // vertices on link 1.
    ASSERT_EQ(s.list().size(), 1u);
    const RenderNode& merged = as<RenderNode>(s.list()[0]);
    EXPECT_EQ(floats(merged, POSITION0), concat(trianglePositions(0), trianglePositions(4, 0, 1)));
}

// removeEmptyRenderNodes drops the node without indices and the light node without lights, and
// keeps the rest in order. removeEmptyShellNodes then keeps only the shell with geometry.
TEST(RemoveEmptyNodes, KeepTheOrderOfTheRest)
{
    Scene s;
    PropertiesSetPtr material = stone();
    RenderNodePtr a = addMesh(*s.root, material, s.t, 0);
    RenderNodePtr e1 = addMesh(*s.root, material, s.t, 1);
    e1->getIndices().indices.clear();
    RenderNodePtr b = addMesh(*s.root, material, s.t, 2);
    FakeOmniLightsNodePtr noLights = addOmni(*s.root, newMaterial(), s.t, {});
    FakeOmniLightsNodePtr lights = addOmni(*s.root, newMaterial(), s.t, {omniLight(1, 1)});
    removeEmptyRenderNodes(*s.root);
    EXPECT_EQ(identities(s.list()), (std::vector<const BaseRenderNode*>{a.get(), b.get(), lights.get()}));

    auto shell = createShellNode(registry());
    VertexFormat format;
    format[POSITION0] = 3;
    shell->setGeometry(format, makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}}}), makeIndices({0, 1, 2}));
    auto noSegments = make<SegmentsNode>("model::SegmentsNode", "none");
    s.root->addShellNode(noSegments);
    s.root->addShellNode(shell);
    s.root->addShellNode(createShellNode(registry()));
    removeEmptyShellNodes(*s.root);
    ASSERT_EQ(s.root->getShellNodes().size(), 1u);
    EXPECT_EQ(s.root->getShellNodes()[0], shell);
}

TEST(MergeNodes, FailedMergeLeavesTheListsAsAfterTheSharing)
{
    // The second node's vertices lack the normals: the merge refuses them.
    // The empty node and the equal material are already dealt with, nothing
    // else has changed.
    Scene s;
    PropertiesSetPtr material = stone();
    RenderNodePtr empty = createRenderNode(registry());
    empty->setMaterial(stone());
    s.root->addRenderNode(empty);
    RenderNodePtr a = addMesh(*s.root, material, s.t, 0);
    RenderNodePtr b = addMesh(*s.root, stone(), s.u, 2);
    b->getVertices().removeAttribute(NORMAL0);
    s.root->addShellNode(createShellNode(registry()));

    // thrownBy hands back the raised exception. The checks below find no merged node in the list
    // and the empty shell node still listed, so shell cleanup had not run when the merge threw.
    const zu::ExtException e = thrownBy([&] { mergeNodes(*s.root); });
    EXPECT_EQ(e.message, "Vertex data of merged render nodes doesn't match.");
    EXPECT_EQ(identities(s.list()), (std::vector<const BaseRenderNode*>{a.get(), b.get()}));
    EXPECT_EQ(b->getMaterial(), material.get());
    EXPECT_EQ(s.root->getShellNodes().size(), 1u);
}

TEST(MergeNodes, NodesWithoutMaterialThrow)
{
    Scene s;
    RenderNodePtr a = createRenderNode(registry());
    a->getIndices() = makeIndices({0, 1, 2});
    a->setParent(0, s.t);
    RenderNodePtr b = createRenderNode(registry());
    b->getIndices() = makeIndices({0, 1, 2});
    b->setParent(0, s.u);
    s.root->addRenderNode(a);
    s.root->addRenderNode(b);
    // The missing material is detected before the list is touched, so both nodes stay in place.
    EXPECT_EQ(thrownBy([&] { mergeNodes(*s.root); }).message, "Material of render node isn't set.");
    EXPECT_EQ(identities(s.list()), (std::vector<const BaseRenderNode*>{a.get(), b.get()}));
}

// --- fake lights and number nodes ------------------------------------------------------

TEST(MergeNodes, FakeOmniLightsMerged)
{
    // The links list each control node once, t then u. Each light's link index names its source's
    // control: 0, 1, 1, 0. The four lights keep source order, and the shared material stays.
    Scene s;
    PropertiesSetPtr fake = newMaterial("fake");
    addOmni(*s.root, fake, s.t, {omniLight(1, 2)});
    addOmni(*s.root, fake, s.u, {omniLight(2, 1), omniLight(3, 0.5f)});
    addOmni(*s.root, fake, s.t, {omniLight(4, 1)});
    mergeNodes(*s.root);

    ASSERT_EQ(s.list().size(), 1u);
    const FakeOmniLightsNode& merged = as<FakeOmniLightsNode>(s.list()[0]);
    EXPECT_EQ(merged.getType(), FAKE_OMNI_LIGHTS_NODE_ID);
    EXPECT_EQ(merged.getLinks(), (zu::vector<NodePtr>{s.t, s.u}));
    ASSERT_EQ(merged.getLights().size(), 4u);
    const double xs[] = {1, 2, 3, 4};
    const uint32_t links[] = {0, 1, 1, 0};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(merged.getLights()[k].position.x(), xs[k]);
        EXPECT_EQ(merged.getLights()[k].link, links[k]);
    }
    EXPECT_EQ(merged.getMaterial(), fake.get());
}

TEST(MergeNodes, FakeSpotLightsMergedWhenTheirLinksAgree)
{
    Scene s;
    PropertiesSetPtr fake = newMaterial("fake");
    FakeSpotLightsNodePtr a = addSpot(*s.root, fake, s.t, 1, osg::Vec3f(0, 0, 1));
    // A link vector 0.000005 off in z still counts as agreeing with a's vector.
    addSpot(*s.root, fake, s.u, 2, osg::Vec3f(0, 0, 1.000005f));
    FakeSpotLightsNodePtr c = addSpot(*s.root, fake, s.t, 3, osg::Vec3f(0, 1, 0));
    FakeSpotLightsNodePtr d = addSpot(*s.root, fake, s.t, 4, osg::Vec3f(0, 0, 1));
    d->setDirections({osg::Vec3f(1, 0, 0)});
    mergeNodes(*s.root);

    // Groups {a, b}, {c}, {d}: c's link vector and d's directions keep them
    // apart. From [a b c d]: a -> [d b c], b -> [d c], c -> [d], d -> [].
    ASSERT_EQ(s.list().size(), 3u);
    const FakeSpotLightsNode& merged = as<FakeSpotLightsNode>(s.list()[0]);
    ASSERT_EQ(merged.getLinks().size(), 2u);
    EXPECT_EQ(merged.getLinks()[0].node, s.t);
    EXPECT_EQ(merged.getLinks()[1].node, s.u);
    ASSERT_EQ(merged.getLights().size(), 2u);
    // b's light comes second and uses link 1, on u.
    EXPECT_EQ(merged.getLights()[1].link, 1u);
    EXPECT_EQ(s.list()[1], c);
    EXPECT_EQ(s.list()[2], d);
    (void)a;
}

// Animated omni, animated spot and three-spot nodes, two of each, all on one control node and
// material, are never merged, so all six entries stay.
TEST(MergeNodes, AnimatedAndThreeFakeLightsAreNeverMerged)
{
    Scene s;
    PropertiesSetPtr fake = newMaterial("fake");
    std::vector<ObjectPtr<BaseRenderNode>> nodes;
    for (int k = 0; k < 2; ++k) {
        auto omni = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode");
        omni->setLights({omniLight(k, 1)});
        auto spot = make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode");
        spot->setLights({FakeSpotLight()});
        auto three = make<FakeSpotLights3Node>("model::FakeSpotLights3Node");
        three->getVertices() = makeVertices({{POSITION0, 3, {1, 2, 3}}});
        nodes.insert(nodes.end(), {omni, spot, three});
    }
    for (const auto& node : nodes) {
        node->setMaterial(PropertiesSetPtr(fake));
        node->setParent(0, s.t);
        s.root->addRenderNode(node);
    }
    mergeNodes(*s.root);
    EXPECT_EQ(s.list().size(), 6u);
}

// Number lists are kept per link. Link 0, on t, holds the entries of the first and third nodes, 7
// and 10. Link 1, on u, holds 8 with second argument 9.
TEST(MergeNodes, NumberNodesMergedThroughColor1)
{
    Scene s;
    PropertiesSetPtr material = digits();
    addNumber(*s.root, material, s.t, 0, {7, 0.5f, NO_ARGUMENT, 0.0f});
    addNumber(*s.root, material, s.u, 1, {8, 1.5f, 9, 2.0f});
    addNumber(*s.root, material, s.t, 2, {10, 2.5f, NO_ARGUMENT, 0.0f});
    mergeNodes(*s.root);

    ASSERT_EQ(s.list().size(), 1u);
    const NumberNode& merged = as<NumberNode>(s.list()[0]);
    EXPECT_EQ(merged.getType(), NUMBER_NODE_ID);
    EXPECT_EQ(controls(merged), (std::vector<const Node*>{s.t.get(), s.u.get()}));
    ASSERT_EQ(merged.getNumberLists().size(), 2u);
    ASSERT_EQ(merged.getNumberLists()[0].size(), 2u);
    EXPECT_EQ(merged.getNumberLists()[0][1].firstArgument, 10u);
    ASSERT_EQ(merged.getNumberLists()[1].size(), 1u);
    EXPECT_EQ(merged.getNumberLists()[1][0].secondArgument, 9u);
    // The third node's vertices name the second entry of link 0.
    EXPECT_EQ(floats(merged, COLOR1), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 1, 1}));
    // The fourth floats name links 0, 1 and 0, and the z depths 0, 1 and 2 show the source order.
    std::vector<float> positions = concat(trianglePositions(0, 0, 0), trianglePositions(0, 1, 1));
    EXPECT_EQ(floats(merged, POSITION0), concat(positions, trianglePositions(0, 2, 0)));
}

TEST(MergeNodes, ClassesAreMergedInTableOrder)
{
    // Number nodes come last although they stand first in the list.
    Scene s;
    PropertiesSetPtr numbers = digits();
    PropertiesSetPtr material = stone();
    PropertiesSetPtr fake = newMaterial("fake");
    addNumber(*s.root, numbers, s.t, 0, {});
    addNumber(*s.root, numbers, s.t, 1, {});
    addOmni(*s.root, fake, s.t, {omniLight(1, 1)});
    addSpot(*s.root, fake, s.t, 1);
    addMesh(*s.root, material, s.t, 0);
    addOmni(*s.root, fake, s.t, {omniLight(2, 1)});
    addSpot(*s.root, fake, s.t, 2);
    addMesh(*s.root, material, s.t, 2);
    // Every node here is a candidate, so all of them leave the list and come back one merged node
    // per class.
    mergeNodes(*s.root);

    ASSERT_EQ(s.list().size(), 4u);
    EXPECT_EQ(s.list()[0]->getType(), RENDER_NODE_ID);
    EXPECT_EQ(s.list()[1]->getType(), FAKE_OMNI_LIGHTS_NODE_ID);
    EXPECT_EQ(s.list()[2]->getType(), FAKE_SPOT_LIGHTS_NODE_ID);
    EXPECT_EQ(s.list()[3]->getType(), NUMBER_NODE_ID);
}

// --- equal materials -----------------------------------------------------------------

TEST(MergeEqualPropertiesSets, DistinctUnequalMaterialsStay)
{
    // a and b differ only by name, and c by blending. With nothing to share, the call returns
    // false and every node keeps its material.
    Scene s;
    PropertiesSetPtr a = stone("a");
    PropertiesSetPtr b = stone("b");
    PropertiesSetPtr c = stone("c");
    c->setBlending(2);
    RenderNodePtr n1 = addMesh(*s.root, a, s.t, 0);
    RenderNodePtr n2 = addMesh(*s.root, b, s.t, 0);
    RenderNodePtr n3 = addMesh(*s.root, a, s.t, 0);
    RenderNodePtr n4 = addMesh(*s.root, c, s.t, 0);
    EXPECT_FALSE(mergeEqualPropertiesSets(*s.root));
    EXPECT_EQ(n1->getMaterial(), a.get());
    EXPECT_EQ(n2->getMaterial(), b.get());
    EXPECT_EQ(n3->getMaterial(), a.get());
    EXPECT_EQ(n4->getMaterial(), c.get());
}

TEST(MergeEqualPropertiesSets, EqualMaterialsTakeTheFirstOfThem)
{
    Scene s;
    PropertiesSetPtr a = stone("a");
    PropertiesSetPtr b = stone("b");
    PropertiesSetPtr a2 = stone("a");
    a2->setOneSided(0); // not compared
    PropertiesSetPtr b2 = stone("b");
    // Unset textures are equal whatever their settings.
    b2->getTexture(4).settings = {1, 1, 1, 1};
    RenderNodePtr n1 = addMesh(*s.root, a, s.t, 0);
    RenderNodePtr n2 = addMesh(*s.root, b, s.t, 0);
    RenderNodePtr n3 = addMesh(*s.root, a2, s.t, 0);
    RenderNodePtr n4 = addMesh(*s.root, b2, s.t, 0);
    RenderNodePtr n5 = addMesh(*s.root, a2, s.t, 0);
    const PropertiesSet* replaced = a2.get();
    // Only the nodes hold a2 now; replaced is kept only to compare addresses.
    a2 = nullptr;
    // n3 and n5 move from a2 to a, the first of the equal sets, and n4 moves from b2 to b.
    EXPECT_TRUE(mergeEqualPropertiesSets(*s.root));
    const std::vector<const PropertiesSet*> expected{a.get(), b.get(), a.get(), b.get(), a.get()};
    std::vector<const PropertiesSet*> actual;
    for (const auto& node : s.list())
        actual.push_back(node->getMaterial());
    EXPECT_EQ(actual, expected);
    EXPECT_NE(n3->getMaterial(), replaced);
    // The root's list of properties sets ends with just a and b.
    EXPECT_EQ(s.root->getPropertiesSets().size(), 2u);
    (void)n1;
    (void)n2;
    (void)n4;
    (void)n5;
}

TEST(MergeEqualPropertiesSets, TexturesAndUniformsCount)
{
    // Texture matrices and uniform values are compared within 1e-5; names
    // and settings exactly.
    struct Case {
        const char* name;
        std::function<void(PropertiesSet&)> change;
        bool shared;
    };
    // A matrix change of 5e-6 is shared and 2e-5 is not. Texture names are compared with case:
    // rock.dds against Rock.dds keeps the sets apart.
    const Case cases[] = {
        {"matrix within 1e-5", [](PropertiesSet& m) { m.getTexture(0).matrix[5] += 5e-6f; }, true},
        {"matrix beyond 1e-5", [](PropertiesSet& m) { m.getTexture(0).matrix[5] += 2e-5f; }, false},
        {"texture settings", [](PropertiesSet& m) { m.getTexture(0).settings[2] = 11; }, false},
        {"texture name", [](PropertiesSet& m) { m.getTexture(0).fileName = "rock.dds"; }, false},
        {"second texture", [](PropertiesSet& m) { m.setTexture(1, Texture("x.dds")); }, false},
        {"uniform value", [](PropertiesSet& m) { m.getUniforms()[0] = createFloatProperty(registry(), "u", 2); },
         false},
        {"uniform value within 1e-5",
         [](PropertiesSet& m) { m.getUniforms()[0] = createFloatProperty(registry(), "u", 1.000001f); }, true},
        {"uniforms in another order",
         [](PropertiesSet& m) {
             m.getUniforms().insert(m.getUniforms().begin(), createFloatProperty(registry(), "v", 3));
         },
         true},
        {"channels", [](PropertiesSet& m) { m.getTextureCoordinatesChannels()[3] = 0; }, false},
        {"decal", [](PropertiesSet& m) { m.setDecal(1); }, false},
        {"shadows", [](PropertiesSet& m) { m.setShadowCaster(0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto material = [](bool withV) {
            PropertiesSetPtr m = stone();
            Texture texture("Rock.dds");
            m->setTexture(0, texture);
            m->getUniforms().push_back(createFloatProperty(registry(), "u", 1));
            if (withV)
                m->getUniforms().push_back(createFloatProperty(registry(), "v", 3));
            return m;
        };
        // Only the reorder case gives a the uniform v, after u. The change puts v before u in b,
        // and the sets are still shared, so uniforms match regardless of order.
        const bool withV = std::string(c.name) == "uniforms in another order";
        Scene s;
        PropertiesSetPtr a = material(withV);
        PropertiesSetPtr b = material(false);
        // b starts equal to a. After the change, the return value and whether b's node now uses a
        // must both agree with the case.
        c.change(*b);
        addMesh(*s.root, a, s.t, 0);
        RenderNodePtr second = addMesh(*s.root, b, s.t, 0);
        EXPECT_EQ(mergeEqualPropertiesSets(*s.root), c.shared);
        EXPECT_EQ(second->getMaterial() == a.get(), c.shared);
    }
}

TEST(MergeEqualPropertiesSets, OneSidedComparisonThrows)
{
    // a's uniforms hold p twice, b's p and q: a equals b, b does not equal a.
    // b is kept first; a is kept too, since b does not equal it; then a node
    // of a stands before a node of b, and a equals b.
    Scene s;
    PropertiesSetPtr a = stone();
    a->getUniforms().push_back(createFloatProperty(registry(), "p", 1));
    a->getUniforms().push_back(createFloatProperty(registry(), "p", 1));
    PropertiesSetPtr b = stone();
    b->getUniforms().push_back(createFloatProperty(registry(), "p", 1));
    b->getUniforms().push_back(createFloatProperty(registry(), "q", 2));
    // A copy of b, so the list [b a b b2] has a further b-equal set after the node of a.
    PropertiesSetPtr b2(new PropertiesSet(*b));
    addMesh(*s.root, b, s.t, 0);
    addMesh(*s.root, a, s.t, 0);
    addMesh(*s.root, b, s.t, 0);
    RenderNodePtr last = addMesh(*s.root, b2, s.t, 0);

    const zu::ExtException e = thrownBy([&] { mergeEqualPropertiesSets(*s.root); });
    EXPECT_EQ(e.message, "There is still equal properties sets.");
    EXPECT_EQ(e.file, "");
    EXPECT_EQ(e.line, -1);
    // The sharing before the check stays.
    EXPECT_EQ(last->getMaterial(), b.get());

    // Without the node of b after the node of a, nothing is found.
    Scene t;
    addMesh(*t.root, b, t.t, 0);
    addMesh(*t.root, a, t.t, 0);
    EXPECT_FALSE(mergeEqualPropertiesSets(*t.root));
}

TEST(MergeEqualPropertiesSets, NodesWithoutMaterialArePassedOver)
{
    Scene s;
    PropertiesSetPtr a = stone();
    RenderNodePtr bare = createRenderNode(registry());
    s.root->addRenderNode(bare);
    addMesh(*s.root, a, s.t, 0);
    RenderNodePtr second = addMesh(*s.root, stone(), s.t, 0);
    // The node without a material is passed over and keeps none, while the second stone is
    // replaced by a.
    EXPECT_TRUE(mergeEqualPropertiesSets(*s.root));
    EXPECT_EQ(bare->getMaterial(), nullptr);
    EXPECT_EQ(second->getMaterial(), a.get());
}

// --- whole file ----------------------------------------------------------------------

// The bytes of the file that RootNode::save writes for the model.
Bytes savedFile(RootNode& root)
{
    // The process id in the name keeps parallel test processes from sharing one file. The file is
    // read back whole and removed before the bytes are returned.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kestrine_merge_" + std::to_string(getpid()) + ".vkm");
    root.save(path.c_str(), 10);
    std::ifstream file(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

// Expected grouping: r1 and r2 have equal stone materials on t and u and merge, and the empty node
// goes. glass, with blending 1, stays alone. f1 and f2 merge, as do n1 and n2. s3 is no candidate.
// r4 and r5, on the two LOD levels, stay apart. Of the shell nodes only seg survives.
TEST(MergeNodes, WholeFile)
{
    RootNodePtr root = newModel();
    const NodePtr& top = root->getRootTransform();
    auto t = addChild<TransformNode>(top, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto u = addChild<Node>(top, "model::Node", "u");
    auto lod = addChild<LodNode>(top, "model::LodNode", "lod");
    lod->setLevels({{0.0, 100.0}, {100.0, 1000.0}});
    auto l1 = addChild<Node>(lod, "model::Node", "l1");
    auto l2 = addChild<Node>(lod, "model::Node", "l2");

    auto stoneMaterial = [] {
        PropertiesSetPtr m = stone();
        m->setMaterialName("def_material");
        m->setTexture(0, Texture("Textures/Rock.DDS"));
        setProperty(m->getUniforms(), createFloatProperty(registry(), "specPower", 8.0f));
        return m;
    };
    PropertiesSetPtr glass = stone("glass");
    glass->setBlending(1);
    PropertiesSetPtr stoneB = stone("stoneB");
    PropertiesSetPtr numbers = digits();
    PropertiesSetPtr fake = newMaterial("fake");

    addMesh(*root, stoneMaterial(), t, 0, "r1");
    RenderNodePtr empty = createRenderNode(registry());
    empty->setName("empty");
    empty->setMaterial(stoneMaterial());
    root->addRenderNode(empty);
    addMesh(*root, glass, t, 4, "g1");
    addOmni(*root, fake, t, {{osg::Vec3d(1, 2, 3), osg::Vec2f(0, 0), osg::Vec2f(0.5f, 0.5f), 2.0f, 0}}, "f1");
    addMesh(*root, stoneMaterial(), u, 2, "r2");
    auto s3 = make<FakeSpotLights3Node>("model::FakeSpotLights3Node", "s3");
    s3->setMaterial(PropertiesSetPtr(fake));
    s3->getLinks() = {t};
    s3->getVertices() = makeVertices({{POSITION0, 3, {1, 2, 3}}, {TEXCOORD0, 2, {0.5f, 0.5f}}});
    root->addRenderNode(s3);
    addNumber(*root, numbers, t, 0, {7, 0.5f, NO_ARGUMENT, 0.0f}, "n1");
    addOmni(*root, fake, u,
            {{osg::Vec3d(4, 5, 6), osg::Vec2f(0.5f, 0.5f), osg::Vec2f(1, 1), 1.0f, 0},
             {osg::Vec3d(7, 8, 9), osg::Vec2f(0, 0), osg::Vec2f(1, 1), 0.5f, 0}},
            "f2");
    addNumber(*root, numbers, t, 1, {8, 1.5f, 9, 2.0f}, "n2");
    addMesh(*root, stoneB, l1, 6, "r4");
    addMesh(*root, stoneB, l2, 8, "r5");

    root->addShellNode(createShellNode(registry()));
    auto segments = make<SegmentsNode>("model::SegmentsNode", "seg");
    segments->setParent(0, t);
    segments->getSegments().push_back({osg::Vec3f(0, 0, 0), osg::Vec3f(1, 0, 0)});
    root->addShellNode(segments);

    mergeNodes(*root);
    const Bytes expected = referenceFile("MergedNodes");
    // Stops early when the reference file could not be read, instead of reporting a byte
    // difference.
    ASSERT_FALSE(expected.empty());
    const Bytes actual = savedFile(*root);
    // Compares the whole byte image; on a mismatch, firstDifference's text goes into the failure
    // message.
    EXPECT_TRUE(actual == expected) << firstDifference(expected, actual);
}

} // namespace
