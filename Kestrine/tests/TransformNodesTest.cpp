// The transform-tree node classes: registry names and type ids, visitor
// dispatch, the optimiser operations, copies, and the per-class data.
#include "NodeTestSupport.h"

#include "ClassRegistry.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/BillboardNode.h"
#include "nodes/Bone.h"
#include "nodes/INodeVisitor.h"
#include "nodes/LodNode.h"
#include "nodes/Node.h"
#include "nodes/NodeTree.h"
#include "nodes/TmpNumberRoot.h"
#include "nodes/TransformNode.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using model::Node;
using model::NodePtr;
using model::ObjectPtr;
using nodetest::make;

TEST(NodeTypeId, ClassNames)
{
    // The expected names in type-id order: entry i is the name for id i, 27 in all.
    const char* expected[] = {
        "model::ArgAnimatedBone",
        "model::ArgAnimationNode",
        "model::ArgRotationNode",
        "model::ArgScaleNode",
        "model::ArgPositionNode",
        "model::ArgVisibilityNode",
        "model::Bone",
        "model::Connector",
        "model::LightNode",
        "model::LodNode",
        "model::Node",
        "model::RenderNode",
        "model::BillboardNode",
        "model::ShellNode",
        "model::TreeShellNode",
        "model::SegmentsNode",
        "model::RootNode",
        "model::SkinNode",
        "model::TransformNode",
        "model::FakeOmniLightsNode",
        "model::FakeSpotLightsNode",
        "model::AnimatedFakeOmniLightsNode",
        "model::AnimatedFakeSpotLightsNode",
        "model::NumberNode",
        "model::ShellSkinNode",
        "model::FakeSpotLights3Node",
        "model::TmpNumberRoot",
    };
    // Every id from 0 to 26 has its own name.
    for (uint32_t id = 0; id < 27; ++id)
        EXPECT_STREQ(model::getNodeClassName(id), expected[id]) << id;
    // 27, one past the table, and the largest uint32 both give the fallback name.
    EXPECT_STREQ(model::getNodeClassName(27), "UNKNOWN_NODE_ID");
    EXPECT_STREQ(model::getNodeClassName(0xFFFFFFFFu), "UNKNOWN_NODE_ID");
}

// Names every operation it receives, with the node it got.
class RecordingVisitor : public model::INodeVisitor {
public:
    // Names are appended, so a node that dispatched twice would show both names run together and
    // fail the comparison.
    std::string operation;
    // The address of the node that the last operation received, compared with the address of the
    // node that was visited.
    const void* node = nullptr;

    void visitRootNode(model::RootNode& n) override { record("visitRootNode", &n); }
    void visitConnector(model::Connector& n) override { record("visitConnector", &n); }
    void visitLightNode(model::LightNode& n) override { record("visitLightNode", &n); }
    void visitNumberNode(model::NumberNode& n) override { record("visitNumberNode", &n); }
    void visitSkinNode(model::SkinNode& n) override { record("visitSkinNode", &n); }
    void visitRenderNode(model::RenderNode& n) override { record("visitRenderNode", &n); }
    void visitAnimatedFakeSpotLightsNode(model::AnimatedFakeSpotLightsNode& n) override
    {
        record("visitAnimatedFakeSpotLightsNode", &n);
    }
    void visitFakeSpotLights3Node(model::FakeSpotLights3Node& n) override { record("visitFakeSpotLights3Node", &n); }
    void visitFakeSpotLightsNode(model::FakeSpotLightsNode& n) override { record("visitFakeSpotLightsNode", &n); }
    void visitAnimatedFakeOmniLightsNode(model::AnimatedFakeOmniLightsNode& n) override
    {
        record("visitAnimatedFakeOmniLightsNode", &n);
    }
    void visitFakeOmniLightsNode(model::FakeOmniLightsNode& n) override { record("visitFakeOmniLightsNode", &n); }
    void visitSegmentsNode(model::SegmentsNode& n) override { record("visitSegmentsNode", &n); }
    void visitShellSkinNode(model::ShellSkinNode& n) override { record("visitShellSkinNode", &n); }
    void visitShellNode(model::ShellNode& n) override { record("visitShellNode", &n); }
    void visitLodNode(model::LodNode& n) override { record("visitLodNode", &n); }
    // The node is converted to Node* before its address is stored, so the value matches
    // node.get(). Bone is also a model::IBone, and with more than one base class a derived
    // pointer's address need not equal that of its Node part.
    void visitBone(model::Bone& n) override { record("visitBone", static_cast<Node*>(&n)); }
    void visitBillboardNode(model::BillboardNode& n) override { record("visitBillboardNode", static_cast<Node*>(&n)); }
    void visitArgVisibilityNode(model::ArgVisibilityNode& n) override
    {
        record("visitArgVisibilityNode", static_cast<Node*>(&n));
    }
    void visitArgAnimatedBone(model::ArgAnimatedBone& n) override
    {
        record("visitArgAnimatedBone", static_cast<Node*>(&n));
    }
    void visitArgAnimationNode(model::ArgAnimationNode& n) override
    {
        record("visitArgAnimationNode", static_cast<Node*>(&n));
    }
    void visitTransformNode(model::TransformNode& n) override
    {
        record("visitTransformNode", static_cast<Node*>(&n));
    }
    void visitNode(model::Node& n) override { record("visitNode", &n); }

private:
    // Shared by every visit method: appends the name and keeps the node.
    void record(const char* op, const void* n)
    {
        operation += op;
        node = n;
    }
};

// Per class: the registry name, the type id, the visitor operation and the
// optimiser answers.
struct ClassRow {
    // Used both to create the node and as the name getNodeClassName must give for its type id.
    const char* registryName;
    uint32_t type;
    const char* visit;
    // The value getKind must return for the class.
    uint32_t kind;
    // What isPinned must return; in this table only LodNode is pinned.
    bool pinned;
    // What isVisibilityNode must return; in this table only ArgVisibilityNode answers true.
    bool visibility;
};

// TmpNumberRoot has no visitor operation of its own and is visited as a plain Node.
const ClassRow kClasses[] = {
    {"model::Node", model::NODE_ID, "visitNode", 2, false, false},
    {"model::TransformNode", model::TRANSFORM_NODE_ID, "visitTransformNode", 0, false, false},
    {"model::BillboardNode", model::BILLBOARD_NODE_ID, "visitBillboardNode", 1, false, false},
    {"model::Bone", model::BONE_ID, "visitBone", 1, false, false},
    {"model::ArgAnimationNode", model::ARG_ANIMATION_NODE_ID, "visitArgAnimationNode", 0, false, false},
    {"model::ArgAnimatedBone", model::ARG_ANIMATED_BONE_ID, "visitArgAnimatedBone", 1, false, false},
    {"model::ArgVisibilityNode", model::ARG_VISIBILITY_NODE_ID, "visitArgVisibilityNode", 2, false, true},
    {"model::LodNode", model::LOD_NODE_ID, "visitLodNode", 1, true, false},
    {"model::TmpNumberRoot", model::TMP_NUMBER_ROOT_ID, "visitNode", 1, false, false},
};

