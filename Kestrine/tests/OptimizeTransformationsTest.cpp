// The transform-tree clean-up: the sub-passes on their own (bound to the root
// node's own answers), whole passes traced by hand, and whole model files
// compared byte for byte with files of the model the pass must leave, built
// directly.
#include "TreePassSupport.h"

#include "nodes/BillboardNode.h"
#include "nodes/LightNode.h"
#include "nodes/SkinNode.h"
#include "nodes/TmpNumberRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

using namespace treepass;

namespace {

const char* const DELETED = "_DELETED_";

// The tolerance of the identity test: 1e-5 as a float, widened.
const double TOLERANCE = 9.999999747378752e-6;

void expectDeleted(const std::vector<NodePtr>& nodes)
{
    for (const NodePtr& node : nodes) {
        EXPECT_STREQ(node->getName(), DELETED);
        EXPECT_FALSE(node->getParent());
        EXPECT_FALSE(node->getFirstChild());
        EXPECT_FALSE(node->getNextSibling());
        EXPECT_FALSE(node->getPrevSibling());
    }
}

ObjectPtr<ArgAnimationNode> addAnimation(const char* name, const NodePtr& parent)
{
    return add<ArgAnimationNode>("model::ArgAnimationNode", name, parent);
}

// Channels that name argument 3 but hold no key, in all three lists.
void addEmptyChannels(ArgAnimationNode& node)
{
    node.setPositionAnimation({PositionChannel{3, {}}});
    node.setRotationAnimation({RotationChannel{3, {}}});
    node.setScaleAnimation({ScaleChannel{3, {}, {}}});
}

ObjectPtr<ArgVisibilityNode> addVisibility(const char* name, const NodePtr& parent, bool withRange)
{
    ObjectPtr<ArgVisibilityNode> node = add<ArgVisibilityNode>("model::ArgVisibilityNode", name, parent);
    if (withRange)
        node->setArguments({{2, {{0.0, 0.5}}}});
    return node;
}

// --- one transform --------------------------------------------------------------

// root -> t (translation 1, 2, 3) with a mesh. Cycle 1 bakes t into the mesh
// and hangs it on a holder at t's place; the collapse makes the holder the
// transform root. Cycle 2 takes t out as a dead end. Cycle 3 changes nothing.
TEST(OptimizeTransformations, TransformBakedIntoAMesh)
{
    Model model;
    NodePtr t = addTransform("t", translation(1, 2, 3), model.top);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", t);
    const NodePtr oldTop = model.top;

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), ":Node");
    EXPECT_EQ(mesh->getParent(0), model.tree());
    EXPECT_EQ(positions(*mesh), (std::vector<float>{1, 2, 3, 0, 2, 2, 3, 0, 1, 3, 3, 0}));
    expectDeleted({oldTop, t});

    // The file of the model the pass must leave: an unnamed node and the
    // moved triangle on it.
    Model expected;
    expected.top->setName("");
    expected.root->addRenderNode(
        makeMesh("mesh", {1, 2, 3, 0, 2, 2, 3, 0, 1, 3, 3, 0}, {expected.top}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));
}

// root -> t1 (translation 1, 0, 0) -> t2 (scale 2) with a mesh. t2 takes t1's
// matrix (scale, then translation) and moves up beside it; then t2 is baked
// into the mesh; the holder is dissolved and both transforms are dead ends.
TEST(OptimizeTransformations, TransformChildAbsorbsTheMatrixOfItsParent)
{
    Model model;
    NodePtr t1 = addTransform("t1", translation(1, 0, 0), model.top);
    NodePtr t2 = addTransform("t2", scaling(2, 2, 2), t1);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", t2);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "root:Node");
    EXPECT_EQ(mesh->getParent(0), model.top);
    EXPECT_EQ(positions(*mesh), (std::vector<float>{1, 0, 0, 0, 3, 0, 0, 0, 1, 2, 0, 0}));
    expectDeleted({t1, t2});
}

