// The model utilities: class names, boxes, two-sided meshes, zero normals,
// tangents, the damage split and the material copy.
#include "ModelTestSupport.h"

#include "nodes/RenderNodeMerge.h"
#include "utils/ModelUtils.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace modeltest;

std::vector<float> floats(const Vertices& v, VertexSemantic id)
{
    // Copies the attribute's floats into std::vector so EXPECT_EQ can compare and print them.
    const zu::vector<float>& d = v.getAttribute(id).data;
    return std::vector<float>(d.begin(), d.end());
}

// Copies the index list the same way, for vector comparison.
std::vector<uint32_t> indexList(const Indices& i)
{
    return std::vector<uint32_t>(i.indices.begin(), i.indices.end());
}

void expectBox(const BoundingBox& box, osg::Vec3f min, osg::Vec3f max)
{
    // Exact float equality on each axis; the message names the axis so a failure points at it.
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(box.min[a], min[a]) << "min " << a;
        EXPECT_EQ(box.max[a], max[a]) << "max " << a;
    }
}

BoundingBox box(osg::Vec3f min, osg::Vec3f max)
{
    return {min, max};
}

TEST(ModelUtils, NodeClassNames)
{
    // Known ids map to class names. 27 and 0xFFFFFFFF both fall outside the named ids and give
    // "UNKNOWN_NODE_ID".
    EXPECT_STREQ(getNodeClassName(16), "model::RootNode");
    EXPECT_STREQ(getNodeClassName(2), "model::ArgRotationNode");
    EXPECT_STREQ(getNodeClassName(11), "model::RenderNode");
    EXPECT_STREQ(getNodeClassName(14), "model::TreeShellNode");
    EXPECT_STREQ(getNodeClassName(0), "model::ArgAnimatedBone");
    EXPECT_STREQ(getNodeClassName(26), "model::TmpNumberRoot");
    EXPECT_STREQ(getNodeClassName(27), "UNKNOWN_NODE_ID");
    EXPECT_STREQ(getNodeClassName(0xFFFFFFFF), "UNKNOWN_NODE_ID");
}

// --- boxes -------------------------------------------------------------------------

TEST(ModelBoxes, TransformBoundingBox)
{
    const BoundingBox unit = box({0, 0, 0}, {1, 1, 1});
    // A translation by 5 along x moves the unit cube to x 5..6.
    expectBox(transformBoundingBox(unit, translationMatrix(5, 0, 0)), {5, 0, 0}, {6, 1, 1});

    // A rotation by 90 degrees about z: x -> y, y -> -x.
    osg::Matrixd turn = identityMatrix();
    turn(0, 0) = 0;
    turn(0, 1) = 1;
    turn(1, 0) = -1;
    turn(1, 1) = 0;
    // The corner (1,1,1) maps to (-1,1,1) and (1,0,0) to (0,1,0), so x spans -1..0 and y spans
    // 0..1.
    expectBox(transformBoundingBox(unit, turn), {-1, 0, 0}, {0, 1, 1});

    // Divided by w: m33 = 2 halves every corner.
    osg::Matrixd half = identityMatrix();
    half(3, 3) = 2;
    // With m03..m23 at zero, w is 2 for every corner, so (1,1,1) becomes (0.5,0.5,0.5).
    expectBox(transformBoundingBox(unit, half), {0, 0, 0}, {0.5f, 0.5f, 0.5f});

    // w = x m03 + ... + m33: the corner (1, 1, 1) of this matrix has w = 0 and
    // lies at infinity; nothing can bound it.
    osg::Matrixd projective = identityMatrix();
    projective(0, 3) = -1;
    // Here w = 1 - x, so every corner with x = 1 gets w = 0 and the box is reported invalid.
    EXPECT_FALSE(transformBoundingBox(unit, projective).isValid());
    projective(0, 3) = -0.5;
    // Now w = 1 - 0.5x is at least 0.5, so every corner is finite; (1,1,1) maps to (2,2,2).
    EXPECT_TRUE(transformBoundingBox(unit, projective).isValid());
}

TEST(ModelBoxes, EmptyModelHasTheEmptyBox)
{
    RootNodePtr root = newModel();
    // With no geometry the box keeps min at FLT_MAX and max at -FLT_MAX. Min lies above max, which
    // isValid reports as invalid.
    const BoundingBox b = calcBoundingBox(*root);
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(b.min.x(), FLT_MAX);
    EXPECT_EQ(b.max.x(), -FLT_MAX);
}

