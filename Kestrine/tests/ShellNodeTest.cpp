/*
 * Checks the shell-family nodes (plain shells, skinned shells, segment lists and connectors) for
 * their type numbers, visitor dispatch, clones, parent links, geometry copies, matrix baking,
 * bounds and removal of degenerate primitives. RecordingVisitor names the operation an accept
 * reached. triangleShell supplies three positions and one degenerate triangle for the ShellNode
 * tests. The registry's live-object count is process-wide, so each count check compares against a
 * value read at the start of its own test or loop pass rather than an absolute number.
 */
#include "ClassRegistry.h"
#include "MatrixUtils.h"
#include "Property.h"
#include "RenderTestSupport.h"
#include "nodes/Bone.h"
#include "nodes/Connector.h"
#include "nodes/INodeVisitor.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "nodes/ShellSkinNode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

using namespace model;
using rendertest::arguments;
using rendertest::data;
using rendertest::make;
using rendertest::registry;
using rendertest::translationMatrix;

namespace {

// Records which visitor operation an accept called.
struct RecordingVisitor final : INodeVisitor {
    // Holds only the name from the latest visit, so a test clears it before a second accept.
    std::string visited;
    void visitRootNode(RootNode&) override { visited = "RootNode"; }
    void visitConnector(Connector&) override { visited = "Connector"; }
    void visitLightNode(LightNode&) override { visited = "LightNode"; }
    void visitNumberNode(NumberNode&) override { visited = "NumberNode"; }
    void visitSkinNode(SkinNode&) override { visited = "SkinNode"; }
    void visitRenderNode(RenderNode&) override { visited = "RenderNode"; }
    void visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode&) override { visited = "AFSL"; }
    void visitFakeSpotLights3Node(FakeSpotLights3Node&) override { visited = "FSL3"; }
    void visitFakeSpotLightsNode(FakeSpotLightsNode&) override { visited = "FSL"; }
    void visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode&) override { visited = "AFOL"; }
    void visitFakeOmniLightsNode(FakeOmniLightsNode&) override { visited = "FOL"; }
    void visitSegmentsNode(SegmentsNode&) override { visited = "SegmentsNode"; }
    void visitShellSkinNode(ShellSkinNode&) override { visited = "ShellSkinNode"; }
    void visitShellNode(ShellNode&) override { visited = "ShellNode"; }
    void visitLodNode(LodNode&) override { visited = "LodNode"; }
    void visitBone(Bone&) override { visited = "Bone"; }
    void visitBillboardNode(BillboardNode&) override { visited = "BillboardNode"; }
    void visitArgVisibilityNode(ArgVisibilityNode&) override { visited = "ArgVisibilityNode"; }
    void visitArgAnimatedBone(ArgAnimatedBone&) override { visited = "ArgAnimatedBone"; }
    void visitArgAnimationNode(ArgAnimationNode&) override { visited = "ArgAnimationNode"; }
    void visitTransformNode(TransformNode&) override { visited = "TransformNode"; }
    void visitNode(Node&) override { visited = "Node"; }
};

// A shell geometry: positions of 3 floats, a triangle list.
struct Geometry {
    VertexFormat format;
    Vertices vertices;
    Indices indices;
};

Geometry triangleShell()
{
    Geometry g;
    g.format[POSITION0] = 3;
    g.vertices.addAttribute(POSITION0, 3).data = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The second triangle, 0 0 1, repeats a vertex, so removeDegenerateTriangles drops it and
    // leaves 3 indices.
    g.indices.indices = {0, 1, 2, 0, 0, 1};
    return g;
}

} // namespace