TEST(TransformNodeClasses, TypeVisitorAndOptimizerAnswers)
{
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.registryName);
        // make creates the node through the registry by name; the ASSERT stops the round if the
        // name gives no node.
        NodePtr node = make<Node>(row.registryName);
        ASSERT_TRUE(node);
        // The type id must lead back to the registry name, so the id-to-name table and the
        // registry agree for each class.
        EXPECT_EQ(node->getType(), row.type);
        EXPECT_STREQ(model::getNodeClassName(node->getType()), row.registryName);
        EXPECT_EQ(node->getKind(), row.kind);
        EXPECT_EQ(node->isPinned(), row.pinned);
        EXPECT_EQ(node->isVisibilityNode(), row.visibility);
        // Without channels an animation node is saved as a scale node.
        EXPECT_EQ(node->getSaveType(),
                  row.type == model::ARG_ANIMATION_NODE_ID ? uint32_t(model::ARG_SCALE_NODE_ID) : row.type);

        RecordingVisitor visitor;
        // accept must call exactly one visitor operation, the one for the node's own class, with
        // the node itself.
        node->accept(visitor);
        EXPECT_EQ(visitor.operation, row.visit);
        EXPECT_EQ(visitor.node, static_cast<const void*>(node.get()));

        RecordingVisitor constVisitor;
        // The const accept must reach the same operation and the same node.
        static_cast<const Node&>(*node).accept(constVisitor);
        EXPECT_EQ(constVisitor.operation, row.visit);
        EXPECT_EQ(constVisitor.node, static_cast<const void*>(node.get()));
    }
}

TEST(TransformNodeClasses, CloneKeepsTheClassAndIsCountedSeparately)
{
    auto& registry = model::ClassRegistry::instance();
    for (const ClassRow& row : kClasses) {
        SCOPED_TRACE(row.registryName);
        NodePtr node = make<Node>(row.registryName, "n");
        // The count is read after the original exists, so the difference of one is the clone
        // alone.
        const size_t alive = registry.getNumAlivedObjects();
        // clone returns a base pointer; the getType check below confirms the class behind the
        // cast.
        auto copy = zu::static_pointer_cast<Node>(node->clone());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), node.get());
        EXPECT_EQ(copy->getType(), row.type);
        EXPECT_STREQ(copy->getName(), "n");
        // The copy is owned by the same registry that created the original.
        EXPECT_EQ(copy->getOwner(), &registry);
        EXPECT_EQ(registry.getNumAlivedObjects(), alive + 1);
    }
}

// The three save-type names are registered as plain animation nodes.
TEST(TransformNodeClasses, AnimationAliasesMakePlainAnimationNodes)
{
    // Each alias name builds a node whose type id is ARG_ANIMATION_NODE_ID, and its clone is
    // exactly an ArgAnimationNode.
    for (const char* alias : {"model::ArgScaleNode", "model::ArgRotationNode", "model::ArgPositionNode"}) {
        SCOPED_TRACE(alias);
        NodePtr node = make<Node>(alias);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->getType(), uint32_t(model::ARG_ANIMATION_NODE_ID));
        auto copy = zu::static_pointer_cast<Node>(node->clone());
        ASSERT_TRUE(copy);
        EXPECT_EQ(typeid(*copy), typeid(model::ArgAnimationNode));
    }
    // TreeShellNode has a class name for its id, but the registry creates nothing from that name.
    EXPECT_FALSE(model::ClassRegistry::instance().create("model::TreeShellNode"));
}

// ---------------------------------------------------------------------------
// Matrices

osg::Matrixd rotationZ90()
{
    osg::Matrixd m = model::identityMatrix();
    // In osg's row-vector layout, row 0 sends x to (0, 1, 0) and row 1 sends y to (-1, 0, 0): a
    // turn of 90 degrees about z.
    m(0, 0) = 0;
    m(0, 1) = 1;
    m(1, 0) = -1;
    m(1, 1) = 0;
    return m;
}

TEST(TransformNodeClasses, ApplyTransform)
{
    const osg::Matrixd base = nodetest::translationMatrix(1, 2, 3);
    const osg::Matrixd given = nodetest::scaleMatrix(2, 2, 2);
    osg::Matrixd product = model::identityMatrix();
    // multMatrix(out, a, b) applies a first and b second to a point: translate by (1, 2, 3), then
    // scale by 2.
    model::multMatrix(product, base, given);
    // Row 3 of base x scale(2) is (2, 4, 6, 1).
    ASSERT_EQ(product(3, 0), 2.0);

    struct Case {
        const char* name;
        bool absorbs;
    };
    for (const Case& tc : {Case{"model::TransformNode", true}, Case{"model::ArgAnimationNode", true},
                           Case{"model::BillboardNode", false}, Case{"model::Bone", false},
                           Case{"model::ArgAnimatedBone", false}}) {
        SCOPED_TRACE(tc.name);
        // All five names are handled through the TransformNode type, so each gets setMatrix and
        // getMatrix.
        auto node = make<model::TransformNode>(tc.name);
        node->setMatrix(base);
        node->applyTransform(given);
        // TransformNode and ArgAnimationNode multiply the given matrix into their own.
        // BillboardNode, Bone and ArgAnimatedBone keep base unchanged.
        nodetest::expectMatrixEq(node->getMatrix(), tc.absorbs ? product : base);
    }
    // The classes without a matrix ignore it.
    for (const char* name : {"model::Node", "model::LodNode", "model::ArgVisibilityNode", "model::TmpNumberRoot"}) {
        NodePtr node = make<Node>(name);
        // Nothing is checked here: the call only has to return.
        node->applyTransform(given);
    }
}