// root -> t (translation 1, 0, 0) -> vis (one range) with a mesh. vis moves up
// beside t, carrying a copy of t (named "t") that takes the mesh; the copy is
// then baked into the mesh. In the end vis is the transform root and holds the
// moved mesh.
TEST(OptimizeTransformations, VisibilityChildCarriesACopyOfTheTransform)
{
    Model model;
    NodePtr t = addTransform("t", translation(1, 0, 0), model.top);
    NodePtr vis = addVisibility("vis", t, true);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", vis);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "vis:ArgVisibilityNode");
    EXPECT_EQ(mesh->getParent(0), vis);
    EXPECT_EQ(positions(*mesh), (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
    expectDeleted({model.top, t});

    Model expected;
    NodePtr expectedVis = addVisibility("vis", nullptr, true);
    expected.root->setRootTransform(expectedVis);
    expected.root->addRenderNode(makeMesh("mesh", {1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}, {expectedVis}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));
}

// The sub-passes of a first cycle on their own, through the root node's own
// answers, then the whole pass: vis moves up beside t carrying a copy of t,
// both meshes take t's matrix and end up on the holder and on vis.
TEST(OptimizeTransformations, SubPassesThenTheWholePass)
{
    Model model;
    NodePtr t = addTransform("t", translation(0, 0, 5), model.top);
    NodePtr vis = addVisibility("vis", t, true);
    NodePtr leaf = addNode("leaf", vis);
    NodePtr bone = add("model::Bone", "bone", t);
    RenderNodePtr onT = addMesh(*model.root, "onT", t);
    RenderNodePtr onVis = addMesh(*model.root, "onVis", vis);

    RootHelpers root(*model.root);
    // Nothing to replace, dissolve (the top has no parent) or take out.
    EXPECT_EQ(utils::replaceEmptyNodes(model.tree(), root.helpers), 0u);
    // leaf is a Node under an unpinned parent: dissolved.
    EXPECT_EQ(utils::removeDummyNodes(model.tree(), root.helpers), 1u);
    EXPECT_EQ(utils::removeDeadEnds(model.tree(), root.helpers), 1u); // the bone
    EXPECT_EQ(shape(model.tree()), "root:Node(t:TransformNode(vis:ArgVisibilityNode))");
    EXPECT_EQ(root.removedNames(), "leaf,bone");

    optimizeTransformations(model.root.get());
    EXPECT_EQ(shape(model.tree()), ":Node(vis:ArgVisibilityNode)");
    EXPECT_EQ(onT->getParent(0), model.tree());
    EXPECT_EQ(onVis->getParent(0), vis);
    EXPECT_EQ(positions(*onT), (std::vector<float>{0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 5, 0}));
    EXPECT_EQ(positions(*onVis), (std::vector<float>{0, 0, 5, 0, 1, 0, 5, 0, 0, 1, 5, 0}));
    expectDeleted({model.top, t});
}

// --- nodes that transform nothing ------------------------------------------------

struct EmptyCase {
    const char* what;
    std::function<NodePtr(const NodePtr& parent)> make;
    const char* after; // the shape under the top after replaceEmptyNodes
};

TEST(OptimizeTransformations, ReplaceEmptyNodesByType)
{
    auto transform = [](double delta) {
        return [delta](const NodePtr& parent) -> NodePtr {
            osg::Matrixd m = identityMatrix();
            m(3, 1) = delta;
            m(1, 0) = -delta;
            return addTransform("x", m, parent);
        };
    };
    const EmptyCase cases[] = {
        {"identity transform", transform(0.0), "x:Node"},
        {"transform off by the tolerance", transform(TOLERANCE), "x:Node"},
        {"transform off by more", transform(std::nextafter(TOLERANCE, 1.0)), "x:TransformNode"},
        {"visibility without arguments",
         [](const NodePtr& p) -> NodePtr { return addVisibility("x", p, false); }, "x:Node"},
        {"visibility with one range", [](const NodePtr& p) -> NodePtr { return addVisibility("x", p, true); },
         "x:ArgVisibilityNode"},
        {"animation without channels", [](const NodePtr& p) -> NodePtr { return addAnimation("x", p); }, "x:Node"},
        {"animation with channels without keys",
         [](const NodePtr& p) -> NodePtr {
             auto node = addAnimation("x", p);
             addEmptyChannels(*node);
             return node;
         },
         "x:Node"},
        {"animation without keys off the identity",
         [](const NodePtr& p) -> NodePtr {
             auto node = addAnimation("x", p);
             addEmptyChannels(*node);
             node->setBasePosition({0, 2, 0});
             return node;
         },
         "x:TransformNode"},
        {"animation with a key",
         [](const NodePtr& p) -> NodePtr {
             auto node = addAnimation("x", p);
             node->setPositionAnimation({PositionChannel{3, {{0.0, {0, 0, 0}}}}});
             return node;
         },
         "x:ArgAnimationNode"},
        {"animated bone with a key",
         [](const NodePtr& p) -> NodePtr {
             auto node = add<ArgAnimatedBone>("model::ArgAnimatedBone", "x", p);
             node->setRotationAnimation({RotationChannel{1, {{0.0, {0, 0, 0, 1}}}}});
             return node;
         },
         "x:ArgAnimatedBone"},
        {"animated bone without keys",
         [](const NodePtr& p) -> NodePtr { return add<ArgAnimatedBone>("model::ArgAnimatedBone", "x", p); },
         "x:Bone"},
        {"bone", [](const NodePtr& p) -> NodePtr { return add<Bone>("model::Bone", "x", p); }, "x:Bone"},
        {"billboard", [](const NodePtr& p) -> NodePtr { return add<BillboardNode>("model::BillboardNode", "x", p); },
         "x:BillboardNode"},
        {"number root",
         [](const NodePtr& p) -> NodePtr { return add<TmpNumberRoot>("model::TmpNumberRoot", "x", p); },
         "x:TmpNumberRoot"},
        {"lod", [](const NodePtr& p) -> NodePtr { return addLod("x", p); }, "x:LodNode"},
        {"node", [](const NodePtr& p) -> NodePtr { return addNode("x", p); }, "x:Node"},
    };
    for (const EmptyCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        Model model;
        NodePtr lod = addLod("lod", model.top);
        NodePtr node = tc.make(lod);
        NodePtr child = addNode("child", node);
        RenderNodePtr mesh = addMesh(*model.root, "mesh", node);

        RootHelpers root(*model.root);
        const bool replaced = utils::replaceEmptyNodes(model.tree(), root.helpers) == 1;
        // A child of a pinned node is still replaced, in its place.
        NodePtr now = lod->getFirstChild();
        EXPECT_EQ(shape(lod), std::string("lod:LodNode(") + tc.after + "(child:Node))");
        EXPECT_EQ(mesh->getParent(0), now);
        EXPECT_EQ(replaced, now != node);
        if (replaced) {
            EXPECT_EQ(root.removedNames(), "x");
            EXPECT_FALSE(node->getParent());
            EXPECT_FALSE(node->getFirstChild());
            // Nothing but the name is carried over.
            EXPECT_TRUE(now->getProperties().empty());
        }
        expectConsistentLinks(model.tree());
    }
}

// The matrix at the default pose of an animation node without keys, and the
// bone matrix R(o) S R(o)^-1 R(q) T(p) L of an animated bone without keys.
TEST(OptimizeTransformations, MatricesOfReplacedAnimationNodes)
{
    Model model;
    auto animation = addAnimation("anim", model.top);
    addEmptyChannels(*animation);
    animation->setBasePosition({1, 2, 3});
    animation->setBaseScale({2, 2, 2});

    auto bone = add<ArgAnimatedBone>("model::ArgAnimatedBone", "bone", model.top);
    const double h = std::sqrt(0.5);
    bone->setBaseRotation({0, 0, h, h}); // a quarter turn about z
    bone->setBasePosition({1, 2, 3});
    bone->setBaseScale({2, 2, 2});
    bone->setMatrix(translation(0, 0, 10));
    osg::Matrixd inverted = translation(-7, 0, 0);
    bone->setInvertedBaseBoneMatrix(inverted);

    RootHelpers root(*model.root);
    EXPECT_EQ(utils::replaceEmptyNodes(model.tree(), root.helpers), 2u);
    EXPECT_EQ(shape(model.tree()), "root:Node(anim:TransformNode,bone:Bone)");

    const auto& transform = static_cast<const TransformNode&>(*model.tree()->getFirstChild());
    osg::Matrixd expected = scaling(2, 2, 2);
    expected(3, 0) = 1;
    expected(3, 1) = 2;
    expected(3, 2) = 3;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(transform.getMatrix()(r, c), expected(r, c)) << r << "," << c;

    // Scale 2, a quarter turn (x to y), the translation, then the base matrix.
    const auto& newBone = static_cast<const Bone&>(*model.tree()->getLastChild());
    const double rows[4][4] = {{0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 13, 1}};
    osg::Matrixd animated = identityMatrix();
    bone->calcAnimatedMatrix(DummyArguments(), animated);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(newBone.getMatrix()(r, c), rows[r][c], 1e-15) << r << "," << c;
            EXPECT_NEAR(newBone.getMatrix()(r, c), animated(r, c), 1e-15) << r << "," << c;
            EXPECT_EQ(newBone.getInvertedBaseBoneMatrix()(r, c), inverted(r, c));
        }
    }
}

