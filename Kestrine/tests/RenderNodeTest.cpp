/*
 * Unit tests for render, number, light and skin nodes made through the shared registry. They check
 * registration (type ids, class names, versions, parent counts, visitor dispatch, cloning), how
 * geometry is accepted against a material's vertex format, link and bone bookkeeping, removal of
 * degenerate triangles, collection of arguments, matrix application and per-link or per-bone
 * bounds. Helpers from the support header build materials, vertices and indices and read data
 * back. Several checks compare the registry's count of alive objects before and after one call, so
 * nothing else may be created between the two reads.
 */
#include "RenderTestSupport.h"

#include "nodes/Bone.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLights3Node.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/INodeVisitor.h"
#include "nodes/LightNode.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/SkinNode.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// Records which visitor operation an accept called.
struct RecordingVisitor final : INodeVisitor {
    // Holds the name written by the last visit. Each visit overwrites it, and the tests clear it
    // between the two accept calls so a value left by the first call cannot pass the second check.
    std::string visited;
    void visitRootNode(RootNode&) override { visited = "RootNode"; }
    void visitConnector(Connector&) override { visited = "Connector"; }
    void visitLightNode(LightNode&) override { visited = "LightNode"; }
    void visitNumberNode(NumberNode&) override { visited = "NumberNode"; }
    void visitSkinNode(SkinNode&) override { visited = "SkinNode"; }
    void visitRenderNode(RenderNode&) override { visited = "RenderNode"; }
    void visitAnimatedFakeSpotLightsNode(AnimatedFakeSpotLightsNode&) override { visited = "AnimatedFakeSpot"; }
    void visitFakeSpotLights3Node(FakeSpotLights3Node&) override { visited = "FakeSpot3"; }
    void visitFakeSpotLightsNode(FakeSpotLightsNode&) override { visited = "FakeSpot"; }
    void visitAnimatedFakeOmniLightsNode(AnimatedFakeOmniLightsNode&) override { visited = "AnimatedFakeOmni"; }
    void visitFakeOmniLightsNode(FakeOmniLightsNode&) override { visited = "FakeOmni"; }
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

// Runs f and returns the message of the std::out_of_range it throws, using thrownMessage from the
// support header. Every per-link and per-bone accessor below is compared with the same "invalid
// vector subscript" text.
std::string invalidSubscript(const std::function<void()>& f)
{
    return thrownMessage<std::out_of_range>(f);
}

// The empty box is the inverted one: min at FLT_MAX and max at -FLT_MAX on every axis. New nodes
// have this box, and a bone with no vertices gives it.
void expectEmptyBox(const BoundingBox& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box.min[axis], FLT_MAX);
        EXPECT_EQ(box.max[axis], -FLT_MAX);
    }
}

// Exact float equality is used because the expected corners are input values copied through
// without arithmetic; the axis is added to any failure message.
void expectBox(const BoundingBox& box, osg::Vec3f min, osg::Vec3f max)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box.min[axis], min[axis]) << "axis " << axis;
        EXPECT_EQ(box.max[axis], max[axis]) << "axis " << axis;
    }
}

// A render node with a material of 4-component positions and one texture
// set, holding a triangle of three vertices.
RenderNodePtr triangleNode()
{
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(makeMaterial({{POSITION0, 4}, {TEXCOORD0, 2}}));
    // The fourth float of every position is 0, so all three vertices follow link 0. The material
    // lists POSITION0 with 4 components and TEXCOORD0 with 2, matching the vertex attributes, so
    // setGeometry accepts them.
    node->setGeometry(makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}},
                                    {TEXCOORD0, 2, {0, 0, 1, 0, 0, 1}}}),
                      makeIndices({0, 1, 2}));
    return node;
}

} // namespace