TEST(TransformNodeClasses, PushTransform)
{
    const osg::Matrixd own = nodetest::translationMatrix(1, 2, 3);
    const osg::Matrixd m = rotationZ90();
    osg::Matrixd ownTimesM = model::identityMatrix();
    // ownTimesM applies own first and then m to a point.
    model::multMatrix(ownTimesM, own, m);
    const osg::Matrixd identity = model::identityMatrix();

    struct Case {
        const char* name;
        bool flag;
        bool passes; // out := own x m and own := identity
    };
    const Case matrixClasses[] = {
        {"model::TransformNode", true, true},     {"model::TransformNode", false, false},
        {"model::BillboardNode", true, true},     {"model::BillboardNode", false, false},
        {"model::Bone", true, false},             {"model::Bone", false, false},
        {"model::ArgAnimationNode", true, false}, {"model::ArgAnimationNode", false, false},
        {"model::ArgAnimatedBone", true, false},  {"model::ArgAnimatedBone", false, false},
    };
    for (const Case& tc : matrixClasses) {
        SCOPED_TRACE(std::string(tc.name) + (tc.flag ? " flag" : " no flag"));
        auto node = make<model::TransformNode>(tc.name);
        node->setMatrix(own);
        // out starts as a scale by 9, so each check shows that out is replaced, never multiplied
        // into.
        osg::Matrixd out = nodetest::scaleMatrix(9, 9, 9);
        // pushTransform returns the very matrix it was given.
        EXPECT_EQ(&node->pushTransform(out, m, tc.flag), &out);
        // Only TransformNode and BillboardNode with the flag set move their matrix out: out
        // becomes own x m and the node goes to identity. Every other case leaves out at identity
        // and folds m into the node's own matrix.
        if (tc.passes) {
            nodetest::expectMatrixEq(out, ownTimesM);
            nodetest::expectMatrixEq(node->getMatrix(), identity);
        } else {
            nodetest::expectMatrixEq(out, identity);
            nodetest::expectMatrixEq(node->getMatrix(), ownTimesM);
        }
    }
    for (const char* name : {"model::Node", "model::LodNode", "model::ArgVisibilityNode", "model::TmpNumberRoot"}) {
        SCOPED_TRACE(name);
        for (bool flag : {false, true}) {
            NodePtr node = make<Node>(name);
            osg::Matrixd out = model::identityMatrix();
            node->pushTransform(out, m, flag);
            // The classes without a matrix pass m straight through, whatever the flag.
            nodetest::expectMatrixEq(out, m);
        }
    }
}

// Argument values by number; every query is recorded.
class TestArguments : public model::IModelArguments {
public:
    std::vector<std::pair<uint32_t, float>> values;
    // mutable because getValue is const and still records each argument asked for.
    mutable std::vector<uint32_t> queries;

    float getValue(uint32_t argument) const override
    {
        queries.push_back(argument);
        // The first pair with the argument wins.
        for (const auto& [a, v] : values)
            if (a == argument)
                return v;
        // An argument not listed reads as 0.
        return 0.0f;
    }
};

// The sine and cosine of 45 degrees, the half angle of a 90-degree turn.
const double kHalfSqrt2 = 0.70710678118654752440;
const osg::Quat kIdentityQuat(0, 0, 0, 1);
// Quaternions are written (x, y, z, w): kRotX90 turns 90 degrees about x, and kRotZ90 turns 90
// degrees about z.
const osg::Quat kRotX90(kHalfSqrt2, 0, 0, kHalfSqrt2);
const osg::Quat kRotZ90(0, 0, kHalfSqrt2, kHalfSqrt2);

// The world matrix of a node: its local matrix, then each ancestor's.
TEST(TransformNodeClasses, AccumulateMatrixAlongTheParentChain)
{
    auto top = make<model::TransformNode>("model::TransformNode", "top");
    auto plain = make<Node>("model::Node", "plain");
    auto anim = make<model::ArgAnimationNode>("model::ArgAnimationNode", "anim");
    auto bone = make<model::Bone>("model::Bone", "bone");
    top->setMatrix(nodetest::translationMatrix(10, 0, 0));
    anim->setBasePosition(osg::Vec3d(0, 5, 0));
    // Argument 3 moves from (0, 0, 0) at 0 to (0, 0, 4) at 1. At 0.5, given below, this gives (0,
    // 0, 2), which is added to the base position (0, 5, 0).
    anim->setPositionAnimation({{3, {{0.0, osg::Vec3d(0, 0, 0)}, {1.0, osg::Vec3d(0, 0, 4)}}}});
    bone->setMatrix(nodetest::scaleMatrix(2, 2, 2));
    top->insert(plain);
    plain->insert(anim);
    anim->insert(bone);

    TestArguments arguments;
    // Only argument 3 is given.
    arguments.values = {{3, 0.5f}};
    osg::Matrixd world = model::identityMatrix();
    bone->accumulateMatrix(arguments, world);
    // (1, 0, 0): bone scale -> (2, 0, 0); animation -> (2, 5, 2); top -> (12, 5, 2).
    nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), world), osg::Vec3d(12, 5, 2), 1e-12);

    // The matrix given is multiplied first.
    osg::Matrixd started = nodetest::scaleMatrix(3, 3, 3);
    plain->accumulateMatrix(arguments, started);
    // (1, 0, 0) scaled by 3 gives (3, 0, 0); the plain node has no matrix; top moves it to (13, 0,
    // 0). The animation node and bone below plain play no part.
    nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), started), osg::Vec3d(13, 0, 0), 1e-12);
    // Takes apart the links made by insert above.
    model::resetTreeLinks(top);
}

// ---------------------------------------------------------------------------
// Animation nodes

osg::Matrixd animated(const model::ArgAnimationNode& node, const model::IModelArguments& arguments)
{
    // Starting from identity leaves only the node's own animated matrix.
    osg::Matrixd m = model::identityMatrix();
    node.calcAnimatedMatrix(arguments, m);
    return m;
}

osg::Vec3d translationOf(const osg::Matrixd& m)
{
    // Row 3 holds the translation in this layout, as the row-3 check in ApplyTransform shows.
    return osg::Vec3d(m(3, 0), m(3, 1), m(3, 2));
}

TEST(ArgAnimationNode, BasePositionPlusOneKey)
{
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    node->setBasePosition(osg::Vec3d(1, 2, 3));
    node->setPositionAnimation({{0, {{0.0, osg::Vec3d(10, 0, 0)}}}});
    // One key gives its value at any argument: (10, 0, 0) added to the base position (1, 2, 3)
    // gives a translation by (11, 2, 3).
    nodetest::expectMatrixEq(animated(*node, model::DummyArguments()), nodetest::translationMatrix(11, 2, 3));
}

TEST(ArgAnimationNode, PositionSamplingBeforeBetweenAndAfterKeys)
{
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    node->setPositionAnimation({{7,
                                 {{1.0, osg::Vec3d(0, 0, 0)},
                                  {3.0, osg::Vec3d(4, 8, -2)},
                                  {4.0, osg::Vec3d(6, 8, -2)}}}});
    struct Case {
        float t;
        osg::Vec3d expected;
    };
    // Values are clamped outside the keys and linear between them. At 2.0, halfway from (0, 0, 0)
    // to (4, 8, -2), the value is (2, 4, -1); at 3.5, halfway from there to (6, 8, -2), it is (5,
    // 8, -2).
    const Case cases[] = {
        {-5.0f, {0, 0, 0}},  // before the first key
        {1.0f, {0, 0, 0}},   // at the first key
        {2.0f, {2, 4, -1}},  // halfway between the first two
        {2.5f, {3, 6, -1.5}},
        {3.0f, {4, 8, -2}},  // at a middle key
        {3.5f, {5, 8, -2}},
        {4.0f, {6, 8, -2}},  // at the last key
        {100.0f, {6, 8, -2}} // after it
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.t);
        TestArguments arguments;
        // The keys are read through argument 7, so only that value matters.
        arguments.values = {{7, tc.t}};
        EXPECT_EQ(translationOf(animated(*node, arguments)), tc.expected);
    }
}