// A skin's bone that is an animated bone without keys becomes a Bone of the
// same name; the skin names the new bone.
TEST(OptimizeTransformations, SkinFollowsItsReplacedBone)
{
    Model model;
    auto animated = add<ArgAnimatedBone>("model::ArgAnimatedBone", "bone", model.top);
    ObjectPtr<SkinNode> skin = createAs<SkinNode>(registry(), "model::SkinNode");
    skin->getBones().push_back(BoneReference(static_cast<IBone*>(animated.get())));
    model.root->addRenderNode(skin);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "bone:Bone");
    EXPECT_EQ(skin->getParent(0), model.tree());
    expectDeleted({animated, model.top});
}

// root -> lod -> anim (channels without keys, base position 1, 0, 0) with a
// mesh: anim becomes a TransformNode of its matrix, which stays under the lod
// node and is written as such; the lod node becomes the transform root.
TEST(OptimizeTransformations, AnimationWithoutKeysIsWrittenAsATransform)
{
    Model model;
    NodePtr lod = addLod("lod", model.top);
    auto animation = addAnimation("anim", lod);
    addEmptyChannels(*animation);
    animation->setBasePosition({1, 0, 0});
    RenderNodePtr mesh = addMesh(*model.root, "mesh", animation);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "lod:LodNode(anim:TransformNode)");
    EXPECT_EQ(positions(*mesh), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
    expectDeleted({model.top, animation});

    Model expected;
    NodePtr expectedLod = addLod("lod");
    expected.root->setRootTransform(expectedLod);
    NodePtr transform = addTransform("anim", translation(1, 0, 0), expectedLod);
    expected.root->addRenderNode(makeMesh("mesh", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {transform}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));
}

