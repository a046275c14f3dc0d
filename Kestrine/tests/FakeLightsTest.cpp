/*
 * Exercises the fake omni, spot and vertex-based spot light nodes: their defaults, how setLights
 * and setDirections reshape links, directions and version, per-link bounding boxes, applyMatrix on
 * positions and directions, argument collection, cloning, and the merge checks and merges. The
 * helpers build lights with fixed uv and back-side values, so a merged or cloned light can be
 * matched to the one it came from. Tree gives the merge tests a control hierarchy with plain, LOD
 * and visibility children. Each merge case changes a baseline pair of spot nodes, and omni nodes
 * mirroring that pair are checked against the same expectations.
 */
#include "RenderTestSupport.h"

#include "nodes/FakeLightsMerge.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLights3Node.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/NodeTree.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

using namespace rendertest;

namespace {

// Every omni light gets the same uv1 and uv2, so merged lights keep values that tests can check,
// such as uv2 after a merge; only position, size and link vary.
FakeOmniLight omni(double x, double y, double z, float size, uint32_t link = 0)
{
    FakeOmniLight light;
    light.position.set(x, y, z);
    light.uv1.set(0.25f, 0.9f);
    light.uv2.set(0.5f, 0.7f);
    light.size = size;
    light.link = link;
    return light;
}

// Assigning through the base reference fills the omni part from omni(), then the back-side fields
// are set; a merge test later expects backUv2 and backSide to survive.
FakeSpotLight spot(double x, double y, double z, float size, uint32_t link = 0)
{
    FakeSpotLight light;
    static_cast<FakeOmniLight&>(light) = omni(x, y, z, size, link);
    light.backUv1.set(0.0f, 0.0f);
    light.backUv2.set(0.25f, 0.5f);
    light.backSide = 1;
    return light;
}

// Compares each axis exactly rather than within a tolerance, so the expected corners must be
// exactly representable floats.
void expectBox(const BoundingBox& box, osg::Vec3f min, osg::Vec3f max)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box.min[axis], min[axis]) << "axis " << axis;
        EXPECT_EQ(box.max[axis], max[axis]) << "axis " << axis;
    }
}

// FLT_MAX mins and -FLT_MAX maxes are what getBoundingBox leaves for a link with no lights, even
// when the box held other values before the call.
void expectEmptyBox(const BoundingBox& box)
{
    expectBox(box, {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX});
}

// Collects positions in light order, so a whole vector comparison also checks that the order was
// kept.
template <class Lights>
std::vector<osg::Vec3d> positions(const Lights& lights)
{
    std::vector<osg::Vec3d> out;
    for (const auto& light : lights)
        out.push_back(light.position);
    return out;
}

template <class Lights>
std::vector<uint32_t> linksOf(const Lights& lights)
{
    std::vector<uint32_t> out;
    for (const auto& light : lights)
        out.push_back(light.link);
    return out;
}

// Runs f and returns the message of the std::out_of_range it throws, which the tests compare with
// the text the library raises.
std::string invalidSubscript(const std::function<void()>& f)
{
    return thrownMessage<std::out_of_range>(f);
}

} // namespace