TEST(ShellNodeTest, RegistryMakesTheClasses)
{
    const struct {
        const char* name;
        uint32_t type;
        const char* visited;
    } cases[] = {
        {"model::ShellNode", 13, "ShellNode"},
        {"model::ShellSkinNode", 24, "ShellSkinNode"},
        {"model::SegmentsNode", 15, "SegmentsNode"},
        {"model::Connector", 7, "Connector"},
    };
    for (const auto& c : cases) {
        // Read on each pass, so each class is checked for exactly one new object, then one more
        // for its clone.
        const size_t before = registry().getNumAlivedObjects();
        ObjectPtr<BaseNode> node = make<BaseNode>(c.name);
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(node->getType(), c.type) << c.name;
        // getNodeClassName maps the type number back to the registry name, so name and number
        // round-trip.
        EXPECT_STREQ(getNodeClassName(node->getType()), c.name);
        EXPECT_EQ(node->getVersion(), 0u) << c.name;
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 1) << c.name;

        RecordingVisitor visitor;
        node->accept(visitor);
        EXPECT_EQ(visitor.visited, c.visited);
        visitor.visited.clear();
        // The const overload of accept must dispatch to the same operation.
        static_cast<const BaseNode&>(*node).accept(visitor);
        EXPECT_EQ(visitor.visited, c.visited);

        ObjectPtr<INode> copy = node->clone();
        ASSERT_TRUE(copy) << c.name;
        // The clone is a separate object of the same type and adds one live object.
        EXPECT_NE(copy.get(), node.get());
        EXPECT_EQ(copy->getType(), c.type);
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 2) << c.name;
    }
    EXPECT_TRUE(createShellNode(registry()));
}