// An animation node without keys at the identity becomes a Node: under a lod
// node it stays (and is written as a plain node); elsewhere it is dissolved.
TEST(OptimizeTransformations, AnimationWithoutKeysAtTheIdentity)
{
    Model model;
    NodePtr lod = addLod("lod", model.top);
    auto pinned = addAnimation("pinned", lod);
    addEmptyChannels(*pinned);
    auto free = addAnimation("free", model.top);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", free);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "root:Node(lod:LodNode(pinned:Node))");
    EXPECT_EQ(mesh->getParent(0), model.top);
    expectDeleted({pinned, free});
}

// root -> vis (no arguments) -> t (identity off by the tolerance) -> x with a
// mesh. vis and t become Nodes; the three Nodes are dissolved in turn and the
// mesh ends up on the root.
TEST(OptimizeTransformations, IdentityTransformsAndEmptyVisibilityNodesAreDissolved)
{
    Model model;
    NodePtr vis = addVisibility("vis", model.top, false);
    osg::Matrixd m = identityMatrix();
    m(1, 2) = -TOLERANCE;
    m(3, 0) = TOLERANCE;
    NodePtr t = addTransform("t", m, vis);
    NodePtr x = addNode("x", t);
    NodePtr sibling = addVisibility("kept", model.top, true);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", x);
    RenderNodePtr other = addMesh(*model.root, "other", sibling);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "root:Node(kept:ArgVisibilityNode)");
    EXPECT_EQ(mesh->getParent(0), model.top);
    EXPECT_EQ(other->getParent(0), sibling);
    EXPECT_EQ(positions(*mesh), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
    expectDeleted({vis, t, x});
}