TEST(ModelBoxes, RenderNodesAtTheDefaultPose)
{
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(10, 0, 0));
    // An animation node at argument 0 sits at its first key.
    auto a = addChild<ArgAnimationNode>(t, "model::ArgAnimationNode", "a");
    // The animation keeps the node at (0,5,0) at time 0. Under t that is (10,5,0).
    a->setPositionAnimation({{1, {{0.0, {0, 5, 0}}, {1.0, {0, 9, 0}}}}});

    // A skin node whose vertices all follow bone 1 contributes only there.
    auto b0 = addChild<Bone>(r, "model::Bone", "b0");
    b0->setMatrix(translationMatrix(-100, 0, 0));
    auto b1 = addChild<Bone>(a, "model::Bone", "b1");
    PropertiesSetPtr material = newMaterial();
    auto skin = make<SkinNode>("model::SkinNode", "skin");
    skin->setMaterial(PropertiesSetPtr(material));
    skin->resizeParents(2);
    skin->setParent(0, b0);
    skin->setParent(1, b1);
    // Both vertices have a fourth component of 1, which the existing comment ties to bone 1. b1
    // sits at (10,5,0), so (0,0,0) and (1,1,1) give the box (10,5,0)..(11,6,1). b0 at x = -100
    // adds nothing.
    skin->getVertices() = makeVertices({{POSITION0, 4, {0, 0, 0, 1, 1, 1, 1, 1}}});
    root->addRenderNode(skin);
    expectBox(calcBoundingBox(*root), {10, 5, 0}, {11, 6, 1});

    // A render link without a node, and one whose box is empty, add nothing.
    RenderNodePtr render = createRenderNode(registry());
    render->setMaterial(PropertiesSetPtr(material));
    render->getVertices() = makeVertices({{POSITION0, 3, {-1, -1, -1}}});
    root->addRenderNode(render);
    expectBox(calcBoundingBox(*root), {10, 5, 0}, {11, 6, 1});
    // Once link 0 points at the root transform, the vertex (-1,-1,-1) extends the minimum.
    render->getLinks()[0].node = r;
    expectBox(calcBoundingBox(*root), {-1, -1, -1}, {11, 6, 1});

    // Fake lights: the cube of each light of the link.
    FakeOmniLightsNodePtr fake = createFakeOmniLightsNode(registry());
    fake->setMaterial(PropertiesSetPtr(material));
    fake->setLights({{osg::Vec3d(0, 0, 0), {}, {}, 4.0f, 0}});
    fake->getLinks() = {t};
    root->addRenderNode(fake);
    // The light at the origin of t lies at (10,0,0), and its size 4 spans ±2: x 8..12, y and z
    // -2..2. Merged with the earlier box this gives (-1,-2,-2)..(12,6,2).
    expectBox(calcBoundingBox(*root), {-1, -2, -2}, {12, 6, 2});
}

TEST(ModelBoxes, ShellNodes)
{
    RootNodePtr root = newModel();
    auto t = addChild<TransformNode>(root->getRootTransform(), "model::TransformNode", "t");
    t->setMatrix(translationMatrix(0, 0, 3));

    // Without vertices, or without a control node, a shell adds nothing.
    auto empty = createShellNode(registry());
    empty->setParent(0, t);
    root->addShellNode(empty);
    auto loose = make<SegmentsNode>("model::SegmentsNode", "loose");
    loose->getSegments() = {{osg::Vec3f(100, 100, 100), osg::Vec3f(200, 200, 200)}};
    root->addShellNode(loose);
    // The empty shell has no vertices, and "loose" has no parent, so even its far-away segment at
    // 100..200 leaves the box invalid.
    EXPECT_FALSE(calcBoundingBox(*root).isValid());

    auto segments = make<SegmentsNode>("model::SegmentsNode", "s");
    segments->setParent(0, t);
    segments->getSegments() = {{osg::Vec3f(1, 2, 3), osg::Vec3f(-1, 0, 5)}};
    root->addShellNode(segments);
    // Shifted by t's 3 along z, the segment ends (1,2,3) and (-1,0,5) become (1,2,6) and (-1,0,8).
    expectBox(calcBoundingBox(*root), {-1, 0, 6}, {1, 2, 8});
}

TEST(ModelBoxes, LightBox)
{
    RootNodePtr root = newModel();
    root->setBoundingBox(box({-1, -1, -1}, {1, 1, 1}));
    // With no lights the light box equals the bounding box.
    expectBox(calcLightBox(*root), {-1, -1, -1}, {1, 1, 1});

    auto fixed = make<LightNode>("model::LightNode", "a");
    fixed->setDistance(createFloatProperty(registry(), "distance", 3.0f));
    root->getLights().push_back(fixed);
    auto animated = make<LightNode>("model::LightNode", "b");
    animated->setDistance(createAnimatedFloatProperty(registry(), "distance", 0, {{0.0, 2.0f}, {1.0, 7.0f}}));
    root->getLights().push_back(animated);
    // The ±1 box grows by the largest distance of any light. The animated light's key of 7 beats
    // the fixed 3, so each side reaches 1 + 7 = 8.
    expectBox(calcLightBox(*root), {-8, -8, -8}, {8, 8, 8});

    // Distances below 0 never shrink the box.
    fixed->setDistance(createFloatProperty(registry(), "distance", -5.0f));
    animated->setDistance(createAnimatedFloatProperty(registry(), "distance", 0, {{0.0, -2.0f}}));
    expectBox(calcLightBox(*root), {-1, -1, -1}, {1, 1, 1});
}

// --- two-sided meshes ------------------------------------------------------------------