TEST(RenderNodeTest, RegistryMakesTheClasses)
{
    // Each row gives the registry class name, the expected type id, the name RecordingVisitor
    // writes, the initial version and the initial parent count. SkinNode is the only row with zero
    // parents, and LightNode and the two spot-light classes are the only rows with a nonzero
    // version.
    const struct {
        const char* name;
        uint32_t type;
        const char* visited;
        uint32_t version;
        uint64_t parents;
    } cases[] = {
        {"model::RenderNode", 11, "RenderNode", 0, 1},
        {"model::NumberNode", 23, "NumberNode", 0, 1},
        {"model::SkinNode", 17, "SkinNode", 0, 0},
        {"model::LightNode", 8, "LightNode", 2, 1},
        {"model::FakeOmniLightsNode", 19, "FakeOmni", 0, 1},
        {"model::AnimatedFakeOmniLightsNode", 21, "AnimatedFakeOmni", 0, 1},
        {"model::FakeSpotLightsNode", 20, "FakeSpot", 1, 1},
        {"model::AnimatedFakeSpotLightsNode", 22, "AnimatedFakeSpot", 1, 1},
        {"model::FakeSpotLights3Node", 25, "FakeSpot3", 0, 1},
    };
    for (const auto& c : cases) {
        // make looks the class up by its registry name; ASSERT stops this row if the name is not
        // registered.
        ObjectPtr<BaseNode> node = make<BaseNode>(c.name);
        ASSERT_TRUE(node) << c.name;
        EXPECT_EQ(node->getType(), c.type) << c.name;
        // getNodeClassName maps the type id back to the same name, so id and name must stay paired
        // in both directions.
        EXPECT_STREQ(getNodeClassName(node->getType()), c.name);
        EXPECT_EQ(node->getVersion(), c.version) << c.name;
        EXPECT_EQ(node->getNumParents(), c.parents) << c.name;
        EXPECT_TRUE(node->getProperties().empty()) << c.name;

        RecordingVisitor visitor;
        node->accept(visitor);
        EXPECT_EQ(visitor.visited, c.visited);
        visitor.visited.clear();
        // The const overload of accept must dispatch to the same visitor method as the non-const
        // one.
        static_cast<const BaseNode&>(*node).accept(visitor);
        EXPECT_EQ(visitor.visited, c.visited);

        // The count is read just before clone, so the check below proves clone registers exactly
        // one new object, a distinct instance of the same type.
        const size_t before = registry().getNumAlivedObjects();
        ObjectPtr<INode> copy = node->clone();
        ASSERT_TRUE(copy) << c.name;
        EXPECT_NE(copy.get(), node.get());
        EXPECT_EQ(copy->getType(), c.type);
        EXPECT_EQ(registry().getNumAlivedObjects(), before + 1) << c.name;
    }
    // The factory functions must agree with the named id constants; the table above gives their
    // numeric values (11, 23, 19, 20).
    EXPECT_EQ(createRenderNode(registry())->getType(), RENDER_NODE_ID);
    EXPECT_EQ(createNumberNode(registry())->getType(), NUMBER_NODE_ID);
    EXPECT_EQ(createFakeOmniLightsNode(registry())->getType(), FAKE_OMNI_LIGHTS_NODE_ID);
    EXPECT_EQ(createFakeSpotLightsNode(registry())->getType(), FAKE_SPOT_LIGHTS_NODE_ID);
}

TEST(RenderNodeTest, NewRenderNode)
{
    // A fresh render node starts with one link whose parent is null, whose damage argument is
    // NO_ARGUMENT and whose box is empty. It has no material, no pivots, no vertex attributes, an
    // empty name and triangles as its primitive type.
    RenderNodePtr node = createRenderNode(registry());
    EXPECT_EQ(node->getNumParents(), 1u);
    EXPECT_FALSE(node->getParent(0));
    EXPECT_EQ(node->getDamageArgument(0), NO_ARGUMENT);
    expectEmptyBox(node->getLinks()[0].box);
    EXPECT_EQ(node->getNumPrimitives(), 0u);
    EXPECT_EQ(node->getVersion(), 0u);
    EXPECT_EQ(node->getPurpose(), 0u);
    EXPECT_FALSE(node->getMaterial());
    EXPECT_TRUE(node->getTransparentPivots().empty());
    EXPECT_TRUE(node->getVertices().getAttributes().empty());
    EXPECT_EQ(node->getIndices().primitiveType, uint32_t(PRIMITIVE_TRIANGLES));
    EXPECT_STREQ(node->getName(), "");
}