// Keys of equal time: at their time the later key's value, never 0/0.
TEST(ArgAnimationNode, EqualKeyTimesTakeTheLaterKey)
{
    using Keys = zu::vector<model::PositionKey>;
    // Position keys along x only, so each case reads one number.
    auto key = [](double t, double x) { return model::PositionKey{t, osg::Vec3d(x, 0, 0)}; };
    struct Case {
        const char* what;
        Keys keys;
        float t;
        double x;
    };
    // Worked: with keys (1, 1) and (1, 5), time 1 takes the later value 5. At 1.5 the step from
    // (1, 5) to (2, 7) gives 6, and at 0.5 the step from (0, 0) to (1, 1) gives 0.5. With equal
    // first keys, time 1 is at the first key and gives its value 1.
    const Case cases[] = {
        {"two equal in the middle, at their time", {key(0, 0), key(1, 1), key(1, 5), key(2, 7)}, 1.0f, 5},
        {"two equal in the middle, after", {key(0, 0), key(1, 1), key(1, 5), key(2, 7)}, 1.5f, 6},
        {"two equal in the middle, before", {key(0, 0), key(1, 1), key(1, 5), key(2, 7)}, 0.5f, 0.5},
        {"three equal, at their time", {key(0, 0), key(1, 1), key(1, 5), key(1, 9), key(2, 7)}, 1.0f, 9},
        {"three equal, after", {key(0, 0), key(1, 1), key(1, 5), key(1, 9), key(2, 7)}, 1.5f, 8},
        {"equal last keys, at their time", {key(0, 0), key(1, 1), key(1, 5)}, 1.0f, 5},
        {"equal last keys, before", {key(0, 0), key(1, 1), key(1, 5)}, 0.5f, 0.5},
        {"equal first keys, at their time (the first key)", {key(1, 1), key(1, 5), key(2, 7)}, 1.0f, 1},
        {"equal first keys, after", {key(1, 1), key(1, 5), key(2, 7)}, 1.5f, 6},
        {"all keys equal, after", {key(1, 1), key(1, 5), key(1, 9)}, 2.0f, 9},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
        node->setPositionAnimation({{0, tc.keys}});
        TestArguments arguments;
        arguments.values = {{0, tc.t}};
        EXPECT_EQ(translationOf(animated(*node, arguments)), osg::Vec3d(tc.x, 0, 0));
    }

    // The same for rotation and scale keys.
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    // At time 1 the rotation keys Z90 and X90 tie, and X90, the later one, must be used; the scale
    // keys 2 and 3 tie the same way.
    node->setRotationAnimation({{0, {{0.0, kIdentityQuat}, {1.0, kRotZ90}, {1.0, kRotX90}, {2.0, kRotX90}}}});
    // The scale channel reads argument 1 and has no orientation keys.
    node->setScaleAnimation({{1, {}, {{0.0, osg::Vec3d(1, 1, 1)}, {1.0, osg::Vec3d(2, 2, 2)},
                                     {1.0, osg::Vec3d(3, 3, 3)}, {2.0, osg::Vec3d(3, 3, 3)}}}});
    TestArguments arguments;
    // Argument 0 drives the rotation channel and argument 1 the scale channel, both at the tied
    // time.
    arguments.values = {{0, 1.0f}, {1, 1.0f}};
    // X90 maps y to z; scale 3.
    nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(0, 1, 0), animated(*node, arguments)),
                            osg::Vec3d(0, 0, 3), 1e-12);
}

TEST(ArgAnimationNode, RotationSlerpAndShortestPath)
{
    // q and -q are one rotation. Halfway, both must give 45 degrees, which needs the interpolation
    // to take the shorter arc when the end key is written as -q.
    for (const osg::Quat& end : {kRotZ90, osg::Quat(-kRotZ90.x(), -kRotZ90.y(), -kRotZ90.z(), -kRotZ90.w())}) {
        auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
        node->setRotationAnimation({{2, {{0.0, kIdentityQuat}, {1.0, end}}}});
        TestArguments arguments;
        arguments.values = {{2, 0.5f}};
        const osg::Matrixd m = animated(*node, arguments);
        // 45 degrees about z, both ways of writing the end key.
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), m), osg::Vec3d(kHalfSqrt2, kHalfSqrt2, 0),
                                1e-12);
        // The z axis stays put under a turn about z.
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(0, 0, 1), m), osg::Vec3d(0, 0, 1), 1e-12);
    }
}

TEST(ArgAnimationNode, QuaternionProductOrder)
{
    // (x1, y1, z1, w1) . (x2, y2, z2, w2) with X90 and Z90: every component
    // (1/2)(sqrt 2)^2 / 2 = 1/2: 120 degrees about (1, 1, 1).
    const osg::Quat q = model::multiplyQuat(kRotX90, kRotZ90);
    EXPECT_NEAR(q.x(), 0.5, 1e-15);
    EXPECT_NEAR(q.y(), 0.5, 1e-15);
    EXPECT_NEAR(q.z(), 0.5, 1e-15);
    EXPECT_NEAR(q.w(), 0.5, 1e-15);
    // Swapping the operands flips only the sign of y.
    const osg::Quat r = model::multiplyQuat(kRotZ90, kRotX90);
    EXPECT_NEAR(r.x(), 0.5, 1e-15);
    EXPECT_NEAR(r.y(), -0.5, 1e-15);
    EXPECT_NEAR(r.z(), 0.5, 1e-15);
    EXPECT_NEAR(r.w(), 0.5, 1e-15);

    // Rotation channels chain in list order, the base rotation last: the
    // first rotation applies first to a point.
    struct Case {
        const char* what;
        std::vector<osg::Quat> channels;
        osg::Quat base;
        osg::Vec3d imageOfX;
    };
    // Worked: X90 keeps (1, 0, 0), and Z90 then turns it to (0, 1, 0). Z90 first gives (0, 1, 0),
    // which X90 turns to (0, 0, 1). A base rotation acts after every channel, so the last two
    // cases match the first two.
    const Case cases[] = {
        {"X90 then Z90", {kRotX90, kRotZ90}, kIdentityQuat, {0, 1, 0}},
        {"Z90 then X90", {kRotZ90, kRotX90}, kIdentityQuat, {0, 0, 1}},
        {"channel X90, base Z90", {kRotX90}, kRotZ90, {0, 1, 0}},
        {"channel Z90, base X90", {kRotZ90}, kRotX90, {0, 0, 1}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
        model::RotationAnimation channels;
        for (const osg::Quat& c : tc.channels)
            channels.push_back({0, {{0.0, c}}});
        node->setRotationAnimation(channels);
        node->setBaseRotation(tc.base);
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), animated(*node, model::DummyArguments())),
                                tc.imageOfX, 1e-12);
    }
}