// A quad: 4 vertices, 2 triangles, normals along z.
RenderNodePtr quad(uint8_t oneSided, uint32_t primitiveType = PRIMITIVE_TRIANGLES)
{
    // A unit square in z = 0, split into triangles (0,1,2) and (0,2,3), with matching texture
    // coordinates. Callers choose whether the material is one-sided and which primitive type is
    // used.
    PropertiesSetPtr material = newMaterial();
    material->setOneSided(oneSided);
    RenderNodePtr node = createRenderNode(registry());
    node->setMaterial(std::move(material));
    node->getVertices() = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}},
                                        {NORMAL0, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
                                        {TEXCOORD0, 2, {0, 0, 1, 0, 1, 1, 0, 1}}});
    node->getIndices() = makeIndices({0, 1, 2, 0, 2, 3}, primitiveType);
    return node;
}

TEST(TwoSidedMeshes, BackFacesOnCopiedVertices)
{
    RootNodePtr root = newModel();
    RenderNodePtr node = quad(0);
    // A second normal attribute of twelve 0.5s shows that every normal attribute is flipped, not
    // only NORMAL0.
    node->getVertices().addAttribute(NORMAL1, 3).data.assign(12, 0.5f);
    root->addRenderNode(node);
    makeTwoSidedMeshes(*root);

    // The back faces reuse copied vertices 4..7, and each triangle a,b,c becomes a+4,c+4,b+4, with
    // the winding reversed.
    EXPECT_EQ(indexList(node->getIndices()), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6}));
    const Vertices& v = node->getVertices();
    EXPECT_EQ(v.getVertexCount(), 8u);
    EXPECT_EQ(floats(v, POSITION0), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0,
                                                        0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(floats(v, NORMAL0), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1,
                                                      -0.0f, -0.0f, -1, -0.0f, -0.0f, -1, -0.0f, -0.0f, -1, -0.0f, -0.0f, -1}));
    EXPECT_EQ(floats(v, NORMAL1), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                                                      0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f,
                                                      -0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
    // Texture coordinates are copied unchanged, while the normals of the copies are negated.
    EXPECT_EQ(floats(v, TEXCOORD0), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_TRUE(node->hasBackFaces());
}

// A mesh gets its back faces once: saving again writes the same bytes.
TEST(TwoSidedMeshes, OncePerMesh)
{
    RootNodePtr root = newModel();
    RenderNodePtr node = quad(0);
    node->getLinks()[0].node = root->getRootTransform();
    // The vertex format lists all three attributes so the writer includes them. The byte
    // comparison below then covers the whole mesh.
    node->getMaterial()->getVertexFormat()[POSITION0] = 3;
    node->getMaterial()->getVertexFormat()[NORMAL0] = 3;
    node->getMaterial()->getVertexFormat()[TEXCOORD0] = 2;
    root->addRenderNode(node);

    makeTwoSidedMeshes(*root);
    const Bytes first = writeModel(*root);
    // The hasBackFaces mark stops the second pass, so the indices stay at 12 rather than 24.
    makeTwoSidedMeshes(*root);
    EXPECT_EQ(writeModel(*root), first);
    EXPECT_EQ(node->getIndices().indices.size(), 12u);

    // A copy carries the mark.
    ObjectPtr<INode> copy = node->clone();
    EXPECT_TRUE(static_cast<RenderNode*>(copy.get())->hasBackFaces());
}

// A merged mesh holds its members' back faces and must not get them again.
TEST(TwoSidedMeshes, MergedMeshKeepsTheMark)
{
    NodePtr parent = make<Node>("model::Node", "p");
    RenderNodePtr a = quad(0), b = quad(0);
    // Both quads get one material object and one parent, and back faces are added to each before
    // the merge.
    b->setMaterial(PropertiesSetPtr(a->getMaterialPtr()));
    for (const RenderNodePtr& node : {a, b}) {
        node->getMaterial()->getVertexFormat()[POSITION0] = 3;
        node->getMaterial()->getVertexFormat()[NORMAL0] = 3;
        node->getMaterial()->getVertexFormat()[TEXCOORD0] = 2;
        node->getLinks()[0].node = parent;
        addBackFaces(*node);
    }
    const RenderNodePtr group[] = {a, b};
    RenderNodePtr merged = mergeRenderNodes(group);
    ASSERT_NE(merged, a);
    // Each member brings 12 indices, so the merged node holds 24 and keeps the mark that blocks
    // another pass.
    EXPECT_EQ(merged->getIndices().indices.size(), 24u);
    EXPECT_TRUE(merged->hasBackFaces());
}

TEST(TwoSidedMeshes, OneSidedMaterialsStripsAndSkinNodes)
{
    RootNodePtr root = newModel();
    RenderNodePtr oneSided = quad(1), strip = quad(0, PRIMITIVE_TRIANGLE_STRIP), none = quad(0);
    // Three cases stay one-sided: a one-sided material, a triangle strip, and no material at all.
    none->setMaterial(nullptr);
    root->addRenderNode(oneSided);
    root->addRenderNode(strip);
    root->addRenderNode(none);

    auto skin = make<SkinNode>("model::SkinNode", "skin");
    PropertiesSetPtr twoSided = newMaterial();
    twoSided->setOneSided(0);
    skin->setMaterial(std::move(twoSided));
    skin->getVertices() = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}}});
    skin->getIndices() = makeIndices({0, 1, 2});
    root->addRenderNode(skin);
    // Fake lights have no mesh.
    FakeOmniLightsNodePtr fake = createFakeOmniLightsNode(registry());
    fake->setMaterial(newMaterial());
    fake->getMaterial()->setOneSided(0);
    root->addRenderNode(fake);

    makeTwoSidedMeshes(*root);
    for (const RenderNodePtr& unchanged : {oneSided, strip, none}) {
        EXPECT_EQ(unchanged->getIndices().indices.size(), 6u);
        EXPECT_EQ(unchanged->getVertices().getVertexCount(), 4u);
        EXPECT_FALSE(unchanged->hasBackFaces());
    }
    // The two-sided skin node's three vertices double to six, and its copied triangle is (3,5,4).
    EXPECT_EQ(indexList(skin->getIndices()), (std::vector<uint32_t>{0, 1, 2, 3, 5, 4}));
    // The fake-light node is left out, so four of the five render nodes count as meshes.
    EXPECT_EQ(getMeshRenderNodes(*root).size(), 4u);
}