// A new node of each kind has one parent slot holding null, no primitives and no material; index 1
// is out of range for both getParent and setParent.
TEST(FakeLightsTest, NewNodes)
{
    FakeOmniLightsNodePtr omniNode = createFakeOmniLightsNode(registry());
    FakeSpotLightsNodePtr spotNode = createFakeSpotLightsNode(registry());
    ObjectPtr<FakeSpotLights3Node> spot3 = make<FakeSpotLights3Node>("model::FakeSpotLights3Node");
    for (BaseRenderNode* node : std::initializer_list<BaseRenderNode*>{omniNode.get(), spotNode.get(), spot3.get()}) {
        EXPECT_EQ(node->getNumParents(), 1u);
        EXPECT_FALSE(node->getParent(0));
        EXPECT_EQ(node->getNumPrimitives(), 0u);
        EXPECT_EQ(node->getDamageArgument(0), NO_ARGUMENT);
        // setDamageArgument has no effect on these nodes: the argument still reads NO_ARGUMENT
        // afterwards.
        node->setDamageArgument(0, 5);
        EXPECT_EQ(node->getDamageArgument(0), NO_ARGUMENT);
        EXPECT_FALSE(node->getMaterial());
        EXPECT_EQ(invalidSubscript([&] { node->getParent(1); }), "invalid vector subscript");
        EXPECT_EQ(invalidSubscript([&] { node->setParent(1, nullptr); }), "invalid vector subscript");
    }
    EXPECT_EQ(omniNode->getVersion(), 0u);
    // Spot nodes start at version 1, omni and vertex-based spot nodes at 0; setting directions
    // raises a spot node to 2.
    EXPECT_EQ(spotNode->getVersion(), 1u);
    EXPECT_EQ(spot3->getVersion(), 0u);
    // A new spot node's single link holds a zero vector and no directions.
    EXPECT_EQ(spotNode->getLinks()[0].vector, osg::Vec3f(0, 0, 0));
    EXPECT_TRUE(spotNode->getDirections().empty());

    ObjectPtr<AnimatedFakeOmniLightsNode> animated = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode");
    EXPECT_EQ(animated->getArgument(), NO_ARGUMENT);
    EXPECT_TRUE(animated->getValues().empty());
    ObjectPtr<AnimatedFakeSpotLightsNode> animatedSpot =
        make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode");
    EXPECT_EQ(animatedSpot->getArgument(), NO_ARGUMENT);
    EXPECT_EQ(animatedSpot->getVersion(), 1u);
}

// setLights leaves exactly one link: extra links are dropped, and an emptied list gets one null
// link back.
TEST(FakeLightsTest, SetLightsKeepsOneLink)
{
    FakeOmniLightsNodePtr node = createFakeOmniLightsNode(registry());
    NodePtr a = make<Node>("model::Node");
    node->getLinks().resize(3);
    node->setParent(0, a);
    node->setLights({omni(0, 0, 0, 1), omni(1, 0, 0, 1), omni(2, 0, 0, 1)});
    EXPECT_EQ(node->getNumParents(), 1u);
    EXPECT_EQ(node->getParent(0), a);
    // Each light counts as two primitives: 3 lights give 6, and 2 spot lights give 4 below.
    EXPECT_EQ(node->getNumPrimitives(), 6u);
    node->getLinks().clear();
    node->setLights({});
    EXPECT_EQ(node->getNumParents(), 1u);
    EXPECT_FALSE(node->getParent(0));
    EXPECT_EQ(node->getNumPrimitives(), 0u);

    FakeSpotLightsNodePtr spots = createFakeSpotLightsNode(registry());
    // Spot links pair a control node with a vector; setLights keeps the first link with its vector
    // and drops the pushed second one.
    spots->getLinks()[0] = {a, {1, 2, 3}};
    spots->getLinks().push_back({a, {4, 5, 6}});
    spots->setLights({spot(0, 0, 0, 1), spot(1, 1, 1, 1)});
    ASSERT_EQ(spots->getNumParents(), 1u);
    EXPECT_EQ(spots->getLinks()[0].vector, osg::Vec3f(1, 2, 3));
    EXPECT_EQ(spots->getNumPrimitives(), 4u);
    spots->setParent(0, nullptr);
    EXPECT_EQ(spots->getLinks()[0].vector, osg::Vec3f(1, 2, 3)); // the vector stays
    spots->getLinks().clear();
    spots->setLights({});
    ASSERT_EQ(spots->getNumParents(), 1u);
    // The link recreated after clearing holds a zero vector, not the old (1, 2, 3).
    EXPECT_EQ(spots->getLinks()[0].vector, osg::Vec3f(0, 0, 0));
}