// A Node's children take its place in order when it is dissolved.
TEST(OptimizeTransformations, DissolvedNodeChildrenKeepTheirOrder)
{
    Model model;
    NodePtr a = add("model::Bone", "a", model.top);
    NodePtr n = addNode("n", model.top);
    NodePtr b = add("model::Bone", "b", model.top);
    NodePtr c1 = add("model::Bone", "c1", n);
    NodePtr c2 = add("model::Bone", "c2", n);
    NodePtr c3 = add("model::Bone", "c3", n);
    RenderNodePtr onN = addMesh(*model.root, "onN", n);
    for (const NodePtr& user : {a, b, c1, c2, c3})
        addConnector(*model.root, user->getName(), user);

    RootHelpers root(*model.root);
    EXPECT_EQ(utils::removeDummyNodes(model.tree(), root.helpers), 1u);
    EXPECT_EQ(shape(model.tree()), "root:Node(a:Bone,c1:Bone,c2:Bone,c3:Bone,b:Bone)");
    EXPECT_EQ(onN->getParent(0), model.top);
    EXPECT_EQ(root.removedNames(), "n");
    expectConsistentLinks(model.tree());
}

// --- dead ends ---------------------------------------------------------------------

// Leaves of any type that nothing uses are taken out, but not under a lod node.
TEST(OptimizeTransformations, DeadEndsAreTakenOut)
{
    Model model;
    NodePtr node = addNode("node", model.top);
    NodePtr bone = add("model::Bone", "bone", model.top);
    NodePtr emptyLod = addLod("emptyLod", model.top);
    NodePtr transform = addTransform("transform", translation(1, 0, 0), model.top);
    NodePtr lod = addLod("lod", model.top);
    NodePtr pinned = addNode("pinned", lod);
    NodePtr pinnedBone = add("model::Bone", "pinnedBone", lod);
    NodePtr used = add("model::Bone", "used", model.top);
    addConnector(*model.root, "c", used);

    RootHelpers root(*model.root);
    EXPECT_EQ(utils::removeDeadEnds(model.tree(), root.helpers), 4u);
    EXPECT_EQ(root.removedNames(), "node,bone,emptyLod,transform");
    EXPECT_EQ(shape(model.tree()), "root:Node(lod:LodNode(pinned:Node,pinnedBone:Bone),used:Bone)");
    EXPECT_EQ(utils::removeDeadEnds(model.tree(), root.helpers), 0u);

    optimizeTransformations(model.root.get());
    EXPECT_EQ(shape(model.tree()), "root:Node(lod:LodNode(pinned:Node,pinnedBone:Bone),used:Bone)");
    EXPECT_STREQ(pinned->getName(), "pinned");
}

// A chain of unused bones goes one leaf a call; the pass repeats the call
// until nothing is left.
TEST(OptimizeTransformations, ChainOfDeadEnds)
{
    Model model;
    addMesh(*model.root, "onRoot", model.top);
    NodePtr b1 = add("model::Bone", "b1", model.top);
    NodePtr b2 = add("model::Bone", "b2", b1);
    NodePtr b3 = add("model::Bone", "b3", b2);
    NodePtr other = add("model::Bone", "other", model.top);
    NodePtr o2 = add("model::Bone", "o2", other);

    {
        Model copy;
        addMesh(*copy.root, "onRoot", copy.top);
        NodePtr c1 = add("model::Bone", "b1", copy.top);
        add("model::Bone", "b2", add("model::Bone", "b", c1));
        RootHelpers root(*copy.root);
        for (size_t expected : {1u, 1u, 1u, 0u})
            EXPECT_EQ(utils::removeDeadEnds(copy.tree(), root.helpers), expected);
        EXPECT_EQ(root.removedNames(), "b2,b,b1");
    }

    optimizeTransformations(model.root.get());
    EXPECT_EQ(shape(model.tree()), "root:Node");
    expectDeleted({b1, b2, b3, other, o2});
}