TEST(TwoSidedMeshes, RefusalsLeaveTheNodeUnchanged)
{
    RenderNodePtr node = quad(0);
    // With seven indices there is no whole number of triangles. addBackFaces throws
    // std::out_of_range and leaves indices and vertices as they were.
    node->getIndices().indices.push_back(1);
    EXPECT_THROW(addBackFaces(*node), std::out_of_range);
    EXPECT_EQ(node->getIndices().indices.size(), 7u);
    EXPECT_EQ(node->getVertices().getVertexCount(), 4u);

    RenderNodePtr uneven = quad(0);
    // NORMAL0 cut to 9 floats covers three vertices while the positions cover four. The mismatch
    // throws zu::ExtException before the mark is set.
    uneven->getVertices().getAttribute(NORMAL0).data.resize(9);
    EXPECT_THROW(addBackFaces(*uneven), zu::ExtException);
    EXPECT_EQ(uneven->getIndices().indices.size(), 6u);
    EXPECT_FALSE(uneven->hasBackFaces());
}

// --- zero normals ------------------------------------------------------------------------

TEST(ZeroNormals, Thresholds)
{
    struct Case {
        float x, y, z;
        bool replaced;
    };
    // The squared length is compared with 0.0001; for example 3 × 0.005² = 0.000075 falls below
    // it, while 0.02² = 0.0004 does not. A replaced normal becomes (0,1,0).
    const Case cases[] = {
        {0.005f, 0.005f, 0.005f, true}, // 0.000075
        {0.01f, 0.0f, 0.0f, true},      // just below 0.0001 in f32, compared in f64
        {0.02f, 0.0f, 0.0f, false},
        {0.0f, 0.0f, 0.0f, true},
        {0.0f, 0.0f, 1.0f, false},
        // Summed as (y y + x x) + z z in f32 this reaches 0.0001; summed as
        // x x + (y y + z z) it would not.
        {0.007637746166437864f, 0.0025506902020424604f, 0.0059294868260622025f, false},
        {NAN, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        RootNodePtr root = newModel();
        RenderNodePtr node = createRenderNode(registry());
        // Vertex 0 is a control with normal (0,0,1), which must stay as it is; vertex 1 carries
        // the case.
        node->getVertices() = makeVertices({{NORMAL0, 3, {0, 0, 1, c.x, c.y, c.z}}});
        root->addRenderNode(node);
        EXPECT_EQ(fixZeroNormals(*root), c.replaced) << c.x << " " << c.y << " " << c.z;
        const std::vector<float> n = floats(node->getVertices(), NORMAL0);
        EXPECT_EQ(n[2], 1.0f);
        if (c.replaced) {
            EXPECT_EQ(n[3], 0.0f);
            EXPECT_EQ(n[4], 1.0f);
            EXPECT_EQ(n[5], 0.0f);
        } else {
            // NaN compares unequal to itself, so that case is checked through std::isnan.
            EXPECT_TRUE(n[3] == c.x || std::isnan(c.x));
        }
    }
}

TEST(ZeroNormals, OnlyThreeComponentNormal0OfMeshes)
{
    RootNodePtr root = newModel();
    RenderNodePtr four = createRenderNode(registry());
    four->getVertices() = makeVertices({{NORMAL0, 4, {0, 0, 0, 0}}, {NORMAL1, 3, {0, 0, 0}}});
    root->addRenderNode(four);
    RenderNodePtr partial = createRenderNode(registry());
    // Five floats are one normal (1,0,0) plus two left over. The leftover zeros are not treated as
    // a normal.
    partial->getVertices() = makeVertices({{NORMAL0, 3, {1, 0, 0, 0, 0}}}); // a trailing part-vertex
    root->addRenderNode(partial);
    EXPECT_FALSE(fixZeroNormals(*root));
    EXPECT_EQ(floats(four->getVertices(), NORMAL0), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(floats(four->getVertices(), NORMAL1), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(floats(partial->getVertices(), NORMAL0), (std::vector<float>{1, 0, 0, 0, 0}));

    auto skin = make<SkinNode>("model::SkinNode", "skin");
    // A skin node is a mesh too, so its zero normal is replaced and the call reports true.
    skin->getVertices() = makeVertices({{NORMAL0, 3, {0, 0, 0}}});
    root->addRenderNode(skin);
    EXPECT_TRUE(fixZeroNormals(*root));
    EXPECT_EQ(floats(skin->getVertices(), NORMAL0), (std::vector<float>{0, 1, 0}));
}

// --- tangents ------------------------------------------------------------------------------

// One triangle (or more) with 4-component TANGENT0 filled with 9s.
Vertices tangentMesh(std::vector<float> positions, std::vector<float> normals, std::vector<float> uv)
{
    // Vertex count comes from three position floats per vertex. TANGENT0 starts empty and is then
    // filled with 9s, so any tangent left untouched shows up.
    const size_t n = positions.size() / 3;
    Vertices v = makeVertices({{POSITION0, 3, positions}, {NORMAL0, 3, normals}, {TANGENT0, 4, {}}, {TEXCOORD0, 2, uv}});
    v.getAttribute(TANGENT0).data.assign(4 * n, 9.0f);
    return v;
}

TextureCoordinatesChannels roles(std::initializer_list<std::pair<size_t, uint32_t>> sets)
{
    // The map is indexed by role, and each role names the coordinate set it reads.
    TextureCoordinatesChannels channels;
    for (const auto& [role, set] : sets)
        channels[role] = set;
    return channels;
}

TEST(Tangents, DirectionAndHandedness)
{
    // u along x, v along y: the tangent is x, the handedness -1 (det > 0).
    Vertices v = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1});
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), v);
    // Each vertex gets (1,0,0) with handedness -1 in the fourth component.
    EXPECT_EQ(floats(v, TANGENT0), (std::vector<float>{1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1}));

    // u and v swapped: det < 0, the tangent is y, the handedness +1.
    Vertices w = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 1, 0});
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), w);
    EXPECT_EQ(floats(w, TANGENT0), (std::vector<float>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST(Tangents, PerpendicularToEachNormalAndNormalised)
{
    // The direction (2, 2, 0) loses its part along the normal (0, 1, 0) and
    // is normalised: (1, 0, 0). Along the normal (0, 0, 1) it is (2, 2, 0)
    // normalised.
    Vertices v = tangentMesh({0, 0, 0, 2, 2, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1});
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), v);
    // s is 1/√2, the component of (2,2,0) after normalising.
    const float s = 2.0f / std::sqrt(8.0f);
    EXPECT_EQ(floats(v, TANGENT0), (std::vector<float>{1, 0, 0, -1, 1, 0, 0, -1, s, s, 0, -1}));

    // A direction along the normal leaves a zero tangent, not divided.
    Vertices w = tangentMesh({0, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1});
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), w);
    // The edge (0,1,0) lies along every normal (0,1,0), so nothing is left after removing that
    // part. The result stays zero rather than being divided by zero, and handedness is still
    // written.
    EXPECT_EQ(floats(w, TANGENT0), (std::vector<float>{0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1}));
}