TEST(RenderNodeTest, LinksAndIndexChecks)
{
    RenderNodePtr node = createRenderNode(registry());
    NodePtr a = make<Node>("model::Node");
    NodePtr b = make<Node>("model::Node");
    // Links are entries of node, argument and box; resizing to 2 gives valid indices 0 and 1, so
    // index 2 below is out of range.
    node->getLinks().resize(2);
    node->setDamageArgument(1, 7);
    node->getLinks()[1].box.min.set(1, 2, 3);

    // setParent replaces only the node of the link; the argument and box set just before must
    // survive it.
    node->setParent(1, b);
    EXPECT_EQ(node->getParent(1), b);
    // The argument and the box stay with the link.
    EXPECT_EQ(node->getDamageArgument(1), 7u);
    EXPECT_EQ(node->getLinks()[1].box.min, osg::Vec3f(1, 2, 3));
    node->setParent(0, a);
    EXPECT_EQ(node->getParent(0), a);
    // One reference is the local NodePtr a and the other is the link.
    EXPECT_EQ(a->refCount(), 2u); // the link holds a counted reference

    BoundingBox box;
    const osg::Matrixd m = identityMatrix();
    // Every accessor that takes a link index checks it, including applyMatrix and getBoundingBox,
    // and throws std::out_of_range for index 2 on a two-link node.
    EXPECT_EQ(invalidSubscript([&] { node->getParent(2); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { node->setParent(2, a); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { node->setDamageArgument(2, 1); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { node->getDamageArgument(2); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { node->applyMatrix(2, m); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { node->getBoundingBox(box, 2); }), "invalid vector subscript");
}

TEST(RenderNodeTest, SetGeometry)
{
    // The fourth floats 5, 9 and 2 name links other than 0; an accepted setGeometry must rewrite
    // them to 0.
    const Vertices vertices = makeVertices({{POSITION0, 4, {1, 2, 3, 5, 4, 5, 6, 9, 7, 8, 9, 2}}});
    const Indices indices = makeIndices({0, 1, 2}, PRIMITIVE_LINES);
    PropertiesSetPtr material = makeMaterial({{POSITION0, 4}});

    // Each row states whether a material is set, the geometry and material to offer, and whether
    // setGeometry should accept it. Rejection cases cover: no material, an empty index list, no
    // vertex attributes, a material whose POSITION0 has 3 components instead of 4, and vertices
    // carrying NORMAL0, which the material does not list.
    const struct {
        const char* name;
        bool withMaterial;
        Vertices vertices;
        Indices indices;
        PropertiesSetPtr material;
        bool taken;
    } cases[] = {
        {"fits", true, vertices, indices, material, true},
        {"no material", false, vertices, indices, material, false},
        {"no index", true, vertices, makeIndices({}), material, false},
        {"no attribute", true, Vertices(), indices, makeMaterial({}), false},
        {"other format", true, vertices, indices, makeMaterial({{POSITION0, 3}}), false},
        {"attribute beyond the format", true,
         makeVertices({{POSITION0, 4, {1, 2, 3, 5}}, {NORMAL0, 3, {0, 1, 0}}}), indices, material, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNodePtr node = createRenderNode(registry());
        if (c.withMaterial)
            node->setMaterial(PropertiesSetPtr(c.material));
        // This state is set before the call so a refused call can be detected: three links,
        // argument 4 on link 0 and the index list {9}. A refused call must leave all of it as it
        // is.
        node->getLinks().resize(3);
        node->setDamageArgument(0, 4);
        node->getIndices().indices = {9};

        node->setGeometry(c.vertices, c.indices);
        if (c.taken) {
            // An accepted call collapses the links to a single default one, so the earlier
            // argument 4 is gone.
            EXPECT_EQ(node->getNumParents(), 1u);
            EXPECT_EQ(node->getDamageArgument(0), NO_ARGUMENT);
            // Every vertex follows link 0.
            EXPECT_EQ(data(node->getVertices(), POSITION0),
                      (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));
            EXPECT_EQ(list(node->getIndices()), (std::vector<uint32_t>{0, 1, 2}));
            // The primitive type comes from the indices given, here lines, not from the node's
            // previous type.
            EXPECT_EQ(node->getIndices().primitiveType, uint32_t(PRIMITIVE_LINES));
        } else {
            // On refusal the three links, argument 4, empty vertices and the {9} index list are
            // all unchanged.
            EXPECT_EQ(node->getNumParents(), 3u);
            EXPECT_EQ(node->getDamageArgument(0), 4u);
            EXPECT_TRUE(node->getVertices().getAttributes().empty());
            EXPECT_EQ(list(node->getIndices()), (std::vector<uint32_t>{9}));
        }
    }

    // A node without links gets one with the defaults.
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(PropertiesSetPtr(material));
    // With no links at all, an accepted setGeometry still leaves exactly one link, with a null
    // parent and NO_ARGUMENT.
    node->getLinks().clear();
    node->setGeometry(vertices, indices);
    ASSERT_EQ(node->getNumParents(), 1u);
    EXPECT_FALSE(node->getParent(0));
    EXPECT_EQ(node->getDamageArgument(0), NO_ARGUMENT);

    // Three-component positions are taken as they are.
    node->setMaterial(makeMaterial({{POSITION0, 3}}));
    // A three-component position has no fourth float to rewrite. The three indices {0,0,0} count
    // as one triangle even though it is degenerate.
    node->setGeometry(makeVertices({{POSITION0, 3, {1, 2, 3}}}), makeIndices({0, 0, 0}));
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(node->getNumPrimitives(), 1u);
}

TEST(RenderNodeTest, SetGeometryAndParents)
{
    NodePtr a = make<Node>("model::Node");
    // Two links: link 0 points to a with argument 3, link 1 has no node, argument 8 and a box
    // whose max is (1,1,1). These must arrive in the node unchanged.
    RenderNodeParents links(2);
    links[0].node = a;
    links[0].argument = 3;
    links[1].argument = 8;
    links[1].box.max.set(1, 1, 1);
    const Vertices vertices = makeVertices({{POSITION0, 4, {1, 2, 3, 1}}});

    RenderNodePtr node = createRenderNode(registry());
    // Refused for lack of a material, so the node keeps its single default link and gets no
    // vertices.
    node->setGeometryAndParents(vertices, makeIndices({0}), links); // no material
    EXPECT_EQ(node->getNumParents(), 1u);
    EXPECT_TRUE(node->getVertices().getAttributes().empty());

    node->setMaterial(makeMaterial({{POSITION0, 3}}));
    node->setGeometryAndParents(vertices, makeIndices({0}), links); // other format
    EXPECT_EQ(node->getNumParents(), 1u);

    node->setMaterial(makeMaterial({{POSITION0, 4}}));
    // Accepted: the links are taken whole, and unlike setGeometry the fourth floats keep their
    // given value 1 instead of being reset to 0.
    node->setGeometryAndParents(vertices, makeIndices({0, 0, 0}, PRIMITIVE_TRIANGLE_STRIP), links);
    ASSERT_EQ(node->getNumParents(), 2u);
    EXPECT_EQ(node->getParent(0), a);
    EXPECT_EQ(node->getDamageArgument(0), 3u);
    EXPECT_EQ(node->getDamageArgument(1), 8u);
    EXPECT_EQ(node->getLinks()[1].box.max, osg::Vec3f(1, 1, 1));
    // The fourth floats stay as given.
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(node->getIndices().primitiveType, uint32_t(PRIMITIVE_TRIANGLE_STRIP));

    // Vertices and indices handed over are taken the same way; refused ones
    // stay with the caller.
    Vertices given = vertices;
    Indices givenIndices = makeIndices({0, 0, 0});
    node->setMaterial(makeMaterial({{POSITION0, 3}}));
    // The material asks for 3 components while the vertices have 4, so the call is refused. The
    // moved-from arguments keep their contents and the node keeps its two links.
    node->setGeometryAndParents(std::move(given), std::move(givenIndices), RenderNodeParents());
    EXPECT_EQ(node->getNumParents(), 2u);
    EXPECT_EQ(data(given, POSITION0), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(givenIndices.indices.size(), 3u);
    node->setMaterial(makeMaterial({{POSITION0, 4}}));
    // The same objects are now accepted. Because the links argument also has two entries, the
    // parent count stays at 2.
    node->setGeometryAndParents(std::move(given), std::move(givenIndices), links);
    EXPECT_EQ(node->getNumParents(), 2u);
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_EQ(node->getIndices().indices, (zu::vector<uint32_t>{0, 0, 0}));

    // Empty containers are taken too.
    node->setMaterial(makeMaterial({}));
    // With an empty material, empty vertices and empty indices are accepted and the link list
    // becomes empty. setGeometry refuses the same empty input in its "no index" and "no attribute"
    // cases.
    node->setGeometryAndParents(Vertices(), Indices(), RenderNodeParents());
    EXPECT_EQ(node->getNumParents(), 0u);
    EXPECT_TRUE(node->getVertices().getAttributes().empty());
    EXPECT_TRUE(node->getIndices().indices.empty());
}

TEST(RenderNodeTest, RemoveDegenerateTriangles)
{
    // Positions: 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (1,1e-5,0) on the line
    // through 0 and 1 within 0.0001 on two axes.
    const Vertices vertices = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1e-5f, 0}}});
    // Each row gives the index list, its primitive type, the number of triangles
    // removeDegenerateTriangles should report removed, and the indices left. Only triangle lists
    // are examined: strips and lines come back untouched even with repeated indices. In
    // "incomplete triangle stays", (0,0,1) is removed, (0,1,2) is kept and the trailing index 3
    // stays.
    const struct {
        const char* name;
        std::vector<uint32_t> indices;
        uint32_t type;
        uint32_t removed;
        std::vector<uint32_t> left;
    } cases[] = {
        {"repeated vertices", {0, 0, 1, 2, 2, 1, 0, 1, 2}, PRIMITIVE_TRIANGLES, 2, {0, 1, 2}},
        {"flat on two axes", {0, 1, 3, 0, 1, 2}, PRIMITIVE_TRIANGLES, 1, {0, 1, 2}},
        {"all degenerate", {0, 1, 1, 2, 2, 2}, PRIMITIVE_TRIANGLES, 2, {}},
        {"none degenerate", {0, 1, 2, 2, 1, 0}, PRIMITIVE_TRIANGLES, 0, {0, 1, 2, 2, 1, 0}},
        {"incomplete triangle stays", {0, 0, 1, 0, 1, 2, 3}, PRIMITIVE_TRIANGLES, 1, {0, 1, 2, 3}},
        {"strip", {0, 0, 1, 2}, PRIMITIVE_TRIANGLE_STRIP, 0, {0, 0, 1, 2}},
        {"lines", {0, 0, 1, 1}, PRIMITIVE_LINES, 0, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderNodePtr node = createRenderNode(registry());
        node->getVertices() = vertices;
        node->getIndices() = makeIndices(c.indices, c.type);
        // The return value counts removed triangles, not removed indices: two triangles in the
        // first row is six indices.
        EXPECT_EQ(node->removeDegenerateTriangles(), c.removed);
        EXPECT_EQ(list(node->getIndices()), c.left);

        // A skin node must give the same count and the same remaining indices for the same input.
        SkinNodePtr skin = make<SkinNode>("model::SkinNode");
        skin->getVertices() = vertices;
        skin->getIndices() = makeIndices(c.indices, c.type);
        EXPECT_EQ(skin->removeDegenerateTriangles(), c.removed);
        EXPECT_EQ(list(skin->getIndices()), c.left);
    }

    // A render node without links keeps its indices; a skin node without
    // bones still removes.
    RenderNodePtr node = createRenderNode(registry());
    // With its links cleared, the render node reports 0 and leaves the degenerate (0,0,1) in
    // place.
    node->getLinks().clear();
    node->getVertices() = vertices;
    node->getIndices() = makeIndices({0, 0, 1});
    EXPECT_EQ(node->removeDegenerateTriangles(), 0u);
    EXPECT_EQ(list(node->getIndices()), (std::vector<uint32_t>{0, 0, 1}));

    // An index beyond the vertices is refused before anything changes.
    node->getLinks().resize(1);
    // Index 4 is past the four vertices (0 to 3). The first triangle (0,0,1) would be removable,
    // so the unchanged list shows the index check runs over all indices before any triangle is
    // removed.
    node->getIndices() = makeIndices({0, 0, 1, 0, 1, 4});
    EXPECT_EQ(invalidSubscript([&] { node->removeDegenerateTriangles(); }), "invalid vector subscript");
    EXPECT_EQ(list(node->getIndices()), (std::vector<uint32_t>{0, 0, 1, 0, 1, 4}));
}

TEST(RenderNodeTest, PurposeAndVersion)
{
    RenderNodePtr node = createRenderNode(registry());
    // Purpose 0 on a fresh node leaves the version at 0.
    node->setPurpose(0);
    EXPECT_EQ(node->getVersion(), 0u);
    node->setPurpose(PURPOSE_WATER_MASK);
    EXPECT_EQ(node->getPurpose(), 1u);
    // A nonzero purpose sets the version to 1.
    EXPECT_EQ(node->getVersion(), 1u);
    node->setPurpose(0);
    EXPECT_EQ(node->getPurpose(), 0u);
    // Going back to purpose 0 keeps version 1 instead of reverting it.
    EXPECT_EQ(node->getVersion(), 1u);
    node->setVersion(2);
    // A nonzero purpose sets version 1 even after version 2 was set by hand, so the version it
    // writes does not depend on the previous value.
    node->setPurpose(5);
    EXPECT_EQ(node->getVersion(), 1u);
}

TEST(RenderNodeTest, TransparentPivotsLiveInTheNode)
{
    RenderNodePtr node = createRenderNode(registry());
    TransparentPivots& pivots = node->getTransparentPivots();
    // data() is read while the container is empty; it stays the same after six pushes, so room for
    // six pivots exists from the start.
    const osg::Vec3f* inside = pivots.data();
    for (int i = 0; i < 6; ++i)
        pivots.push_back(osg::Vec3f(float(i), 0, 0));
    EXPECT_EQ(pivots.data(), inside);
    // A seventh push still works and keeps earlier entries and order; the buffer address is not
    // checked past six.
    pivots.push_back(osg::Vec3f(6, 0, 0));
    EXPECT_EQ(pivots.size(), 7u);
    EXPECT_EQ(pivots[6], osg::Vec3f(6, 0, 0));

    // clone copies all seven pivots into the new node.
    ObjectPtr<INode> copy = node->clone();
    EXPECT_EQ(static_cast<RenderNode&>(*copy).getTransparentPivots().size(), 7u);
}

TEST(RenderNodeTest, CopySharesMaterialAndControlNodes)
{
    RenderNodePtr node = triangleNode();
    NodePtr control = make<Node>("model::Node");
    node->setParent(0, control);
    node->setPurpose(1);
    node->setName("mesh");
    node->getProperties().push_back(createFloatProperty(registry(), "p", 1.0f));

    // clone returns an INode pointer; the static_cast holds because the source is a RenderNode and
    // clone keeps the type, as the registry test checks.
    ObjectPtr<RenderNode> copy(static_cast<RenderNode*>(node->clone().get()));
    // The material, the control node and the property objects are shared by pointer. Purpose, the
    // version 1 set by setPurpose, and the name are copied.
    EXPECT_EQ(copy->getMaterial(), node->getMaterial());
    EXPECT_EQ(copy->getParent(0), control);
    EXPECT_EQ(copy->getPurpose(), 1u);
    EXPECT_EQ(copy->getVersion(), 1u);
    EXPECT_STREQ(copy->getName(), "mesh");
    EXPECT_EQ(copy->getProperties()[0], node->getProperties()[0]);
    // The geometry is its own.
    copy->getIndices().indices.clear();
    // Clearing the copy's indices leaves the original with its three, so the index list is copied,
    // not shared.
    EXPECT_EQ(node->getIndices().indices.size(), 3u);
}

TEST(RenderNodeTest, Arguments)
{
    PropertiesSetPtr material = makeMaterial({{POSITION0, 4}});
    // The animated uniform carries argument 6; the static float uniform "s" adds no argument.
    material->getUniforms().push_back(createAnimatedFloatProperty(registry(), "u", 6, {}));
    material->getUniforms().push_back(createFloatProperty(registry(), "s", 1.0f));

    RenderNodePtr render = createRenderNode(registry());
    // A fresh node yields nothing even though link 0 exists, because its argument is NO_ARGUMENT
    // and such entries are skipped.
    EXPECT_EQ(arguments(*render), std::vector<uint32_t>{});
    render->getProperties().push_back(createAnimatedFloatProperty(registry(), "a", 2, {}));
    render->getProperties().push_back(createAnimatedFloatProperty(registry(), "none", NO_ARGUMENT, {}));
    render->setMaterial(PropertiesSetPtr(material));
    render->getLinks().resize(3);
    render->setDamageArgument(0, 9);
    render->setDamageArgument(2, 1);
    // The order is the node's animated properties (2, with "none" skipped), then material uniforms
    // (6), then damage arguments in link order (9 from link 0, link 1's NO_ARGUMENT skipped, 1
    // from link 2).
    EXPECT_EQ(arguments(*render), (std::vector<uint32_t>{2, 6, 9, 1}));

    NumberNodePtr number = createNumberNode(registry());
    number->setMaterial(PropertiesSetPtr(material));
    number->setDamageArgument(0, 4);
    // Each entry holds two argument fields. Reading them in list and entry order while skipping
    // NO_ARGUMENT gives 3, 8, 5, 7.
    number->setNumberLists({{{3, 0.5f, NO_ARGUMENT, 0.0f}, {NO_ARGUMENT, 1.0f, 8, 2.0f}}, {{5, 0.0f, 7, 0.0f}}});
    // For a number node, the material comes first (6), then the damage argument (4), then the
    // number-list arguments.
    EXPECT_EQ(arguments(*number), (std::vector<uint32_t>{6, 4, 3, 8, 5, 7}));

    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    skin->setMaterial(PropertiesSetPtr(material));
    EXPECT_EQ(arguments(*skin), (std::vector<uint32_t>{6}));
    // The skin has no bones, yet index 99 is accepted without a throw and its value 12 is
    // reported; the skin tests also read this one damage argument back through other indices.
    skin->setDamageArgument(99, 12);
    EXPECT_EQ(arguments(*skin), (std::vector<uint32_t>{6, 12}));
}

TEST(RenderNodeTest, ApplyMatrixMovesTheVerticesOfOneLink)
{
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(makeMaterial({{POSITION0, 4}, {NORMAL0, 3}}));
    // RenderNodeParents(2) gives two default links. The fourth floats 0, 1 and 1 put vertex 0 on
    // link 0 and vertices 1 and 2 on link 1.
    node->setGeometryAndParents(
        makeVertices({{POSITION0, 4, {1, 2, 3, 0, 1, 2, 3, 1, 4, 5, 6, 1}}, {NORMAL0, 3, {1, 0, 0, 1, 0, 0, 0, 0, 1}}}),
        makeIndices({0, 1, 2}), RenderNodeParents(2));

    EXPECT_TRUE(node->applyMatrix(1, translationMatrix(10, 20, 30)));
    // Translating link 1 by (10,20,30) moves only vertices 1 and 2, e.g. (1,2,3) to (11,22,33).
    // The fourth floats stay as link indices, and the normals do not change under a translation.
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{1, 2, 3, 0, 11, 22, 33, 1, 14, 25, 36, 1}));
    EXPECT_EQ(data(node->getVertices(), NORMAL0), (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 1}));

    // A scale turns the normals by the normal matrix and keeps them of unit
    // length.
    EXPECT_TRUE(node->applyMatrix(0, scaleMatrix(2, 4, 8)));
    // Scaling link 0 by (2,4,8) turns (1,2,3) into (2,8,24). Normal (1,0,0) under the normal
    // matrix diag(1/2,1/4,1/8) gives (0.5,0,0), which is then normalised back to (1,0,0).
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{2, 8, 24, 0, 11, 22, 33, 1, 14, 25, 36, 1}));
    EXPECT_EQ(data(node->getVertices(), NORMAL0), (std::vector<float>{1, 0, 0, 1, 0, 0, 0, 0, 1}));

    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    skin->resizeParents(2);
    // For a skin the fourth float names the bone: vertex 0 belongs to bone 0 and vertex 1 to bone
    // 1.
    skin->getVertices() = makeVertices({{POSITION0, 4, {1, 1, 1, 0, 2, 2, 2, 1}}});
    EXPECT_TRUE(skin->applyMatrix(1, translationMatrix(1, 0, 0)));
    EXPECT_EQ(data(skin->getVertices(), POSITION0), (std::vector<float>{1, 1, 1, 0, 3, 2, 2, 1}));
    // Bone indices are checked against the two bones, so index 2 throws.
    EXPECT_EQ(invalidSubscript([&] { skin->applyMatrix(2, identityMatrix()); }), "invalid vector subscript");
}