// --- the top ---------------------------------------------------------------------

struct TopCase {
    const char* what;
    std::function<void(Model&)> build;
    const char* after;
};

TEST(OptimizeTransformations, CollapseOfTheTop)
{
    const TopCase cases[] = {
        {"one child", [](Model& m) { add("model::Bone", "b", addLod("lod", m.top)); }, "lod:LodNode(b:Bone)"},
        {"one child, twice over",
         [](Model& m) { add("model::Bone", "b", addLod("lod", addNode("inner", m.top))); },
         "lod:LodNode(b:Bone)"},
        {"two children",
         [](Model& m) {
             add("model::Bone", "b1", addLod("lod1", m.top));
             add("model::Bone", "b2", addLod("lod2", m.top));
         },
         "root:Node(lod1:LodNode(b1:Bone),lod2:LodNode(b2:Bone))"},
        {"a mesh on the top",
         [](Model& m) {
             add("model::Bone", "b", addLod("lod", m.top));
             addMesh(*m.root, "mesh", m.top);
         },
         "root:Node(lod:LodNode(b:Bone))"},
        {"a connector on the top",
         [](Model& m) {
             add("model::Bone", "b", addLod("lod", m.top));
             addConnector(*m.root, "c", m.top);
         },
         "root:Node(lod:LodNode(b:Bone))"},
        {"a number root on top",
         [](Model& m) {
             NodePtr top = add<TmpNumberRoot>("model::TmpNumberRoot", "numbers");
             m.root->setRootTransform(top);
             add("model::Bone", "b", addLod("lod", top));
         },
         "numbers:TmpNumberRoot(lod:LodNode(b:Bone))"},
    };
    for (const TopCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        Model model;
        tc.build(model);
        const NodePtr before = model.tree();
        optimizeTransformations(model.root.get());
        EXPECT_EQ(shape(model.tree()), tc.after);
        if (model.tree() != before)
            expectDeleted({before});
        EXPECT_FALSE(model.tree()->getParent());
    }
}

// --- moving transforms --------------------------------------------------------------

// A transform root that is a TransformNode stops the moves at once.
TEST(OptimizeTransformations, TransformAsTheTopMovesNothing)
{
    Model model;
    NodePtr top = addTransform("top", translation(1, 0, 0), nullptr);
    model.root->setRootTransform(top);
    NodePtr t = addTransform("t", translation(0, 1, 0), top);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", t);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "top:TransformNode(t:TransformNode)");
    EXPECT_EQ(mesh->getParent(0), t);
    EXPECT_EQ(positions(*mesh), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
}

// root -> [t1 with a mesh, lod -> t2 with a mesh]. t1 is baked into its mesh,
// then t2 under the lod node stops the sub-pass, which answers 0: with nothing
// else counted the pass ends there, leaving the holder and t1 in place.
TEST(OptimizeTransformations, TransformUnderALodNodeStopsTheMoves)
{
    Model model;
    NodePtr t1 = addTransform("t1", translation(1, 0, 0), model.top);
    NodePtr lod = addLod("lod", model.top);
    NodePtr t2 = addTransform("t2", translation(0, 1, 0), lod);
    RenderNodePtr mesh1 = addMesh(*model.root, "mesh1", t1);
    RenderNodePtr mesh2 = addMesh(*model.root, "mesh2", t2);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "root:Node(:Node(t1:TransformNode),lod:LodNode(t2:TransformNode))");
    EXPECT_EQ(mesh1->getParent(0), model.top->getFirstChild());
    EXPECT_EQ(positions(*mesh1), (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(mesh2->getParent(0), t2);
    EXPECT_EQ(positions(*mesh2), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));

    Model expected;
    NodePtr holder = addNode("", expected.top);
    addTransform("t1", translation(1, 0, 0), holder);
    NodePtr expectedT2 = addTransform("t2", translation(0, 1, 0), addLod("lod", expected.top));
    expected.root->addRenderNode(makeMesh("mesh1", {1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}, {holder}));
    expected.root->addRenderNode(makeMesh("mesh2", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}, {expectedT2}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));
}