TEST(Tangents, LastTriangleWinsAndDegenerateCoordinatesChangeNothing)
{
    // Triangle (0, 1, 2) gives the tangent x (handedness -1); triangle
    // (1, 3, 2), whose coordinates run the other way, gives -y (handedness
    // +1) to the vertices 1, 2 and 3. The trailing index is no triangle.
    Vertices v = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, std::vector<float>(12, 0.0f),
                             {0, 0, 1, 0, 0, 1, 0, 0});
    for (size_t i = 2; i < 12; i += 3)
        v.getAttribute(NORMAL0).data[i] = 1.0f;
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2, 1, 3, 2, 1}), v);
    // Vertex 0 keeps x from the first triangle. Vertices 1, 2 and 3 take -y from the second,
    // written after it. The seventh index is ignored.
    EXPECT_EQ(floats(v, TANGENT0), (std::vector<float>{1, 0, 0, -1, 0, -1, 0, 1, 0, -1, 0, 1, 0, -1, 0, 1}));

    Vertices same = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), same);
    // Equal coordinates at every vertex give no direction, so the 9s remain.
    EXPECT_EQ(floats(same, TANGENT0), std::vector<float>(12, 9.0f));
}

TEST(Tangents, SecondSetFollowsRole10)
{
    Vertices v = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 0, 0});
    v.addAttribute(TEXCOORD1, 2).data = {0, 0, 1, 0, 0, 1};
    v.addAttribute(TANGENT1, 4).data.assign(12, 9.0f);
    // Role 1 reads set 0 (all equal: no change), role 10 reads set 1.
    generateTangents(roles({{1, 0}, {10, 1}}), makeIndices({0, 1, 2}), v);
    // TEXCOORD0 is all zeros, so role 1 finds equal coordinates and leaves TANGENT0 at 9s. Role 10
    // reads set 1 and fills TANGENT1.
    EXPECT_EQ(floats(v, TANGENT0), std::vector<float>(12, 9.0f));
    EXPECT_EQ(floats(v, TANGENT1), (std::vector<float>{1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1}));

    // A tangent attribute of 3 components, or a role that reads no set, is
    // left alone.
    Vertices w = v;
    w.getAttribute(TANGENT1).data.assign(12, 7.0f);
    // Empty channels leave TANGENT1 at 7s, and so does a 3-component TANGENT1 read by role 10.
    generateTangents(TextureCoordinatesChannels(), makeIndices({0, 1, 2}), w);
    EXPECT_EQ(floats(w, TANGENT1), std::vector<float>(12, 7.0f));
    w.getAttribute(TANGENT1).components = 3;
    generateTangents(roles({{10, 1}}), makeIndices({0, 1, 2}), w);
    EXPECT_EQ(floats(w, TANGENT1), std::vector<float>(12, 7.0f));
}