// setDirections returns whether the new list is non-empty; clearing the directions keeps version 2
// instead of lowering it to 1.
TEST(FakeLightsTest, Directions)
{
    FakeSpotLightsNodePtr node = createFakeSpotLightsNode(registry());
    EXPECT_FALSE(node->setDirections({}));
    EXPECT_EQ(node->getVersion(), 1u);
    EXPECT_TRUE(node->setDirections({{0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(node->getVersion(), 2u);
    EXPECT_EQ(node->getDirections().size(), 2u);
    EXPECT_FALSE(node->setDirections({}));
    EXPECT_TRUE(node->getDirections().empty());
    EXPECT_EQ(node->getVersion(), 2u);
}

// A link's box is the union of cubes of edge size centred on its lights: size 2 at the origin
// gives -1..1; size 1 at (5, -1, 0.5) gives 4.5..5.5, -1.5..-0.5, 0..1.
TEST(FakeLightsTest, LightCubes)
{
    FakeOmniLightsNodePtr node = createFakeOmniLightsNode(registry());
    node->setLights({omni(0, 0, 0, 2), omni(5, -1, 0.5, 1, 1)});
    node->getLinks().resize(3);
    BoundingBox box;
    node->getBoundingBox(box, 0);
    expectBox(box, {-1, -1, -1}, {1, 1, 1});
    node->getBoundingBox(box, 1);
    expectBox(box, {4.5f, -1.5f, 0}, {5.5f, -0.5f, 1});
    box.max.set(1, 1, 1);
    // Link 2 has no lights and link 7 is past the links, and both give the empty box without
    // throwing.
    node->getBoundingBox(box, 2);
    expectEmptyBox(box);
    node->getBoundingBox(box, 7);
    expectEmptyBox(box);

    // The cube is computed in f64: 2^24 + 1 is no f32, its neighbours are.
    node->setLights({omni(16777217.0, 0, 0, 2), omni(0, 0, 0, 0)});
    node->getBoundingBox(box, 0);
    // The size 0 light at the origin adds its bare point, so min x is 0 while y and z come from
    // the other cube's edge of 2.
    expectBox(box, {0, -1, -1}, {16777218.0f, 1, 1});

    FakeSpotLightsNodePtr spots = createFakeSpotLightsNode(registry());
    spots->setLights({spot(1, 1, 1, 4), spot(0, 0, 0, 1, 1)});
    spots->getBoundingBox(box, 0);
    // The size 4 spot at (1, 1, 1) spans -1..3 on each axis; the link 1 spot is left out.
    expectBox(box, {-1, -1, -1}, {3, 3, 3});
}

TEST(FakeLightsTest, ApplyMatrixDividesByW)
{
    // p x m with m03 = 1: w = x + 1.
    osg::Matrixd m = translationMatrix(4, 0, 0);
    m(0, 3) = 1;
    FakeOmniLightsNodePtr node = createFakeOmniLightsNode(registry());
    node->setLights({omni(1, 2, 3, 1), omni(1, 2, 3, 1, 1), omni(-3, 0, 1, 1)});
    // Only link 0 lights move. For (1, 2, 3): x' = 1 + 4 = 5 and w = 2, giving (2.5, 1, 1.5). For
    // (-3, 0, 1): x' = 1 and w = -2, giving (-0.5, 0, -0.5).
    EXPECT_TRUE(node->applyMatrix(0, m));
    EXPECT_EQ(positions(node->getLights()),
              (std::vector<osg::Vec3d>{{2.5, 1, 1.5}, {1, 2, 3}, {-0.5, 0, -0.5}}));

    // A plain translation.
    EXPECT_TRUE(node->applyMatrix(1, translationMatrix(0.1, 0, 0)));
    EXPECT_EQ(node->getLights()[1].position, osg::Vec3d(1.1, 2, 3));
    // No light on the link: nothing moves.
    EXPECT_TRUE(node->applyMatrix(5, translationMatrix(1, 1, 1)));
    EXPECT_EQ(node->getLights()[0].position, osg::Vec3d(2.5, 1, 1.5));
}

TEST(FakeLightsTest, ApplyMatrixTurnsSpotDirections)
{
    FakeSpotLightsNodePtr node = createFakeSpotLightsNode(registry());
    node->setLights({spot(1, 1, 1, 1), spot(2, 2, 2, 1, 1), spot(3, 3, 3, 1)});
    // Scaling (1, 1, 1) by (2, 3, 4) gives (2, 3, 4); the link 1 light at (2, 2, 2) stays where it
    // is.
    EXPECT_TRUE(node->applyMatrix(0, scaleMatrix(2, 3, 4)));
    EXPECT_EQ(node->getLights()[0].position, osg::Vec3d(2, 3, 4));
    EXPECT_EQ(node->getLights()[1].position, osg::Vec3d(2, 2, 2));

    // Directions are indexed like the lights: entry 1 belongs to the link 1 light, and entry 2 is
    // a zero vector on a link 0 light.
    node->setDirections({{0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}});
    EXPECT_TRUE(node->applyMatrix(0, scaleMatrix(2, 3, 4)));
    const osg::Vec3f d = node->getDirections()[0];
    // (1.2, 2.4, 0) over its length.
    EXPECT_NEAR(d.x(), 1.2 / std::sqrt(7.2), 1e-6);
    EXPECT_NEAR(d.y(), 2.4 / std::sqrt(7.2), 1e-6);
    EXPECT_EQ(d.z(), 0.0f);
    EXPECT_NEAR(d.length(), 1.0f, 1e-6f);
    EXPECT_EQ(node->getDirections()[1], osg::Vec3f(0, 0, 1)); // link 1: not turned
    EXPECT_EQ(node->getDirections()[2], osg::Vec3f(0, 0, 0)); // length 0 stays

    // The translation row does not reach the directions.
    node->setDirections({{0, 1, 0}, {0, 0, 1}, {1, 0, 0}});
    EXPECT_TRUE(node->applyMatrix(0, translationMatrix(5, 5, 5)));
    EXPECT_EQ(node->getDirections()[0], osg::Vec3f(0, 1, 0));
    EXPECT_EQ(node->getDirections()[2], osg::Vec3f(1, 0, 0));

    // A direction list shorter than the link's lights is refused before any
    // light moves.
    node->setDirections({{0, 1, 0}, {0, 0, 1}});
    const std::vector<osg::Vec3d> before = positions(node->getLights());
    // Light 2 is on link 0 but direction 2 is missing, so the call throws out_of_range before any
    // position changes.
    EXPECT_EQ(invalidSubscript([&] { node->applyMatrix(0, translationMatrix(1, 0, 0)); }), "invalid vector subscript");
    EXPECT_EQ(positions(node->getLights()), before);
    // Link 1's light has its direction.
    EXPECT_TRUE(node->applyMatrix(1, translationMatrix(1, 0, 0)));
}

// The fourth POSITION0 float picks each vertex's link (0, 1, 1 here), and each vertex counts as
// two primitives, so 3 vertices give 6.
TEST(FakeLightsTest, FakeSpotLights3NodeHoldsVertices)
{
    ObjectPtr<FakeSpotLights3Node> node = make<FakeSpotLights3Node>("model::FakeSpotLights3Node");
    node->getLinks().resize(2);
    node->getVertices() = makeVertices({{POSITION0, 4, {1, 1, 1, 0, 2, 2, 2, 1, 3, 3, 3, 1}}});
    EXPECT_EQ(node->getNumPrimitives(), 6u);
    EXPECT_TRUE(node->applyMatrix(1, translationMatrix(1, 0, 0)));
    // Only the link 1 vertices move by +1 in x; the fourth float is left as it was.
    EXPECT_EQ(data(node->getVertices(), POSITION0), (std::vector<float>{1, 1, 1, 0, 3, 2, 2, 1, 4, 3, 3, 1}));
    BoundingBox box;
    node->getBoundingBox(box, 1);
    expectBox(box, {3, 2, 2}, {4, 3, 3});
    node->getBoundingBox(box, 0);
    // Link 0 has a single vertex and no size, so its box shrinks to the point (1, 1, 1).
    expectBox(box, {1, 1, 1}, {1, 1, 1});
}

// arguments lists property arguments first, then material uniforms, then the node's own argument;
// NO_ARGUMENT is left out.
TEST(FakeLightsTest, Arguments)
{
    PropertiesSetPtr material = makeMaterial({});
    material->getUniforms().push_back(createAnimatedFloatProperty(registry(), "luminance", 4, {}));

    ObjectPtr<AnimatedFakeOmniLightsNode> omniNode =
        make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode");
    omniNode->getProperties().push_back(createAnimatedFloatProperty(registry(), "p", 1, {}));
    // Each node gets its own PropertiesSetPtr to the same material, so every node below reports
    // luminance's argument 4.
    omniNode->setMaterial(PropertiesSetPtr(material));
    EXPECT_EQ(arguments(*omniNode), (std::vector<uint32_t>{1, 4}));
    omniNode->setArgument(7);
    EXPECT_EQ(arguments(*omniNode), (std::vector<uint32_t>{1, 4, 7}));

    ObjectPtr<AnimatedFakeSpotLightsNode> spotNode =
        make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode");
    spotNode->setArgument(2);
    EXPECT_EQ(arguments(*spotNode), (std::vector<uint32_t>{2}));
    spotNode->setMaterial(PropertiesSetPtr(material));
    // For the spot node the material's 4 comes before its own argument 2.
    EXPECT_EQ(arguments(*spotNode), (std::vector<uint32_t>{4, 2}));

    FakeSpotLightsNodePtr plain = createFakeSpotLightsNode(registry());
    plain->setMaterial(PropertiesSetPtr(material));
    EXPECT_EQ(arguments(*plain), (std::vector<uint32_t>{4}));
    ObjectPtr<FakeSpotLights3Node> spot3 = make<FakeSpotLights3Node>("model::FakeSpotLights3Node");
    spot3->setMaterial(PropertiesSetPtr(material));
    EXPECT_EQ(arguments(*spot3), (std::vector<uint32_t>{4}));
}

// A clone holds the same material and control node, copies lights, directions, version, argument
// and values, and owns its light list.
TEST(FakeLightsTest, CopiesShareMaterialAndLinks)
{
    ObjectPtr<AnimatedFakeSpotLightsNode> node = make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode");
    NodePtr control = make<Node>("model::Node");
    node->setMaterial(makeMaterial({}));
    node->setLights({spot(1, 2, 3, 4)});
    node->setParent(0, control);
    node->setDirections({{0, 1, 0}});
    node->setArgument(3);
    node->setValues(zu::vector<float>(128, 0.5f));

    ObjectPtr<INode> cloned = node->clone();
    auto& copy = static_cast<AnimatedFakeSpotLightsNode&>(*cloned);
    EXPECT_EQ(copy.getMaterial(), node->getMaterial());
    EXPECT_EQ(copy.getParent(0), control);
    EXPECT_EQ(copy.getLights()[0].position, osg::Vec3d(1, 2, 3));
    EXPECT_EQ(copy.getDirections().size(), 1u);
    EXPECT_EQ(copy.getVersion(), 2u);
    EXPECT_EQ(copy.getArgument(), 3u);
    EXPECT_EQ(copy.getValues().size(), 128u);
    // Clearing the copy's lights leaves the original's one light, so the list was duplicated
    // rather than shared.
    copy.getLights().clear();
    EXPECT_EQ(node->getLights().size(), 1u);
}

namespace {

// Control nodes of the fake-light merge tests: root with a, b, a LOD node
// with two levels and a visibility node with one child.
struct Tree {
    // Members initialise in declaration order, so root exists before add hangs a, b, lod and vis
    // under it, and lod1, lod2 and vis1 under their own parents.
    NodePtr root = make<Node>("model::Node");
    NodePtr a = add(root, "model::Node");
    NodePtr b = add(root, "model::Node");
    NodePtr lod = add(root, "model::LodNode");
    NodePtr lod1 = add(lod, "model::Node");
    NodePtr lod2 = add(lod, "model::Node");
    NodePtr vis = add(root, "model::ArgVisibilityNode");
    NodePtr vis1 = add(vis, "model::Node");

    // resetTreeLinks runs on root as each case's tree goes out of scope.
    ~Tree() { resetTreeLinks(root); }

    // className picks the kind of node made, which is how the LOD and visibility parents come
    // about.
    static NodePtr add(const NodePtr& parent, const char* className)
    {
        return parent->insert(make<Node>(className));
    }
};

// Counters with one slot set to 1, as a single refusal of that kind should leave them.
MergeCounters counted(size_t slot)
{
    MergeCounters c{};
    c[slot] = 1;
    return c;
}

using Change = std::function<void(FakeSpotLightsNode& a, FakeSpotLightsNode& b, Tree& tree)>;

// One merge case: a name for the trace, the change made to the baseline pair, the expected omni
// and spot answers, and the counters expected after a refusal.
struct FakeMergeCase {
    const char* name;
    Change change;
    bool omni;
    bool spot;
    MergeCounters counters;
};

} // namespace

// The baseline is two spot nodes sharing a material, one under tree.a and one under tree.b, which
// both kinds may merge; each case changes one thing from it.
TEST(FakeLightsTest, MergeTests)
{
    const MergeCounters none{};
    const FakeMergeCase cases[] = {
        {"two control nodes", [](FakeSpotLightsNode&, FakeSpotLightsNode&, Tree&) {}, true, true, none},
        {"one control node", [](FakeSpotLightsNode&, FakeSpotLightsNode& b, Tree& t) { b.setParent(0, t.a); }, true,
         true, none},
        {"another material", [](FakeSpotLightsNode&, FakeSpotLightsNode& b, Tree&) { b.setMaterial(makeMaterial({})); },
         false, false, counted(MERGE_REFUSED_MATERIAL)},
        {"two links", [](FakeSpotLightsNode&, FakeSpotLightsNode& b, Tree&) { b.getLinks().resize(2); }, false, false,
         none},
        {"material before links",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode&, Tree&) {
             // With a's links cleared and a new material set, the material counter still fires, so
             // the material check comes before the link check.
             a.getLinks().clear();
             a.setMaterial(makeMaterial({}));
         },
         false, false, counted(MERGE_REFUSED_MATERIAL)},
        {"a property",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode&, Tree&) {
             a.getProperties().push_back(createFloatProperty(registry(), "p", 1));
         },
         false, false, counted(MERGE_REFUSED_PROPERTIES)},
        {"under a visibility node", [](FakeSpotLightsNode& a, FakeSpotLightsNode&, Tree& t) { a.setParent(0, t.vis1); },
         false, false, counted(MERGE_REFUSED_VISIBILITY)},
        {"under one LOD node",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode& b, Tree& t) {
             // Two levels of the same LOD node are refused with the LOD counter.
             a.setParent(0, t.lod1);
             b.setParent(0, t.lod2);
         },
         false, false, counted(MERGE_REFUSED_LOD)},
        {"no control node", [](FakeSpotLightsNode&, FakeSpotLightsNode& b, Tree&) { b.setParent(0, nullptr); }, false,
         false, none},
        {"vectors within 1e-5",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode& b, Tree&) {
             a.getLinks()[0].vector.set(1, 0, 0);
             // 1.000005 - 1 = 5e-6 lies within 1e-5, so the links count as equal; 0.0001 in the
             // next case does not.
             b.getLinks()[0].vector.set(1.000005f, 0, 0);
         },
         true, true, none},
        {"vectors apart",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode& b, Tree&) {
             a.getLinks()[0].vector.set(1, 0, 0);
             // Omni nodes have no vectors or directions, so the spot-only cases still merge as
             // omni nodes.
             b.getLinks()[0].vector.set(1, 0.0001f, 0);
         },
         true, false, counted(MERGE_REFUSED_SPOT_LINK)},
        {"directions on one node",
         [](FakeSpotLightsNode&, FakeSpotLightsNode& b, Tree&) { b.setDirections({{0, 1, 0}}); }, true, false,
         counted(MERGE_REFUSED_SPOT_LINK)},
        {"directions on both",
         [](FakeSpotLightsNode& a, FakeSpotLightsNode& b, Tree&) {
             a.setDirections({{0, 1, 0}});
             b.setDirections({{1, 0, 0}});
         },
         true, true, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        PropertiesSetPtr material = makeMaterial({});
        // The spot nodes carry the case; omni nodes mirror their links,
        // material and properties.
        FakeSpotLightsNodePtr a = createFakeSpotLightsNode(registry());
        FakeSpotLightsNodePtr b = createFakeSpotLightsNode(registry());
        a->setMaterial(PropertiesSetPtr(material));
        b->setMaterial(PropertiesSetPtr(material));
        a->setParent(0, tree.a);
        b->setParent(0, tree.b);
        c.change(*a, *b, tree);

        // The omni mirror takes the same material, the control nodes of the spot links without
        // their vectors, and the same properties; its own starting link is cleared first.
        const auto mirror = [](const FakeSpotLightsNode& from) {
            FakeOmniLightsNodePtr to = createFakeOmniLightsNode(registry());
            to->setMaterial(PropertiesSetPtr(from.getMaterialPtr()));
            to->getLinks().clear();
            for (const FakeSpotLightsParent& link : from.getLinks())
                to->getLinks().push_back(link.node);
            to->getProperties() = from.getProperties();
            return to;
        };
        FakeOmniLightsNodePtr omniA = mirror(*a);
        FakeOmniLightsNodePtr omniB = mirror(*b);

        MergeCounters counters{};
        EXPECT_EQ(canMergeFakeOmniLights(*omniA, *omniB, counters), c.omni);
        const MergeCounters omniCounters = counters;
        counters = {};
        EXPECT_EQ(canMergeFakeSpotLights(*a, *b, counters), c.spot);
        EXPECT_EQ(counters, c.counters);
        // A successful omni check must count nothing, and an omni refusal must count exactly what
        // the spot refusal did.
        if (c.omni)
            EXPECT_EQ(omniCounters, none);
        else
            EXPECT_EQ(omniCounters, c.counters);

        // A node never merges with itself.
        EXPECT_FALSE(canMergeFakeSpotLights(*a, *a, counters));
        EXPECT_FALSE(canMergeFakeOmniLights(*omniA, *omniA, counters));
    }
}