TEST(RenderNodeTest, BoundsPerLinkOrBone)
{
    // Unskinned: three-component positions all belong to every link.
    RenderNodePtr node = createRenderNode(registry());
    node->getLinks().resize(2);
    // Two three-component positions, (1,-2,3) and (-4,5,0.5), have no link index, so both links
    // get the box spanning both: min (-4,-2,0.5), max (1,5,3).
    node->getVertices() = makeVertices({{POSITION0, 3, {1, -2, 3, -4, 5, 0.5f}}});
    BoundingBox box;
    node->getBoundingBox(box, 0);
    expectBox(box, {-4, -2, 0.5f}, {1, 5, 3});
    node->getBoundingBox(box, 1);
    expectBox(box, {-4, -2, 0.5f}, {1, 5, 3});

    // Four components: the vertices of the link only.
    node->getVertices() = makeVertices({{POSITION0, 4, {1, 2, 3, 0, -1, -2, -3, 0, 7, 7, 7, 1}}});
    node->getBoundingBox(box, 0);
    expectBox(box, {-1, -2, -3}, {1, 2, 3});
    node->getBoundingBox(box, 1);
    expectBox(box, {7, 7, 7}, {7, 7, 7});

    // Skinned: the vertices of the bone; a bone without vertices gives the
    // empty box.
    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    skin->resizeParents(3);
    // Bone 1 owns (1,1,1) and (3,0,2), so its box is min (1,0,1) and max (3,1,2); bone 0 owns
    // (9,9,9); bone 2 owns nothing.
    skin->getVertices() = makeVertices({{POSITION0, 4, {1, 1, 1, 1, 3, 0, 2, 1, 9, 9, 9, 0}}});
    skin->getBoundingBox(box, 1);
    expectBox(box, {1, 0, 1}, {3, 1, 2});
    skin->getBoundingBox(box, 0);
    expectBox(box, {9, 9, 9}, {9, 9, 9});
    // min is set to zeros before the query, so getting the empty box back shows getBoundingBox
    // resets the box instead of growing the caller's value.
    box.min.set(0, 0, 0);
    skin->getBoundingBox(box, 2);
    expectEmptyBox(box);
    EXPECT_EQ(invalidSubscript([&] { skin->getBoundingBox(box, 3); }), "invalid vector subscript");
}