TEST(Tangents, RefusalsBeforeAnythingChanges)
{
    const Vertices base = tangentMesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 0, 1, 0, 0, 1});

    Vertices missing = base;
    missing.removeAttribute(TEXCOORD0);
    try {
        generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), missing);
        ADD_FAILURE() << "no exception";
    } catch (const zu::ExtException& e) {
        // Without TEXCOORD0 the exception carries this exact message.
        EXPECT_EQ(e.message, "Vertices don't have TEXCOORD0 attribute.");
    }

    // An index past the vertices, checked before TANGENT1 or TANGENT0 change.
    Vertices outside = base;
    outside.addAttribute(TEXCOORD1, 2).data = {0, 0, 1, 0, 0, 1};
    outside.addAttribute(TANGENT1, 4).data.assign(12, 9.0f);
    // Index 3 lies past three vertices. The throw comes before TANGENT0 is written, even though
    // role 1 comes first.
    EXPECT_THROW(generateTangents(roles({{1, 0}, {10, 1}}), makeIndices({0, 1, 3}), outside), std::out_of_range);
    EXPECT_EQ(floats(outside, TANGENT0), std::vector<float>(12, 9.0f));

    Vertices uneven = base;
    uneven.getAttribute(NORMAL0).data.resize(6);
    // A NORMAL0 of 6 floats for 3 vertices throws zu::ExtException.
    EXPECT_THROW(generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), uneven), zu::ExtException);

    Vertices thin = base;
    thin.getAttribute(TEXCOORD0).components = 1;
    // A one-component TEXCOORD0 is refused, and the tangents keep their 9s.
    EXPECT_THROW(generateTangents(roles({{1, 0}}), makeIndices({0, 1, 2}), thin), zu::ExtException);
    EXPECT_EQ(floats(thin, TANGENT0), std::vector<float>(12, 9.0f));
}

// --- damage split -------------------------------------------------------------------------------

// Six vertices with positions on link 0, normals and a COLOR2 damage value
// each; the material lists all three attributes.
RenderNodePtr damageNode(std::vector<float> damage, std::initializer_list<uint32_t> indices, const NodePtr& parent)
{
    PropertiesSetPtr material = newMaterial("damaged");
    material->getVertexFormat()[POSITION0] = 4;
    material->getVertexFormat()[NORMAL0] = 3;
    material->getVertexFormat()[COLOR2] = 1;
    RenderNodePtr node = createRenderNode(registry());
    node->setName("source");
    node->setMaterial(std::move(material));
    std::vector<float> positions;
    // Vertex i gets position (i,0,0,0), so a split node's positions show which source vertices it
    // took.
    for (size_t i = 0; i < damage.size(); ++i)
        positions.insert(positions.end(), {float(i), 0, 0, 0});
    node->getVertices() = makeVertices({{POSITION0, 4, positions},
                                        {NORMAL0, 3, std::vector<float>(3 * damage.size(), 1.0f)},
                                        {COLOR2, 1, damage}});
    node->getIndices() = makeIndices(indices);
    node->getLinks()[0].node = parent;
    return node;
}