TEST(ArgAnimationNode, ScaleChannels)
{
    struct Case {
        const char* what;
        model::ScaleAnimation channels;
        osg::Vec3d x, y, z; // images of the unit axes
    };
    // Worked: Z90 turns the scale axes, so the x axis is scaled by the y factor 3 and the y axis
    // by the x factor 2. Two channels multiply factor by factor: (2, 1, 1) and (1, 3, 1) give (2,
    // 3, 1).
    const Case cases[] = {
        {"scale keys only", {{0, {}, {{0.0, osg::Vec3d(2, 3, 4)}}}}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
        // Scales along the axes turned by Z90: x takes the y factor.
        {"turned by an orientation key",
         {{0, {{0.0, kRotZ90}}, {{0.0, osg::Vec3d(2, 3, 4)}}}},
         {3, 0, 0},
         {0, 2, 0},
         {0, 0, 4}},
        {"orientation keys without scale keys are skipped", {{0, {{0.0, kRotZ90}}, {}}}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"two channels multiply",
         {{0, {}, {{0.0, osg::Vec3d(2, 1, 1)}}}, {1, {}, {{0.0, osg::Vec3d(1, 3, 1)}}}},
         {2, 0, 0},
         {0, 3, 0},
         {0, 0, 1}},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
        // DummyArguments is enough, since every channel here has a single key or none.
        node->setScaleAnimation(tc.channels);
        const osg::Matrixd m = animated(*node, model::DummyArguments());
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), m), tc.x, 1e-12);
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(0, 1, 0), m), tc.y, 1e-12);
        nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(0, 0, 1), m), tc.z, 1e-12);
    }
}

// Base scale, base rotation, base position and base matrix, in that order,
// after the matrix given.
TEST(ArgAnimationNode, CompositionOrderWithoutChannels)
{
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    node->setBaseScale(osg::Vec3d(2, 2, 2));
    node->setBaseRotation(kRotZ90);
    node->setBasePosition(osg::Vec3d(1, 2, 3));
    node->setMatrix(nodetest::translationMatrix(10, 0, 0));
    // The given matrix, a scale by 3, acts on a point before anything of the node's.
    osg::Matrixd m = nodetest::scaleMatrix(3, 3, 3);
    node->calcAnimatedMatrix(model::DummyArguments(), m);
    // (1, 0, 0): x3 -> (3, 0, 0); x2 -> (6, 0, 0); Z90 -> (0, 6, 0);
    // +(1, 2, 3) -> (1, 8, 3); +(10, 0, 0) -> (11, 8, 3).
    nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(1, 0, 0), m), osg::Vec3d(11, 8, 3), 1e-12);
    // (0, 1, 0): (0, 3, 0); (0, 6, 0); (-6, 0, 0); (-5, 2, 3); (5, 2, 3).
    nodetest::expectVecNear(nodetest::transformPoint(osg::Vec3d(0, 1, 0), m), osg::Vec3d(5, 2, 3), 1e-12);

    // With exact numbers the product is exact: diag(2, 3, 4) x T(1, 2, 3) x
    // T(10, 0, 0) has the rows of the scale and the translation (11, 2, 3).
    auto exact = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    exact->setBaseScale(osg::Vec3d(2, 3, 4));
    exact->setBasePosition(osg::Vec3d(1, 2, 3));
    exact->setMatrix(nodetest::translationMatrix(10, 0, 0));
    osg::Matrixd expected = nodetest::scaleMatrix(2, 3, 4);
    expected(3, 0) = 11;
    expected(3, 1) = 2;
    expected(3, 2) = 3;
    nodetest::expectMatrixEq(animated(*exact, model::DummyArguments()), expected);

    // The defaults give exactly the base matrix.
    auto plain = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    plain->setMatrix(nodetest::translationMatrix(4, 5, 6));
    nodetest::expectMatrixEq(animated(*plain, model::DummyArguments()), nodetest::translationMatrix(4, 5, 6));
    // With no base scale orientation set, the getter gives the identity quaternion.
    EXPECT_EQ(plain->getBaseScaleOrientation(), kIdentityQuat);
}

// One query per position and rotation channel, two per scale channel (one
// for each key list), keys or not.
TEST(ArgAnimationNode, ArgumentQueries)
{
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    node->setPositionAnimation({{1, {}}, {2, {{0.0, osg::Vec3d(1, 0, 0)}}}});
    node->setRotationAnimation({{3, {}}});
    node->setScaleAnimation({{4, {}, {}}, {5, {{0.0, kIdentityQuat}}, {{0.0, osg::Vec3d(1, 1, 1)}}}});
    TestArguments arguments;
    animated(*node, arguments);
    // Position channels are queried first, then rotation, then scale, each in list order. Channel
    // 1 has no keys and is still queried.
    EXPECT_EQ(arguments.queries, (std::vector<uint32_t>{1, 2, 3, 4, 4, 5, 5}));
}

TEST(ArgAnimationNode, SaveTypeByChannels)
{
    struct Case {
        bool position, rotation, scale;
        uint32_t saveType;
    };
    // Worked: exactly one kind of channel saves as that kind's node, and two or more kinds save as
    // a full animation node. No channels, or scale alone, save as a scale node.
    const Case cases[] = {
        {true, true, true, model::ARG_ANIMATION_NODE_ID},  {true, true, false, model::ARG_ANIMATION_NODE_ID},
        {true, false, false, model::ARG_POSITION_NODE_ID}, {true, false, true, model::ARG_ANIMATION_NODE_ID},
        {false, true, false, model::ARG_ROTATION_NODE_ID}, {false, true, true, model::ARG_ANIMATION_NODE_ID},
        {false, false, true, model::ARG_SCALE_NODE_ID},    {false, false, false, model::ARG_SCALE_NODE_ID},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.position << tc.rotation << tc.scale);
        // Channels count whether they hold keys or not.
        for (bool withKeys : {false, true}) {
            auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
            auto bone = make<model::ArgAnimatedBone>("model::ArgAnimatedBone");
            // The same channels go onto an ArgAnimationNode and an ArgAnimatedBone through their
            // common base.
            for (model::ArgAnimationNode* n : {static_cast<model::ArgAnimationNode*>(node.get()),
                                               static_cast<model::ArgAnimationNode*>(bone.get())}) {
                if (tc.position)
                    n->setPositionAnimation({{0, withKeys ? zu::vector<model::PositionKey>{{0.0, {}}}
                                                          : zu::vector<model::PositionKey>{}}});
                if (tc.rotation)
                    n->setRotationAnimation({{0, {}}});
                if (tc.scale)
                    n->setScaleAnimation({{0, {}, {}}});
            }
            EXPECT_EQ(node->getSaveType(), tc.saveType);
            // The animated bone keeps its own save type whatever channels it has.
            EXPECT_EQ(bone->getSaveType(), uint32_t(model::ARG_ANIMATED_BONE_ID));
        }
    }
}