// root -> t (translation 1, 0, 0) -> t2 (translation 0, 1, 0) with a mesh; t
// also carries a connector (which cannot take a matrix) and a mesh. t's mesh
// moves to a holder, but t keeps its child; t2 is baked in place. In later
// cycles the holders dissolve, t2 goes as a dead end, and t's second mesh
// (t2's) moves too. The connector keeps t alive under the new top.
TEST(OptimizeTransformations, UserThatCannotTakeTheMatrixKeepsTheChildren)
{
    Model model;
    NodePtr t = addTransform("t", translation(1, 0, 0), model.top);
    NodePtr t2 = addTransform("t2", translation(0, 1, 0), t);
    ObjectPtr<Connector> connector = addConnector(*model.root, "connector", t);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", t);
    RenderNodePtr mesh2 = addMesh(*model.root, "mesh2", t2);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), ":Node(t:TransformNode)");
    EXPECT_EQ(connector->getParent(0), t);
    EXPECT_EQ(mesh->getParent(0), model.tree());
    EXPECT_EQ(mesh2->getParent(0), model.tree());
    EXPECT_EQ(positions(*mesh), (std::vector<float>{1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(positions(*mesh2), (std::vector<float>{1, 1, 0, 0, 2, 1, 0, 0, 1, 2, 0, 0}));
    expectDeleted({model.top, t2});

    Model expected;
    expected.top->setName("");
    NodePtr expectedT = addTransform("t", translation(1, 0, 0), expected.top);
    addConnector(*expected.root, "connector", expectedT);
    expected.root->addRenderNode(makeMesh("mesh", {1, 0, 0, 0, 2, 0, 0, 0, 1, 1, 0, 0}, {expected.top}));
    expected.root->addRenderNode(makeMesh("mesh2", {1, 1, 0, 0, 2, 1, 0, 0, 1, 2, 0, 0}, {expected.top}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));
}

// A mesh that the render list holds twice takes the matrix once; a mesh with
// two links on the transform takes it for both.
TEST(OptimizeTransformations, EachLinkTakesTheMatrixOnce)
{
    Model model;
    NodePtr t = addTransform("t", translation(0, 0, 4), model.top);
    RenderNodePtr twice = addMesh(*model.root, "twice", t);
    model.root->addRenderNode(twice);
    RenderNodePtr twoLinks = makeMesh("twoLinks", {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 0, 2, 0, 1},
                                      {t, t});
    model.root->addRenderNode(twoLinks);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), ":Node");
    EXPECT_EQ(positions(*twice), (std::vector<float>{0, 0, 4, 0, 1, 0, 4, 0, 0, 1, 4, 0}));
    EXPECT_EQ(positions(*twoLinks),
              (std::vector<float>{0, 0, 4, 0, 1, 0, 4, 0, 0, 1, 4, 0, 0, 0, 4, 1, 2, 0, 4, 1, 0, 2, 4, 1}));
    EXPECT_EQ(twoLinks->getParent(0), model.tree());
    EXPECT_EQ(twoLinks->getParent(1), model.tree());
}

// --- removed nodes ---------------------------------------------------------------