TEST(SkinNodeTest, NewSkinNode)
{
    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    // A new skin has no bones, yet getDamageArgument(0) returns NO_ARGUMENT without throwing,
    // unlike the per-bone accessors.
    EXPECT_EQ(skin->getNumParents(), 0u);
    EXPECT_EQ(skin->getDamageArgument(0), NO_ARGUMENT);
    expectEmptyBox(skin->getSkinBox());
    EXPECT_EQ(skin->getVersion(), 0u);
    EXPECT_EQ(skin->getNumPrimitives(), 0u);
    EXPECT_TRUE(skin->getTransparentPivots().empty());
}

TEST(SkinNodeTest, BonesAreParents)
{
    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    NodePtr plain = make<Node>("model::Node");
    // Only model::Bone and model::ArgAnimatedBone objects are accepted as skin parents;
    // model::Node is not.
    NodePtr bone = make<Node>("model::Bone");
    NodePtr animatedBone = make<Node>("model::ArgAnimatedBone");

    skin->resizeParents(3);
    EXPECT_EQ(skin->getNumParents(), 3u);
    EXPECT_FALSE(skin->getParent(0));

    skin->setParent(1, bone);
    skin->setParent(2, animatedBone);
    EXPECT_EQ(skin->getParent(1), bone);
    EXPECT_EQ(skin->getParent(2), animatedBone);
    // getBones holds the same object seen through its IBone interface, so getParent and getBones
    // refer to one bone.
    EXPECT_EQ(skin->getBones()[1].get(), dynamic_cast<IBone*>(bone.get()));

    // A node that is not a bone is ignored, whatever the index.
    skin->setParent(1, plain);
    EXPECT_EQ(skin->getParent(1), bone);
    // A non-bone at index 7 and a null at index 0 are both ignored silently. A bone at index 3
    // throws, so the bone check runs before the index check.
    skin->setParent(7, plain);
    skin->setParent(0, nullptr);
    EXPECT_EQ(skin->getNumParents(), 3u);
    EXPECT_EQ(invalidSubscript([&] { skin->setParent(3, bone); }), "invalid vector subscript");
    EXPECT_EQ(invalidSubscript([&] { skin->getParent(3); }), "invalid vector subscript");

    // Shrinking keeps the bones below the new size, and growing again adds empty slots while
    // leaving bone 1 in place.
    skin->resizeParents(2);
    EXPECT_EQ(skin->getNumParents(), 2u);
    EXPECT_EQ(skin->getParent(1), bone);
    skin->resizeParents(4);
    EXPECT_FALSE(skin->getParent(3));
    EXPECT_EQ(skin->getParent(1), bone);
}