TEST(ArgAnimationNode, IsAnimationEmpty)
{
    struct Case {
        const char* what;
        model::PositionAnimation position;
        model::RotationAnimation rotation;
        model::ScaleAnimation scale;
        bool empty;
    };
    // Empty means no key in any list: an orientation key alone, without scale keys, already makes
    // the animation non-empty.
    const Case cases[] = {
        {"no channels", {}, {}, {}, true},
        {"channels without keys", {{1, {}}}, {{2, {}}}, {{3, {}, {}}}, true},
        {"a position key", {{1, {{0.0, {}}}}}, {}, {}, false},
        {"a rotation key", {}, {{2, {{0.0, kIdentityQuat}}}}, {}, false},
        {"an orientation key only", {}, {}, {{3, {{0.0, kIdentityQuat}}, {}}}, false},
        {"a scale key only", {}, {}, {{3, {}, {{0.0, osg::Vec3d(1, 1, 1)}}}}, false},
    };
    for (const Case& tc : cases) {
        auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
        node->setPositionAnimation(tc.position);
        node->setRotationAnimation(tc.rotation);
        node->setScaleAnimation(tc.scale);
        EXPECT_EQ(node->isAnimationEmpty(), tc.empty) << tc.what;
    }
}

TEST(ArgAnimationNode, ForEachArgument)
{
    auto node = make<model::ArgAnimationNode>("model::ArgAnimationNode");
    // The node's own argument property is reported before the channels.
    auto prop = model::createAs<model::ArgumentProperty>(model::ClassRegistry::instance(), "model::ArgumentProperty");
    prop->setArgument(40);
    node->getProperties().push_back(prop);
    node->setPositionAnimation({{1, {}}, {model::NO_ARGUMENT, {}}, {2, {}}});
    node->setRotationAnimation({{3, {}}, {1, {}}});
    node->setScaleAnimation({{model::NO_ARGUMENT, {}, {}}, {4, {}, {}}});
    std::vector<uint32_t> arguments;
    node->forEachArgument([&](uint32_t a) { arguments.push_back(a); });
    // Order: the property's 40; position 1 and 2, with the NO_ARGUMENT channel skipped; rotation 3
    // and 1; then scale 4. Argument 1 is reported twice, so repeats are not removed.
    EXPECT_EQ(arguments, (std::vector<uint32_t>{40, 1, 2, 3, 1, 4}));
}

TEST(ArgAnimationNode, CloneCopiesEveryField)
{
    auto node = make<model::ArgAnimatedBone>("model::ArgAnimatedBone", "b");
    node->setMatrix(nodetest::translationMatrix(1, 2, 3));
    node->setPositionAnimation({{1, {{0.5, osg::Vec3d(1, 2, 3)}}}});
    node->setRotationAnimation({{2, {{0.25, kRotX90}}}});
    node->setScaleAnimation({{3, {{0.0, kRotZ90}}, {{1.0, osg::Vec3d(2, 2, 2)}}}});
    node->setBasePosition(osg::Vec3d(4, 5, 6));
    node->setBaseRotation(kRotZ90);
    node->setBaseScale(osg::Vec3d(7, 8, 9));
    node->setInvertedBaseBoneMatrix(nodetest::scaleMatrix(0.5, 0.5, 0.5));

    auto copy = zu::static_pointer_cast<model::ArgAnimatedBone>(node->clone());
    ASSERT_TRUE(copy);
    // Changing the original after the clone shows that the copy holds its own channels and
    // matrices.
    node->setPositionAnimation({});
    node->setInvertedBaseBoneMatrix(model::identityMatrix());

    nodetest::expectMatrixEq(copy->getMatrix(), nodetest::translationMatrix(1, 2, 3));
    ASSERT_EQ(copy->getPositionAnimation().size(), 1u);
    EXPECT_EQ(copy->getPositionAnimation()[0].argument, 1u);
    ASSERT_EQ(copy->getPositionAnimation()[0].keys.size(), 1u);
    EXPECT_EQ(copy->getPositionAnimation()[0].keys[0].time, 0.5);
    EXPECT_EQ(copy->getPositionAnimation()[0].keys[0].value, osg::Vec3d(1, 2, 3));
    ASSERT_EQ(copy->getRotationAnimation().size(), 1u);
    EXPECT_EQ(copy->getRotationAnimation()[0].keys[0].value, kRotX90);
    ASSERT_EQ(copy->getScaleAnimation().size(), 1u);
    EXPECT_EQ(copy->getScaleAnimation()[0].orientationKeys[0].value, kRotZ90);
    EXPECT_EQ(copy->getScaleAnimation()[0].scaleKeys[0].value, osg::Vec3d(2, 2, 2));
    EXPECT_EQ(copy->getBasePosition(), osg::Vec3d(4, 5, 6));
    EXPECT_EQ(copy->getBaseRotation(), kRotZ90);
    EXPECT_EQ(copy->getBaseScale(), osg::Vec3d(7, 8, 9));
    nodetest::expectMatrixEq(copy->getInvertedBaseBoneMatrix(), nodetest::scaleMatrix(0.5, 0.5, 0.5));
}

// ---------------------------------------------------------------------------
// Bones

TEST(Bone, BoneInterface)
{
    auto bone = make<model::Bone>("model::Bone");
    auto animatedBone = make<model::ArgAnimatedBone>("model::ArgAnimatedBone");
    const osg::Matrixd identity = model::identityMatrix();
    // Both bone classes start with an identity inverted base bone matrix and keep what is set.
    for (model::IBone* b : {static_cast<model::IBone*>(bone.get()), static_cast<model::IBone*>(animatedBone.get())}) {
        nodetest::expectMatrixEq(b->getInvertedBaseBoneMatrix(), identity);
        b->setInvertedBaseBoneMatrix(nodetest::translationMatrix(1, 1, 1));
        nodetest::expectMatrixEq(b->getInvertedBaseBoneMatrix(), nodetest::translationMatrix(1, 1, 1));
    }
    EXPECT_EQ(static_cast<model::IBone*>(bone.get())->getNode(), static_cast<Node*>(bone.get()));
    EXPECT_EQ(static_cast<const model::IBone*>(animatedBone.get())->getNode(), static_cast<Node*>(animatedBone.get()));
    // A skin node finds the bone interface on the node.
    EXPECT_EQ(dynamic_cast<model::IBone*>(static_cast<Node*>(bone.get())), static_cast<model::IBone*>(bone.get()));
    // A TransformNode does not carry the bone interface, so the cast gives null.
    EXPECT_EQ(dynamic_cast<model::IBone*>(make<Node>("model::TransformNode").get()), nullptr);

    bone->setMatrix(nodetest::scaleMatrix(2, 3, 4));
    nodetest::expectMatrixEq(bone->getBoneMatrix(), nodetest::scaleMatrix(2, 3, 4));
    animatedBone->setMatrix(nodetest::scaleMatrix(2, 3, 4));
    // For the animated bone, getBoneMatrix stays identity whatever its own matrix holds, while a
    // plain Bone gives its matrix.
    nodetest::expectMatrixEq(animatedBone->getBoneMatrix(), identity);

    auto copy = zu::static_pointer_cast<model::Bone>(bone->clone());
    nodetest::expectMatrixEq(copy->getMatrix(), nodetest::scaleMatrix(2, 3, 4));
    nodetest::expectMatrixEq(copy->getInvertedBaseBoneMatrix(), nodetest::translationMatrix(1, 1, 1));
    // The clone's getNode is the clone itself, not the original.
    EXPECT_EQ(copy->getNode(), static_cast<Node*>(copy.get()));
}