// Every node that leaves the tree is named "_DELETED_", also while something
// else still holds it; nodes that stay keep their names.
TEST(OptimizeTransformations, RemovedNodesAreNamedDeleted)
{
    Model model;
    NodePtr lod = addLod("lod", model.top);
    NodePtr kept = addNode("kept", lod);
    NodePtr gone = addNode("gone", model.top);
    NodePtr leaf = add("model::Bone", "leaf", gone);
    const size_t alive = registry().getNumAlivedObjects();

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(model.tree()), "lod:LodNode(kept:Node)");
    EXPECT_STREQ(lod->getName(), "lod");
    EXPECT_STREQ(kept->getName(), "kept");
    expectDeleted({model.top, gone, leaf});
    // Nothing that the pass made is left over: the held nodes are the same
    // objects as before.
    EXPECT_EQ(registry().getNumAlivedObjects(), alive);
}

// A removed node that nothing else holds is released by the pass.
TEST(OptimizeTransformations, RemovedNodesThatNothingHoldsAreReleased)
{
    Model model;
    addNode("gone", addNode("n", model.top));
    add("model::Bone", "b", addLod("lod", model.top));
    const size_t alive = registry().getNumAlivedObjects();
    optimizeTransformations(model.root.get());
    EXPECT_EQ(shape(model.tree()), "lod:LodNode(b:Bone)");
    // root, n and gone: the removed root is still held by the test's model.
    EXPECT_EQ(registry().getNumAlivedObjects(), alive - 2);
}

// A connector whose applyMatrix throws: the pass stops there. The edits made
// so far stay, and the removed nodes keep their names.
class ThrowingConnector final : public Connector {
public:
    bool applyMatrix(size_t, const osg::Matrixd&) override { throw std::runtime_error("no matrix here"); }
};

TEST(OptimizeTransformations, ExceptionEndsThePassWhereItStands)
{
    Model model;
    NodePtr dummy = addNode("dummy", model.top);
    NodePtr t = addTransform("t", translation(1, 0, 0), model.top);
    ObjectPtr<Connector> connector(new ThrowingConnector());
    connector->setParent(0, t);
    model.root->getConnectors().push_back(connector);

    EXPECT_THROW(optimizeTransformations(model.root.get()), std::runtime_error);
    EXPECT_EQ(shape(model.tree()), "root:Node(t:TransformNode)");
    EXPECT_STREQ(dummy->getName(), "dummy");
    EXPECT_FALSE(dummy->getParent());
}

// --- a transform root under a node outside the model ----------------------------

// The model's tree is cleaned up as a tree of its own, and the final transform
// root takes the old one's place under the outer node.
TEST(OptimizeTransformations, TopUnderAnOuterNodeKeepsItsPlace)
{
    NodePtr outer = addNode("outer");
    addNode("a", outer);
    Model model;
    outer->insert(model.top);
    addNode("b", outer);
    NodePtr t = addTransform("t", translation(1, 2, 3), model.top);
    RenderNodePtr mesh = addMesh(*model.root, "mesh", t);

    optimizeTransformations(model.root.get());

    EXPECT_EQ(shape(outer), "outer:Node(a:Node,:Node,b:Node)");
    EXPECT_EQ(model.tree(), outer->getFirstChild()->getNextSibling());
    EXPECT_EQ(mesh->getParent(0), model.tree());
    EXPECT_EQ(positions(*mesh), (std::vector<float>{1, 2, 3, 0, 2, 2, 3, 0, 1, 3, 3, 0}));
    expectDeleted({model.top, t});
    expectConsistentLinks(outer);

    // The file holds the model's tree only, as without the outer node.
    Model expected;
    expected.top->setName("");
    expected.root->addRenderNode(makeMesh("mesh", {1, 2, 3, 0, 2, 2, 3, 0, 1, 3, 3, 0}, {expected.top}));
    EXPECT_EQ(savedBytes(*model.root), savedBytes(*expected.root));

    model.root->setRootTransform(nullptr);
    resetTreeLinks(outer);
}

// A model without a transform root, and no model at all.
TEST(OptimizeTransformations, NothingToCleanUp)
{
    RootNodePtr root = createRootNode(registry());
    optimizeTransformations(root.get());
    EXPECT_FALSE(root->getRootTransform());
    optimizeTransformations(nullptr);
}

} // namespace