TEST(FakeLightsTest, MergeFakeOmniLights)
{
    Tree tree;
    PropertiesSetPtr material = makeMaterial({});
    // The name "member" is set so the test can check that the merged node does not inherit it.
    auto node = [&](const NodePtr& control, FakeOmniLights lights) {
        FakeOmniLightsNodePtr n = createFakeOmniLightsNode(registry());
        n->setMaterial(PropertiesSetPtr(material));
        n->setLights(lights);
        n->setParent(0, control);
        n->setName("member");
        return n;
    };
    // The root pointer is never dereferenced here; it is only set on the first member and expected
    // back on the merged node.
    auto* root = reinterpret_cast<RootNode*>(uintptr_t(0x3000));

    // One control node: one link, every light on it.
    std::vector<FakeOmniLightsNodePtr> group = {node(tree.a, {omni(0, 0, 0, 1), omni(1, 0, 0, 1)}),
                                               node(tree.a, {omni(2, 0, 0, 1)})};
    group[0]->setRoot(root);
    // The merged node keeps the material and the first member's root, has one link per distinct
    // control node, and concatenates the lights in member order with their links renumbered.
    FakeOmniLightsNodePtr merged = mergeFakeOmniLights(group);
    EXPECT_EQ(merged->getType(), FAKE_OMNI_LIGHTS_NODE_ID);
    ASSERT_EQ(merged->getNumParents(), 1u);
    EXPECT_EQ(merged->getParent(0), tree.a);
    EXPECT_EQ(positions(merged->getLights()), (std::vector<osg::Vec3d>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(linksOf(merged->getLights()), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(merged->getMaterial(), material.get());
    EXPECT_EQ(merged->getRoot(), root);
    EXPECT_STREQ(merged->getName(), "");
    EXPECT_EQ(merged->getVersion(), 0u);
    EXPECT_EQ(merged->getLights()[2].uv2, osg::Vec2f(0.5f, 0.7f));

    // Two control nodes: the second node's lights on link 1.
    group = {node(tree.a, {omni(0, 0, 0, 1)}), node(tree.b, {omni(1, 0, 0, 1), omni(2, 0, 0, 1)}),
             node(tree.a, {omni(3, 0, 0, 1)})};
    merged = mergeFakeOmniLights(group);
    ASSERT_EQ(merged->getNumParents(), 2u);
    EXPECT_EQ(merged->getParent(0), tree.a);
    EXPECT_EQ(merged->getParent(1), tree.b);
    // tree.a becomes link 0 and tree.b link 1, so the lights read 0, then 1 and 1 from the second
    // member, then 0 from the third.
    EXPECT_EQ(linksOf(merged->getLights()), (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(linksOf(group[1]->getLights()), (std::vector<uint32_t>{0, 0})); // members unchanged

    // A single member is returned as it is, not copied; an empty group throws.
    EXPECT_EQ(mergeFakeOmniLights(std::vector<FakeOmniLightsNodePtr>{group[0]}), group[0]);
    EXPECT_EQ(invalidSubscript([] { mergeFakeOmniLights({}); }), "invalid vector subscript");
    // A light on a link its node lacks.
    group[1]->getLights()[0].link = 1;
    // Link 1 on a node with one link fails when the merge maps it to a merged link.
    EXPECT_EQ(invalidSubscript([&] { mergeFakeOmniLights(group); }), "invalid vector subscript");
}

TEST(FakeLightsTest, MergeFakeSpotLights)
{
    Tree tree;
    PropertiesSetPtr material = makeMaterial({});
    auto node = [&](const NodePtr& control, osg::Vec3f vector, FakeSpotLights lights,
                    FakeSpotLightDirections directions) {
        FakeSpotLightsNodePtr n = createFakeSpotLightsNode(registry());
        n->setMaterial(PropertiesSetPtr(material));
        n->setLights(lights);
        // setLights kept one link, which is then given the control node and vector; setDirections
        // with an empty list leaves version 1.
        n->getLinks()[0] = {control, vector};
        n->setDirections(directions);
        return n;
    };

    // Vectors within 1e-5 share a link; another vector on the same node
    // makes another link.
    std::vector<FakeSpotLightsNodePtr> group = {
        node(tree.a, {1, 0, 0}, {spot(0, 0, 0, 1), spot(1, 0, 0, 1)}, {{0, 1, 0}, {0, 0, 1}}),
        node(tree.a, {1.000005f, 0, 0}, {spot(2, 0, 0, 1)}, {{1, 0, 0}}),
        node(tree.a, {0, 1, 0}, {spot(3, 0, 0, 1)}, {{0, -1, 0}}),
        node(tree.b, {1, 0, 0}, {spot(4, 0, 0, 1)}, {{0, 0, -1}}),
    };
    // Links are keyed by control node and a vector within 1e-5, keeping the first vector: a's (1,
    // 0, 0) and (1.000005, 0, 0) share link 0, a's (0, 1, 0) gets link 1 and b gets link 2, so the
    // lights read 0, 0, 0, 1, 2.
    FakeSpotLightsNodePtr merged = mergeFakeSpotLights(group);
    ASSERT_EQ(merged->getNumParents(), 3u);
    EXPECT_EQ(merged->getLinks()[0].node, tree.a);
    EXPECT_EQ(merged->getLinks()[0].vector, osg::Vec3f(1, 0, 0));
    EXPECT_EQ(merged->getLinks()[1].node, tree.a);
    EXPECT_EQ(merged->getLinks()[1].vector, osg::Vec3f(0, 1, 0));
    EXPECT_EQ(merged->getLinks()[2].node, tree.b);
    EXPECT_EQ(linksOf(merged->getLights()), (std::vector<uint32_t>{0, 0, 0, 1, 2}));
    EXPECT_EQ(merged->getLights()[4].backUv2, osg::Vec2f(0.25f, 0.5f));
    EXPECT_EQ(merged->getLights()[4].backSide, 1u);
    EXPECT_EQ(merged->getVersion(), 2u);
    // Directions are concatenated in member order, one per light.
    EXPECT_EQ(std::vector<osg::Vec3f>(merged->getDirections().begin(), merged->getDirections().end()),
              (std::vector<osg::Vec3f>{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}}));

    // Without directions on the first node none are collected.
    group = {node(tree.a, {}, {spot(0, 0, 0, 1)}, {}), node(tree.a, {}, {spot(1, 0, 0, 1)}, {{0, 1, 0}})};
    merged = mergeFakeSpotLights(group);
    EXPECT_TRUE(merged->getDirections().empty());
    // Both members have zero vectors under tree.a, so they share one link.
    EXPECT_EQ(merged->getVersion(), 1u);
    EXPECT_EQ(merged->getNumParents(), 1u);

    // A member with fewer directions than lights.
    group = {node(tree.a, {}, {spot(0, 0, 0, 1)}, {{0, 1, 0}}),
             node(tree.a, {}, {spot(1, 0, 0, 1), spot(2, 0, 0, 1)}, {{0, 1, 0}})};
    // This shortfall raises out_of_range with a different message than the subscript checks above.
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { mergeFakeSpotLights(group); }), "Expected idx < size()");

    EXPECT_EQ(mergeFakeSpotLights(std::vector<FakeSpotLightsNodePtr>{group[1]}), group[1]);
    EXPECT_EQ(invalidSubscript([] { mergeFakeSpotLights({}); }), "invalid vector subscript");
}