// ---------------------------------------------------------------------------
// Billboards, levels of detail, number roots

TEST(BillboardNode, NewNodeHasVersionOne)
{
    auto node = make<model::BillboardNode>("model::BillboardNode");
    // A new billboard carries one property, __VERSION__ with value 1, made through the registry.
    ASSERT_EQ(node->getProperties().size(), 1u);
    auto* version = model::findProperty<model::UIntProperty>(node->getProperties(), "__VERSION__");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->getValue(), 1u);
    EXPECT_EQ(version->getOwner(), &model::ClassRegistry::instance());
    EXPECT_EQ(node->getFirstSetting(), 0u);
    EXPECT_EQ(node->getSecondSetting(), 0u);
    EXPECT_EQ(node->getBillboardVector(), osg::Vec3d(0, 0, 0));
    nodetest::expectMatrixEq(node->getMatrix(), model::identityMatrix());

    // 0x1FF and 2 are stored as given and come back unchanged from the clone.
    node->setFirstSetting(0x1FF);
    node->setSecondSetting(2);
    node->setBillboardVector(osg::Vec3d(0, 1, 0));
    auto copy = zu::static_pointer_cast<model::BillboardNode>(node->clone());
    EXPECT_EQ(copy->getFirstSetting(), 0x1FFu);
    EXPECT_EQ(copy->getSecondSetting(), 2u);
    EXPECT_EQ(copy->getBillboardVector(), osg::Vec3d(0, 1, 0));
    ASSERT_EQ(copy->getProperties().size(), 1u);
    // The clone holds the same property object as the original, not a copy of it.
    EXPECT_EQ(copy->getProperties()[0].get(), version);
}

TEST(LodNode, LevelsKeepTheirOrder)
{
    auto node = make<model::LodNode>("model::LodNode");
    EXPECT_TRUE(node->getLevels().empty());
    // The levels are kept as given, not sorted: the level starting at 100 stays first.
    const model::LodLevels levels = {{100, 2500}, {0, 100}};
    node->setLevels(levels);
    ASSERT_EQ(node->getLevels().size(), 2u);
    EXPECT_EQ(node->getLevels()[0].start, 100.0);
    EXPECT_EQ(node->getLevels()[1].end, 100.0);
    auto copy = zu::static_pointer_cast<model::LodNode>(node->clone());
    // Clearing the original's levels leaves the copy's two.
    node->setLevels({});
    ASSERT_EQ(copy->getLevels().size(), 2u);
    EXPECT_EQ(copy->getLevels()[0].end, 2500.0);
}

TEST(TmpNumberRoot, ControlsAreKeptAndCopied)
{
    auto node = make<model::TmpNumberRoot>("model::TmpNumberRoot");
    // The second field of a control is firstValue and the third is secondArgument, as the checks
    // below read them.
    node->getControls().push_back({1, 0.5f, model::NO_ARGUMENT, 2.0f});
    node->getControls().push_back({3, 1.5f, 4, 0.0f});
    auto copy = zu::static_pointer_cast<model::TmpNumberRoot>(node->clone());
    // Clearing the original's controls leaves the copy's.
    node->getControls().clear();
    ASSERT_EQ(copy->getControls().size(), 2u);
    EXPECT_EQ(copy->getControls()[0].secondArgument, model::NO_ARGUMENT);
    EXPECT_EQ(copy->getControls()[1].firstValue, 1.5f);
    EXPECT_EQ(copy->getSaveType(), uint32_t(model::TMP_NUMBER_ROOT_ID));
}

// ---------------------------------------------------------------------------
// Visibility nodes

std::string rangesText(const model::VisibilityArguments& list)
{
    std::string text;
    // One entry per argument, as "argument:[start,end)..." followed by a space, so an empty list
    // gives an empty string.
    for (const auto& entry : list) {
        text += std::to_string(entry.argument) + ":";
        for (const auto& r : entry.ranges)
            text += "[" + testing::PrintToString(r.start) + "," + testing::PrintToString(r.end) + ")";
        text += " ";
    }
    return text;
}

TEST(ArgVisibilityNode, SetArgumentsNormalises)
{
    struct Case {
        const char* what;
        model::VisibilityArguments given;
        const char* stored;
    };
    // Worked: in "merges chain on" the ranges sort to [0,2) [1,3) [2.5,4). [0,2) and [1,3) overlap
    // into [0,3), which overlaps [2.5,4) into [0,4). Ranges that only touch, such as [0,1) and
    // [1,2), stay apart, and an empty range [1,1) is kept.
    const Case cases[] = {
        {"touching ranges stay apart", {{0, {{0, 1}, {1, 2}}}}, "0:[0,1)[1,2) "},
        {"overlapping ranges merge", {{0, {{0, 1.5}, {1, 2}}}}, "0:[0,2) "},
        {"a reversed range is turned round", {{0, {{2, 1}}}}, "0:[1,2) "},
        {"an argument without ranges is dropped", {{0, {}}, {1, {{0, 1}}}}, "1:[0,1) "},
        {"only empty arguments", {{0, {}}, {5, {}}}, ""},
        {"ranges are sorted by start", {{0, {{3, 4}, {0, 1}, {1.5, 2}}}}, "0:[0,1)[1.5,2)[3,4) "},
        {"a range inside another", {{0, {{0, 5}, {1, 2}}}}, "0:[0,5) "},
        {"merges chain on", {{0, {{2.5, 4}, {0, 2}, {1, 3}}}}, "0:[0,4) "},
        {"reversed, then merged", {{0, {{2, 0}, {3, 1}}}}, "0:[0,3) "},
        {"entries are sorted by argument", {{7, {{0, 1}}}, {2, {{1, 2}}}, {4, {{2, 3}}}}, "2:[1,2) 4:[2,3) 7:[0,1) "},
        {"an empty range is kept", {{0, {{1, 1}}}}, "0:[1,1) "},
    };
    for (const Case& tc : cases) {
        auto node = make<model::ArgVisibilityNode>("model::ArgVisibilityNode");
        // setArguments stores a normalised copy: entries are sorted by argument and ranges by
        // start, reversed ranges are turned round, overlapping ones merged, and arguments without
        // ranges dropped.
        node->setArguments(tc.given);
        EXPECT_EQ(rangesText(node->getArguments()), tc.stored) << tc.what;
    }
}