TEST(SkinNodeTest, BonesAreHeldByTheSkin)
{
    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    skin->resizeParents(1);
    const size_t before = registry().getNumAlivedObjects();
    {
        NodePtr bone = make<Node>("model::Bone");
        bone->setName("hand");
        // The local NodePtr goes out of scope at the brace, but the alive count stays one higher,
        // so the skin keeps the bone alive through its own reference.
        skin->setParent(0, bone);
    }
    EXPECT_EQ(registry().getNumAlivedObjects(), before + 1);
    EXPECT_STREQ(skin->getParent(0)->getName(), "hand");
    EXPECT_STREQ(skin->getBones()[0]->getNode()->getName(), "hand");
    // Dropping every bone releases the last reference and the count returns to its earlier value.
    skin->resizeParents(0);
    EXPECT_EQ(registry().getNumAlivedObjects(), before);
}

TEST(SkinNodeTest, SkinBoxSetsTheVersion)
{
    // Each row is min x, y, z, max x, y, z and the version setSkinBox should leave. Version 1
    // results only when min is at most max on every axis (equality counts); otherwise version 0,
    // including for the inverted empty box.
    const struct {
        float box[6];
        uint32_t version;
    } cases[] = {
        {{0, 0, 0, 1, 1, 1}, 1},
        {{2, 2, 2, 2, 2, 2}, 1}, // min = max
        {{1.5f, 0, 0, 1, 1, 1}, 0},
        {{0, 0, 3, 1, 1, 1}, 0},
        {{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}, 0},
    };
    for (const auto& c : cases) {
        SkinNodePtr skin = make<SkinNode>("model::SkinNode");
        // Version 2 is set first, so both results show setSkinBox overwrites the version in either
        // direction.
        skin->setVersion(2);
        skin->setSkinBox(c.box[0], c.box[1], c.box[2], c.box[3], c.box[4], c.box[5]);
        EXPECT_EQ(skin->getVersion(), c.version) << c.box[0];
        // The box is stored exactly as given even when it is inverted, e.g. x from 1.5 to 1.
        expectBox(skin->getSkinBox(), {c.box[0], c.box[1], c.box[2]}, {c.box[3], c.box[4], c.box[5]});
    }
}