TEST(ShellNodeTest, NewShellNode)
{
    ObjectPtr<ShellNode> shell = createShellNode(registry());
    EXPECT_TRUE(shell->isEmpty());
    // A shell reports one parent slot, empty until set.
    EXPECT_EQ(shell->getNumParents(), 1u);
    EXPECT_FALSE(shell->getParent(0));
    EXPECT_FALSE(shell->getParent(5)); // the index is not used
    EXPECT_EQ(shell->getIndices().primitiveType, 5u);
    EXPECT_TRUE(shell->getVertices().getAttributes().empty());
    EXPECT_TRUE(shell->getVertexFormat() == VertexFormat());
    BoundingBox box;
    box.min = osg::Vec3f(1, 1, 1);
    // getBoundingBox overwrites the box it is given rather than extending it: the min set to 1s
    // comes back at FLT_MAX.
    shell->getBoundingBox(box);
    EXPECT_FALSE(box.isValid());
    EXPECT_EQ(box.min, osg::Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    // An empty index list has nothing to remove.
    EXPECT_EQ(shell->removeDegenerateTriangles(), 0u);
}

TEST(ShellNodeTest, ControlNodeAndArguments)
{
    ObjectPtr<Node> control = make<Node>("model::TransformNode");
    const struct {
        const char* name;
    } cases[] = {{"model::ShellNode"}, {"model::SegmentsNode"}, {"model::Connector"}, {"model::ShellSkinNode"}};
    for (const auto& c : cases) {
        ObjectPtr<BaseNode> node = make<BaseNode>(c.name);
        // Index 3 lies beyond the single slot, yet for the first three classes the control still
        // lands in slot 0, as the reads of slots 0 and 7 show.
        node->setParent(3, control);
        ObjectPtr<ArgumentProperty> arg = make<ArgumentProperty>("model::ArgumentProperty");
        arg->setName("arg");
        arg->setArgument(12);
        setProperty(node->getProperties(), arg);
        setProperty(node->getProperties(), createFloatProperty(registry(), "f", 1.0f));
        // Only argument properties contribute. The float property adds nothing, so the list is
        // just 12.
        EXPECT_EQ(arguments(*node), (std::vector<uint32_t>{12})) << c.name;

        // A copy shares the control node.
        ObjectPtr<BaseNode> copy = zu::static_pointer_cast<BaseNode>(node->clone());
        // A shell-skin node's parent slots are its bones, so its control node is read through
        // getControlNode instead of getParent.
        if (node->getType() == SHELL_SKIN_NODE_ID) {
            EXPECT_EQ(static_cast<ShellSkinNode&>(*copy).getControlNode().get(), control.get());
        } else {
            EXPECT_EQ(copy->getParent(0).get(), control.get()) << c.name;
            // getParent ignores the index here too, so slot 7 reads the same control node.
            EXPECT_EQ(node->getParent(7).get(), control.get()) << c.name;
        }
    }
}

TEST(ShellNodeTest, SetGeometryOnlyWhenTheVerticesMatch)
{
    ObjectPtr<ShellNode> shell = createShellNode(registry());
    Geometry g = triangleShell();

    VertexFormat other = g.format;
    other[POSITION0] = 4;
    // The format asks for 4 position components but the vertices hold 3, so the call is ignored
    // and the shell stays empty with the default format.
    shell->setGeometry(other, g.vertices, g.indices);
    EXPECT_TRUE(shell->isEmpty());
    EXPECT_TRUE(shell->getVertexFormat() == VertexFormat());

    shell->setGeometry(g.format, g.vertices, g.indices);
    EXPECT_FALSE(shell->isEmpty());
    EXPECT_TRUE(shell->getVertexFormat() == g.format);
    EXPECT_EQ(data(shell->getVertices(), POSITION0), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    // Copies: the caller's containers stay the caller's.
    g.vertices.getAttribute(POSITION0).data[0] = 9;
    g.indices.indices.clear();
    EXPECT_EQ(shell->getVertices().getAttribute(POSITION0).data[0], 0.0f);
    EXPECT_EQ(shell->getIndices().indices.size(), 6u);

    // A clone duplicates the geometry.
    ObjectPtr<ShellNode> copy = zu::static_pointer_cast<ShellNode>(shell->clone());
    copy->getIndices().indices.clear();
    EXPECT_EQ(shell->getIndices().indices.size(), 6u);

    // Of the two triangles, 0 1 2 stays and 0 0 1 goes: one is removed and 3 indices are left.
    EXPECT_EQ(shell->removeDegenerateTriangles(), 1u);
    EXPECT_EQ(shell->getIndices().indices.size(), 3u);
}

TEST(ShellNodeTest, ApplyMatrixAndBounds)
{
    ObjectPtr<ShellNode> shell = createShellNode(registry());
    const Geometry g = triangleShell();
    shell->setGeometry(g.format, g.vertices, g.indices);
    // The translation (1, 2, 3) is added to each vertex: (0,0,0) becomes (1,2,3), (1,0,0) becomes
    // (2,2,3) and (0,1,0) becomes (1,3,3). The returned true says the matrix was baked in.
    EXPECT_TRUE(shell->applyMatrix(4, translationMatrix(1, 2, 3)));
    EXPECT_EQ(data(shell->getVertices(), POSITION0), (std::vector<float>{1, 2, 3, 2, 2, 3, 1, 3, 3}));
    BoundingBox box;
    shell->getBoundingBox(box);
    // The bounds follow the moved vertices: x runs 1 to 2, y runs 2 to 3, and z is fixed at 3.
    EXPECT_EQ(box.min, osg::Vec3f(1, 2, 3));
    EXPECT_EQ(box.max, osg::Vec3f(2, 3, 3));
}

TEST(ShellNodeTest, ShellSkinNodeParentsAreItsBones)
{
    ObjectPtr<ShellSkinNode> skin = make<ShellSkinNode>("model::ShellSkinNode");
    // A new shell-skin node has no bones, so no parent slots, plus an empty index list and an
    // invalid skin box.
    EXPECT_EQ(skin->getNumParents(), 0u);
    EXPECT_TRUE(skin->isEmpty());
    EXPECT_EQ(skin->getArgument(), 0xFFFFFFFFu);
    EXPECT_FALSE(skin->getSkinBox().isValid());
    EXPECT_EQ(skin->getSkinBox().max, osg::Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(skin->getNumPrimitives(), 0u);
    EXPECT_TRUE(skin->getVertexFormat() == VertexFormat());

    ObjectPtr<Bone> bone0 = make<Bone>("model::Bone");
    ObjectPtr<ArgAnimatedBone> bone1 = make<ArgAnimatedBone>("model::ArgAnimatedBone");
    skin->getBones().push_back(bone0.get());
    skin->getBones().push_back(BoneReference());
    skin->getBones().push_back(bone1.get());
    // Each bone entry is a parent slot, null references included: three entries give three slots,
    // with slot 1 empty.
    EXPECT_EQ(skin->getNumParents(), 3u);
    EXPECT_EQ(skin->getParent(0).get(), bone0.get());
    EXPECT_FALSE(skin->getParent(1));
    EXPECT_EQ(skin->getParent(2).get(), bone1.get());
    try {
        // getParent does not clamp: index 3, past three entries, throws std::out_of_range.
        skin->getParent(3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }

    // setParent sets the control node; the bones stay what they were.
    ObjectPtr<Node> control = make<Node>("model::Node");
    skin->setParent(0, control);
    EXPECT_EQ(skin->getControlNode().get(), control.get());
    EXPECT_EQ(skin->getNumParents(), 3u);
    EXPECT_EQ(skin->getParent(0).get(), bone0.get());
}

TEST(ShellNodeTest, ShellSkinNodeKeepsItsBonesAlive)
{
    const size_t before = registry().getNumAlivedObjects();
    ObjectPtr<ShellSkinNode> skin = make<ShellSkinNode>("model::ShellSkinNode");
    {
        ObjectPtr<Bone> bone = make<Bone>("model::Bone");
        skin->getBones().push_back(bone.get());
        // The clone shares the bone pointer rather than copying the bone.
        ObjectPtr<ShellSkinNode> copy = zu::static_pointer_cast<ShellSkinNode>(skin->clone());
        EXPECT_EQ(copy->getBones()[0].get(), skin->getBones()[0].get());
    }
    // The skin holds the only reference now.
    ASSERT_EQ(registry().getNumAlivedObjects(), before + 2);
    IBone* bone = skin->getBones()[0].get();
    EXPECT_EQ(bone->getNode()->refCount(), 1u);
    EXPECT_EQ(skin->getParent(0)->getType(), BONE_ID);
    skin->getBones().clear();
    // Clearing the bone list releases that last reference and frees the bone.
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
}

TEST(ShellNodeTest, ShellSkinNodeGeometry)
{
    ObjectPtr<ShellSkinNode> skin = make<ShellSkinNode>("model::ShellSkinNode");
    Vertices& v = skin->getVertices();
    // Four vertices of four floats each. The fourth vertex is (5,5,5) with 1 in its fourth
    // component.
    v.addAttribute(POSITION0, 4).data = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 5, 5, 1};
    skin->getIndices().indices = {0, 1, 2, 2, 2, 1, 0, 1};
    // Eight indices make 8 / 3 = 2 whole triangles, and the trailing 0 1 is not counted.
    EXPECT_EQ(skin->getNumPrimitives(), 2u);
    EXPECT_FALSE(skin->isEmpty());

    // Matrices are not baked into a skinned shell.
    EXPECT_FALSE(skin->applyMatrix(0, translationMatrix(1, 1, 1)));
    // The rejected matrix leaves the positions untouched.
    EXPECT_EQ(data(v, POSITION0)[0], 0.0f);

    // The bounds of the vertices of link 0.
    BoundingBox box;
    skin->getBoundingBox(box);
    EXPECT_EQ(box.min, osg::Vec3f(0, 0, 0));
    // The vertex at (5,5,5), whose fourth component is 1, is left out, so the box spans the other
    // three.
    EXPECT_EQ(box.max, osg::Vec3f(1, 1, 0));

    // Triangle 0 1 2 stays, 2 2 1 repeats a vertex and goes, and the incomplete 0 1 tail is kept:
    // 8 indices become 5.
    EXPECT_EQ(skin->removeDegenerateTriangles(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(skin->getIndices().indices.begin(), skin->getIndices().indices.end()),
              (std::vector<uint32_t>{0, 1, 2, 0, 1}));
}

TEST(ShellNodeTest, Segments)
{
    ObjectPtr<SegmentsNode> segments = make<SegmentsNode>("model::SegmentsNode");
    EXPECT_TRUE(segments->isEmpty());
    // A segments node has one parent slot, and with no segments its box is invalid.
    EXPECT_EQ(segments->getNumParents(), 1u);
    BoundingBox box;
    segments->getBoundingBox(box);
    EXPECT_FALSE(box.isValid());

    segments->getSegments().push_back({osg::Vec3f(1, 2, 3), osg::Vec3f(-1, 0, 5)});
    EXPECT_FALSE(segments->isEmpty());
    segments->getBoundingBox(box);
    // The box takes each axis's min and max over both ends: x -1 to 1, y 0 to 2, z 3 to 5.
    EXPECT_EQ(box.min, osg::Vec3f(-1, 0, 3));
    EXPECT_EQ(box.max, osg::Vec3f(1, 2, 5));

    // Translation in the fourth row; no division by the fourth column.
    osg::Matrixd m = translationMatrix(5, 0, 0);
    m(0, 3) = 2.0;
    m(3, 3) = 4.0;
    // Each end gets the fourth-row translation only: (1,2,3) becomes (6,2,3) and (-1,0,5) becomes
    // (4,0,5). m(0,3) and m(3,3) change nothing.
    EXPECT_TRUE(segments->applyMatrix(9, m));
    EXPECT_EQ(segments->getSegments()[0].first, osg::Vec3f(6, 2, 3));
    EXPECT_EQ(segments->getSegments()[0].second, osg::Vec3f(4, 0, 5));

    // A rotation with scale: x' = x*m00 + y*m10 + z*m20 + m30 and so on.
    osg::Matrixd r = identityMatrix();
    r(0, 0) = 0;
    r(0, 1) = 2;
    r(1, 0) = -1;
    r(1, 1) = 0;
    r(2, 2) = 0.5;
    segments->applyMatrix(0, r);
    // From (6,2,3): x' = 6·0 + 2·(-1) + 3·0 = -2, y' = 6·2 + 2·0 = 12, z' = 3·0.5 = 1.5. The
    // translation row is zero because r starts as the identity. From (4,0,5): x' = 0, y' = 8, z' =
    // 2.5.
    EXPECT_EQ(segments->getSegments()[0].first, osg::Vec3f(-2, 12, 1.5f));
    EXPECT_EQ(segments->getSegments()[0].second, osg::Vec3f(0, 8, 2.5f));
}

TEST(ShellNodeTest, DegenerateSegments)
{
    const osg::Vec3f o(0, 0, 0);
    // A segment is dropped when its ends differ by at most 1e-5 on every axis. Exactly 1e-5 is
    // removed, 2e-5 on one axis keeps the segment, and the survivors keep their order.
    const struct {
        const char* what;
        std::vector<SegmentsNode::Segment> before;
        uint32_t removed;
        std::vector<SegmentsNode::Segment> after;
    } cases[] = {
        {"the example", {{o, osg::Vec3f(0, 0, 0.000005f)}, {o, osg::Vec3f(1, 0, 0)}}, 1, {{o, osg::Vec3f(1, 0, 0)}}},
        {"at 1e-5 on every axis", {{o, osg::Vec3f(1e-5f, -1e-5f, 1e-5f)}}, 1, {}},
        {"beyond on one axis", {{o, osg::Vec3f(0, 2e-5f, 0)}}, 0, {{o, osg::Vec3f(0, 2e-5f, 0)}}},
        {"consecutive",
         {{o, o}, {o, o}, {o, osg::Vec3f(1, 1, 1)}, {osg::Vec3f(2, 2, 2), osg::Vec3f(2, 2, 2)}, {o, osg::Vec3f(3, 0, 0)}},
         3,
         {{o, osg::Vec3f(1, 1, 1)}, {o, osg::Vec3f(3, 0, 0)}}},
        {"none", {}, 0, {}},
    };
    for (const auto& c : cases) {
        // Built on the stack, outside the registry.
        SegmentsNode node;
        node.getSegments().assign(c.before.begin(), c.before.end());
        // On a segments node this method counts and removes degenerate segments.
        EXPECT_EQ(node.removeDegenerateTriangles(), c.removed) << c.what;
        EXPECT_EQ(std::vector<SegmentsNode::Segment>(node.getSegments().begin(), node.getSegments().end()), c.after)
            << c.what;
    }
}

TEST(ShellNodeTest, Connector)
{
    ObjectPtr<Connector> connector = make<Connector>("model::Connector");
    EXPECT_EQ(connector->getNumParents(), 1u);
    EXPECT_FALSE(connector->getParent(0));
    ObjectPtr<Node> control = make<Node>("model::Node");
    // Index 2 is ignored: the control lands in slot 0 and is also the control node.
    connector->setParent(2, control);
    EXPECT_EQ(connector->getParent(0).get(), control.get());
    EXPECT_EQ(connector->getControlNode().get(), control.get());
    // A connector does not bake matrices and reports false.
    EXPECT_FALSE(connector->applyMatrix(0, translationMatrix(1, 0, 0)));
    connector->setName("hook");
    // The clone copies the name and shares the control node.
    ObjectPtr<Connector> copy = zu::static_pointer_cast<Connector>(connector->clone());
    EXPECT_STREQ(copy->getName(), "hook");
    EXPECT_EQ(copy->getParent(0).get(), control.get());
}