TEST(DamageSplit, OneNodePerValueInAscendingOrder)
{
    NodePtr parent = make<Node>("model::Node", "p");
    // Triangle (0,1,2) has damage 3. Triangle (3,4,5) has 1.5, 1.2 and 1.9, which all truncate to
    // 1. Nodes come out in ascending order: 1, then 3.
    RenderNodePtr source = damageNode({3, 3, 3, 1.5f, 1.2f, 1.9f}, {0, 1, 2, 3, 4, 5}, parent);
    const auto nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 2u);

    // Value 1: the second triangle, its vertices packed from 0.
    auto* first = dynamic_cast<RenderNode*>(nodes[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getType(), uint32_t(RENDER_NODE_ID));
    EXPECT_EQ(first->getDamageArgument(0), 1u);
    EXPECT_EQ(first->getParent(0), parent);
    EXPECT_EQ(indexList(first->getIndices()), (std::vector<uint32_t>{0, 1, 2}));
    // Source vertices 3, 4 and 5 are packed as 0, 1 and 2 in the new node.
    EXPECT_EQ(floats(first->getVertices(), POSITION0), (std::vector<float>{3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
    // The split nodes carry no name, version 0 and no COLOR2, since the damage now lives in the
    // argument.
    EXPECT_FALSE(first->getVertices().findAttribute(COLOR2));
    EXPECT_EQ(first->getName(), std::string());
    EXPECT_EQ(first->getVersion(), 0u);

    auto* second = static_cast<RenderNode*>(nodes[1].get());
    EXPECT_EQ(second->getDamageArgument(0), 3u);
    EXPECT_EQ(floats(second->getVertices(), POSITION0), (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    // One shared copy of the material, without COLOR2.
    EXPECT_EQ(first->getMaterial(), second->getMaterial());
    // The copy drops COLOR2 from the vertex format and keeps the name and the other attributes.
    // The source's material is not changed.
    EXPECT_NE(first->getMaterial(), source->getMaterial());
    EXPECT_EQ(first->getMaterial()->getVertexFormat()[COLOR2], 0);
    EXPECT_EQ(first->getMaterial()->getVertexFormat()[NORMAL0], 3);
    EXPECT_STREQ(first->getMaterial()->getName(), "damaged");
    EXPECT_EQ(source->getMaterial()->getVertexFormat()[COLOR2], 1);

    // The source is unchanged.
    EXPECT_EQ(source->getIndices().indices.size(), 6u);
    EXPECT_EQ(source->getVertices().getVertexCount(), 6u);
}

TEST(DamageSplit, ValuesTruncateTowardZero)
{
    RenderNodePtr source = damageNode({0.9f, 0.2f, 0.5f}, {0, 1, 2}, nullptr);
    const auto nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 1u);
    // 0.9, 0.2 and 0.5 all truncate to 0, giving one node with argument 0.
    EXPECT_EQ(nodes[0]->getDamageArgument(0), 0u);
}

// NaN, negative and too large values name no argument.
TEST(DamageSplit, ValuesWithoutAnInteger)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN, -1, 5e9 (beyond the uint32 range) and -0.5 (negative, though it would truncate to 0)
    // all give no integer. Both triangles fall into one NO_ARGUMENT node with all six indices.
    RenderNodePtr source = damageNode({nan, -1.0f, 5e9f, -0.5f, -0.5f, -0.5f}, {0, 1, 2, 3, 4, 5}, nullptr);
    const auto nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->getDamageArgument(0), NO_ARGUMENT);
    EXPECT_EQ(static_cast<RenderNode*>(nodes[0].get())->getIndices().indices.size(), 6u);
}

// A triangle whose vertices differ stays with the source's own argument.
TEST(DamageSplit, EveryTriangleIsKept)
{
    // Triangle (0,1,2) has damage 2 throughout, (4,5,5) has 7 throughout, and (3,4,5) mixes 2 and
    // 7. The mixed one takes the source's argument, here still NO_ARGUMENT.
    RenderNodePtr source = damageNode({2, 2, 2, 2, 7, 7}, {0, 1, 2, 3, 4, 5, 4, 5, 5}, nullptr);
    auto nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->getDamageArgument(0), 2u);
    EXPECT_EQ(nodes[1]->getDamageArgument(0), 7u);
    EXPECT_EQ(nodes[2]->getDamageArgument(0), NO_ARGUMENT);
    EXPECT_EQ(indexList(static_cast<RenderNode*>(nodes[2].get())->getIndices()), (std::vector<uint32_t>{0, 1, 2}));

    // With an argument of its own, the mixed triangles join that group.
    source->setDamageArgument(0, 7);
    nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 2u);
    // Triangle (4,5,5) becomes (1,2,2) and the mixed (3,4,5) becomes (0,1,2). Vertices are packed
    // in source order 3, 4, 5, not in order of first use.
    EXPECT_EQ(indexList(static_cast<RenderNode*>(nodes[1].get())->getIndices()),
              (std::vector<uint32_t>{1, 2, 2, 0, 1, 2}));
    EXPECT_EQ(floats(static_cast<RenderNode*>(nodes[1].get())->getVertices(), POSITION0),
              (std::vector<float>{3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0}));
}