TEST(SkinNodeTest, SetGeometry)
{
    SkinNodePtr skin = make<SkinNode>("model::SkinNode");
    const Vertices vertices = makeVertices({{POSITION0, 4, {1, 2, 3, 2}}});
    // Refused without a material, like the render node.
    skin->setGeometry(vertices, makeIndices({0}));
    EXPECT_TRUE(skin->getVertices().getAttributes().empty()); // no material

    skin->setMaterial(makeMaterial({{POSITION0, 3}}));
    skin->setGeometry(vertices, makeIndices({0}));
    EXPECT_TRUE(skin->getVertices().getAttributes().empty()); // other format

    skin->setMaterial(makeMaterial({{POSITION0, 4}}));
    skin->resizeParents(3);
    skin->setDamageArgument(0, 5);
    // Accepted: the fourth float 2 stays as a bone index, unlike RenderNode::setGeometry, which
    // resets it to 0. The three bones and the damage argument 5, read here through index 1, are
    // kept.
    skin->setGeometry(vertices, makeIndices({0, 0, 0}));
    EXPECT_EQ(data(skin->getVertices(), POSITION0), (std::vector<float>{1, 2, 3, 2})); // bone 2 stays
    EXPECT_EQ(skin->getNumPrimitives(), 1u);
    EXPECT_EQ(skin->getNumParents(), 3u);
    EXPECT_EQ(skin->getDamageArgument(1), 5u);

    // Empty containers are taken.
    skin->setMaterial(makeMaterial({}));
    // With an empty material, empty vertices and empty indices are accepted, which
    // RenderNode::setGeometry refuses.
    skin->setGeometry(Vertices(), Indices());
    EXPECT_TRUE(skin->getVertices().getAttributes().empty());
    EXPECT_TRUE(skin->getIndices().indices.empty());
}