TEST(ArgVisibilityNode, SetArgumentsToleratesNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto node = make<model::ArgVisibilityNode>("model::ArgVisibilityNode");
    // After sorting, [0,1) stands apart and [1,2.5) overlaps [2,3) into [1,3). Only those first
    // two ranges are checked, so where the ranges with NaN end up is not tested.
    node->setArguments({{0, {{nan, 1}, {2, 3}, {0, 1}, {nan, nan}, {1, 2.5}}}});
    ASSERT_EQ(node->getArguments().size(), 1u);
    const auto& ranges = node->getArguments()[0].ranges;
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 0.0);
    EXPECT_EQ(ranges[0].end, 1.0);
    EXPECT_EQ(ranges[1].start, 1.0);
    EXPECT_EQ(ranges[1].end, 3.0);
}

TEST(ArgVisibilityNode, IsEmpty)
{
    auto node = make<model::ArgVisibilityNode>("model::ArgVisibilityNode");
    EXPECT_TRUE(node->isEmpty());
    // Arguments without ranges are dropped, so this list is stored empty.
    node->setArguments({{0, {}}, {1, {}}});
    EXPECT_TRUE(node->isEmpty());
    EXPECT_TRUE(node->getArguments().empty());
    node->setArguments({{0, {}}, {1, {{0, 1}}}});
    EXPECT_FALSE(node->isEmpty());
}

// Half-open ranges: a value at a range's start is inside, at its end outside.
TEST(ArgVisibilityNode, VisibilityAtRangeEnds)
{
    auto node = make<model::ArgVisibilityNode>("model::ArgVisibilityNode");
    node->setArguments({{3, {{0, 1}, {2, 4}}}});
    struct Case {
        float value;
        bool visible;
    };
    // 0.0 and 2.0 are range starts and show; 1.0 and 4.0 are range ends and hide; 1.5 falls
    // between the two ranges.
    const Case cases[] = {{-0.5f, false}, {0.0f, true},  {0.5f, true}, {1.0f, false}, {1.5f, false},
                          {2.0f, true},   {3.99f, true}, {4.0f, false}, {9.0f, false}};
    for (const Case& tc : cases) {
        TestArguments arguments;
        arguments.values = {{3, tc.value}};
        // The flag starts set, and only a hiding range clears it.
        bool visible = true;
        node->checkVisibility(arguments, nullptr, visible);
        EXPECT_EQ(visible, tc.visible) << tc.value;
    }
}

TEST(ArgVisibilityNode, EveryArgumentAndEveryAncestorMustPass)
{
    auto top = make<model::ArgVisibilityNode>("model::ArgVisibilityNode", "top");
    auto plain = make<Node>("model::Node", "plain");
    auto vis = make<model::ArgVisibilityNode>("model::ArgVisibilityNode", "vis");
    auto leaf = make<Node>("model::Node", "leaf");
    top->setArguments({{0, {{0, 1}}}});
    // vis needs argument 1 in [5,6) and argument 2 in [-1,0), and top needs argument 0 in [0,1).
    // The plain node in between has no arguments.
    vis->setArguments({{1, {{5, 6}}}, {2, {{-1, 0}}}});
    top->insert(plain);
    plain->insert(vis);
    vis->insert(leaf);

    struct Case {
        float a0, a1, a2;
        bool visible;
    };
    const Case cases[] = {
        {0.5f, 5.5f, -0.5f, true},
        {1.0f, 5.5f, -0.5f, false}, // the top hides
        {0.5f, 6.0f, -0.5f, false}, // the first argument of vis hides
        {0.5f, 5.5f, 0.0f, false},  // the second argument of vis hides
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.a0 << " " << tc.a1 << " " << tc.a2);
        TestArguments arguments;
        arguments.values = {{0, tc.a0}, {1, tc.a1}, {2, tc.a2}};
        bool visible = true;
        // The walk starts at the leaf and goes up through every ancestor.
        leaf->checkVisibility(arguments, nullptr, visible);
        EXPECT_EQ(visible, tc.visible);
    }

    // The walk ends at the first node that hides.
    TestArguments arguments;
    arguments.values = {{0, 0.5f}, {1, 0.0f}, {2, -0.5f}};
    bool visible = true;
    leaf->checkVisibility(arguments, nullptr, visible);
    EXPECT_FALSE(visible);
    // Argument 1 at 0 fails vis's first range, and no further argument is asked for: neither vis's
    // argument 2 nor the top's argument 0.
    EXPECT_EQ(arguments.queries, std::vector<uint32_t>{1});

    // A flag that starts cleared stays cleared.
    visible = false;
    arguments.values = {{0, 0.5f}, {1, 5.5f}, {2, -0.5f}};
    leaf->checkVisibility(arguments, nullptr, visible);
    EXPECT_FALSE(visible);
    // Takes apart the links made by insert above.
    model::resetTreeLinks(top);
}

TEST(ArgVisibilityNode, ForEachArgumentAndCopies)
{
    auto node = make<model::ArgVisibilityNode>("model::ArgVisibilityNode");
    auto prop = model::createAs<model::ArgumentProperty>(model::ClassRegistry::instance(), "model::ArgumentProperty");
    prop->setArgument(9);
    node->getProperties().push_back(prop);
    node->setArguments({{5, {{0, 1}}}, {model::NO_ARGUMENT, {{0, 1}}}, {2, {{0, 1}}}});
    std::vector<uint32_t> arguments;
    node->forEachArgument([&](uint32_t a) { arguments.push_back(a); });
    // The property's 9 comes first, then the stored arguments in sorted order. The NO_ARGUMENT
    // entry is stored but not reported.
    EXPECT_EQ(arguments, (std::vector<uint32_t>{9, 2, 5}));

    auto copy = zu::static_pointer_cast<model::ArgVisibilityNode>(node->clone());
    node->setArguments({});
    // The copy keeps all three entries. NO_ARGUMENT prints as 4294967295 and, as the largest
    // value, sorts last.
    EXPECT_EQ(rangesText(copy->getArguments()), "2:[0,1) 5:[0,1) 4294967295:[0,1) ");
}

} // namespace