TEST(DamageSplit, KeepsClassNumberListsAndPurpose)
{
    PropertiesSetPtr material = newMaterial();
    material->getVertexFormat()[POSITION0] = 4;
    material->getVertexFormat()[COLOR1] = 1;
    material->getVertexFormat()[COLOR2] = 1;
    NumberNodePtr source = createNumberNode(registry());
    source->setMaterial(std::move(material));
    // COLOR2 of 1 for vertices 0..2 and 4 for vertices 3..5 gives two groups; COLOR1 marks the
    // second half with 1s.
    source->getVertices() = makeVertices({{POSITION0, 4, std::vector<float>(24, 0.0f)},
                                          {COLOR1, 1, {0, 0, 0, 1, 1, 1}},
                                          {COLOR2, 1, {1, 1, 1, 4, 4, 4}}});
    source->getIndices() = makeIndices({0, 1, 2, 3, 4, 5});
    source->setNumberLists({{{1, 0.5f, 2, 0.25f}, {3, 1.0f, NO_ARGUMENT, 0.0f}}});
    source->setPurpose(PURPOSE_WATER_MASK);
    source->setHasBackFaces(true);

    const auto nodes = splitRenderNodeByDamageArgument(*source);
    ASSERT_EQ(nodes.size(), 2u);
    for (const auto& node : nodes) {
        auto* number = dynamic_cast<NumberNode*>(node.get());
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->getType(), uint32_t(NUMBER_NODE_ID));
        ASSERT_EQ(number->getNumberLists().size(), 1u);
        EXPECT_EQ(number->getNumberLists()[0].size(), 2u);
        EXPECT_EQ(number->getNumberLists()[0][1].firstArgument, 3u);
        EXPECT_EQ(number->getPurpose(), PURPOSE_WATER_MASK);
        // Each piece keeps the source's class, number lists, purpose, back-face mark and version
        // 1.
        EXPECT_EQ(number->getVersion(), 1u);
        EXPECT_TRUE(number->hasBackFaces());
    }
    // The second piece holds source vertices 3..5, so its COLOR1 is 1, 1, 1.
    EXPECT_EQ(floats(static_cast<NumberNode*>(nodes[1].get())->getVertices(), COLOR1), (std::vector<float>{1, 1, 1}));
}

TEST(DamageSplit, NodesThatCannotBeSplit)
{
    NodePtr parent = make<Node>("model::Node", "p");
    auto split = [](const RenderNode& node) { return splitRenderNodeByDamageArgument(node).size(); };

    RenderNodePtr twoLinks = damageNode({1, 1, 1}, {0, 1, 2}, parent);
    twoLinks->getLinks().resize(2);
    // Each case below yields an empty result: two links, a strip, no COLOR2, a single mixed
    // triangle, no material, and two indices with no whole triangle.
    EXPECT_EQ(split(*twoLinks), 0u);
    RenderNodePtr strip = damageNode({1, 1, 1}, {0, 1, 2}, parent);
    strip->getIndices().primitiveType = PRIMITIVE_TRIANGLE_STRIP;
    EXPECT_EQ(split(*strip), 0u);
    RenderNodePtr noDamage = damageNode({1, 1, 1}, {0, 1, 2}, parent);
    noDamage->getVertices().removeAttribute(COLOR2);
    EXPECT_EQ(split(*noDamage), 0u);
    RenderNodePtr allMixed = damageNode({1, 2, 3}, {0, 1, 2}, parent);
    EXPECT_EQ(split(*allMixed), 0u);
    RenderNodePtr noMaterial = damageNode({1, 1, 1}, {0, 1, 2}, parent);
    noMaterial->setMaterial(nullptr);
    EXPECT_EQ(split(*noMaterial), 0u);
    RenderNodePtr partial = damageNode({1, 1, 1}, {0, 1}, parent);
    EXPECT_EQ(split(*partial), 0u);
}

TEST(DamageSplit, IndicesAndAttributesAreCheckedFirst)
{
    RenderNodePtr outside = damageNode({1, 1, 1}, {0, 1, 3}, nullptr);
    // Index 3 lies past the three vertices, which gives std::out_of_range.
    EXPECT_THROW(splitRenderNodeByDamageArgument(*outside), std::out_of_range);

    RenderNodePtr uneven = damageNode({1, 1, 1}, {0, 1, 2}, nullptr);
    // A fourth COLOR2 value for three vertices makes the attribute sizes disagree.
    uneven->getVertices().getAttribute(COLOR2).data.push_back(1);
    try {
        splitRenderNodeByDamageArgument(*uneven);
        ADD_FAILURE() << "no exception";
    } catch (const zu::ExtException& e) {
        EXPECT_EQ(e.message, "Vertex data is invalid.");
    }
}

// --- material copy -----------------------------------------------------------------------------------

TEST(ModelUtils, CopyPropertiesSet)
{
    PropertiesSetPtr material = newMaterial("m");
    material->setDecal(3);
    material->setOneSided(0);
    material->setTexture(4, Texture("t.dds"));
    material->getTexture(4).matrix[3] = 2.0f;
    setProperty(material->getUniforms(), createFloatProperty(registry(), "u", 1.0f));

    PropertiesSetPtr copy = copyPropertiesSet(*material);
    // The copy is a new set carrying the one-sided flag, decal and texture file name.
    ASSERT_NE(copy.get(), material.get());
    EXPECT_EQ(copy->getOneSided(), 0);
    EXPECT_EQ(copy->getDecal(), 3);
    EXPECT_EQ(copy->getTexture(4).fileName, "t.dds");
    EXPECT_EQ(copy->getTexture(4).matrix[3], 0.0f); // copied textures have identity matrices
    ASSERT_EQ(copy->getUniforms().size(), 1u);
    // The uniform entry compares equal to the source's.
    EXPECT_EQ(copy->getUniforms()[0], material->getUniforms()[0]);
    // Changing the copy's decal leaves the original at 3.
    copy->setDecal(4);
    EXPECT_EQ(material->getDecal(), 3);
}

} // namespace
