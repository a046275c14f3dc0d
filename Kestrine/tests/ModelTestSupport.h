// Helpers of the root-node, writer and model-utility tests: models built
// through the class registry, materials, vertex data, the bytes of a written
// model, and the expected files kept under Kestrine/tests/data.
//
// The models named after a file of Kestrine/tests/data are built exactly as
// the functions of the same name in ReferenceFiles.py build them for the
// reference encoder, which wrote those files.
#pragma once

#include "NodeTestSupport.h"
#include "RenderTestSupport.h"

#include "ClassRegistry.h"
#include "PropertiesSet.h"
#include "Property.h"
#include "Vertices.h"
#include "io/ClassWriter.h"
#include "nodes/ArgAnimationNode.h"
#include "nodes/ArgVisibilityNode.h"
#include "nodes/BillboardNode.h"
#include "nodes/Bone.h"
#include "nodes/Connector.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/FakeSpotLights3Node.h"
#include "nodes/FakeSpotLightsNode.h"
#include "nodes/LightNode.h"
#include "nodes/LodNode.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "nodes/ShellSkinNode.h"
#include "nodes/SkinNode.h"
#include "nodes/TmpNumberRoot.h"
#include "nodes/TransformNode.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {

using namespace model;
using nodetest::make;
using nodetest::translationMatrix;
using rendertest::makeIndices;
using rendertest::makeVertices;
using rendertest::registry;
using Bytes = std::vector<uint8_t>;

// The zu::ExtException that f throws (with an empty message when none).
inline zu::ExtException thrownBy(const std::function<void()>& f)
{
    // Only zu::ExtException is caught; any other exception leaves thrownBy unchanged. When f
    // returns normally, the result is built from two empty strings and 0, so a test that checks
    // the message of a throw that never came fails on that check instead of aborting.
    try {
        f();
    } catch (const zu::ExtException& e) {
        return e;
    }
    return zu::ExtException("", "", 0);
}

// A root node whose transform root is a plain node named "root".
inline RootNodePtr newModel()
{
    // The root transform is set before anything else, because every model builder below fetches it
    // with getRootTransform and hangs its children from it.
    RootNodePtr root = createRootNode(registry());
    root->setRootTransform(make<Node>("model::Node", "root"));
    return root;
}

// A new node of className named name, appended to parent's children.
template <class T>
ObjectPtr<T> addChild(const NodePtr& parent, const char* className, const char* name)
{
    // The node is inserted before the caller configures it, so the typed pointer returned here is
    // what later setters act on. Children of one parent come in call order, which is why the
    // builders below keep the order of ReferenceFiles.py.
    ObjectPtr<T> node = make<T>(className, name);
    parent->insert(node);
    return node;
}

// The set is made directly, not through the registry. Callers fill in vertex format, textures and
// uniforms afterwards. Several render nodes may share one set by copying the pointer, as
// renderNodesModel does with "stone" for nodes one and three.
inline PropertiesSetPtr newMaterial(const char* name = "")
{
    PropertiesSetPtr material(new PropertiesSet());
    material->setName(name);
    return material;
}

// Three vertices: 4-component positions on link 0, normals along z.
inline Vertices mesh3()
{
    // Twelve position floats group as (0,0,0,0), (1,0,0,0) and (0,1,0,0); the nine normal floats
    // are (0,0,1) three times. Both attributes therefore describe exactly three vertices.
    return makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}}, {NORMAL0, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}}});
}

// The registry creates the object from className through createAs<P>, so className has to name a
// class that is, or derives from, P. The name is set afterwards.
template <class P>
ObjectPtr<P> makeProperty(const char* className, const char* name)
{
    ObjectPtr<P> property = createAs<P>(registry(), className);
    property->setName(name);
    return property;
}

// An ArgumentProperty, from the registry class "model::ArgumentProperty", carrying argument as its
// value.
inline ObjectPtr<ArgumentProperty> argumentProperty(const char* name, uint32_t argument)
{
    auto property = makeProperty<ArgumentProperty>("model::ArgumentProperty", name);
    property->setArgument(argument);
    return property;
}

// The registry class name "model::Property<const char*>" selects the string property type that
// StringProperty stands for.
inline ObjectPtr<StringProperty> stringProperty(const char* name, const char* value)
{
    auto property = makeProperty<StringProperty>("model::Property<const char*>", name);
    property->setValue(value);
    return property;
}

// The file the version-10 writer makes of the model.
inline Bytes writeModel(RootNode& root)
{
    // Each call makes a new version-10 writer. The output is copied from zu::vector into
    // std::vector, so gtest's EXPECT_EQ and firstDifference can compare it directly with
    // referenceFile.
    zu::vector<uint8_t> bytes;
    createClassWriter(10)->write(root, bytes);
    return Bytes(bytes.begin(), bytes.end());
}

// An expected file of Kestrine/tests/data (empty when it cannot be read).
inline Bytes referenceFile(const std::string& name)
{
    // ZU_SOURCE_DIR gives the tree root, and "." (the working directory) is used when it is unset.
    // For the name "lights" the path is <root>/Kestrine/tests/data/lights.vkm.
    const char* source = std::getenv("ZU_SOURCE_DIR");
    const std::string path = std::string(source ? source : ".") + "/Kestrine/tests/data/" + name + ".vkm";
    std::ifstream file(path, std::ios::binary);
    // A failed open only records a non-fatal failure. Reading a failed stream through
    // istreambuf_iterator yields no bytes, so the caller gets an empty vector and its byte
    // comparison fails too.
    EXPECT_TRUE(file.good()) << "cannot read " << path;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where two byte strings first differ, with the bytes around it.
inline std::string firstDifference(const Bytes& expected, const Bytes& actual)
{
    // n ends as the length of the common prefix. For expected {1,2,3} and actual {1,2,4} it is 2;
    // when one string is a prefix of the other it is the shorter length.
    size_t n = 0;
    while (n < expected.size() && n < actual.size() && expected[n] == actual[n])
        ++n;
    std::ostringstream out;
    out << "lengths " << expected.size() << " and " << actual.size() << ", first difference at offset " << n;
    auto dump = [&](const char* label, const Bytes& bytes) {
        out << "\n" << label;
        // The window runs from 16 bytes before n (clamped at 0) to 15 bytes after it, cut at each
        // string's own end. For n = 40 that is offsets 24 to 55, with " |" marking offset 40.
        for (size_t i = n > 16 ? n - 16 : 0; i < bytes.size() && i < n + 16; ++i) {
            // " %02x" writes three characters for a byte, and the fourth holds the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
            out << (i == n ? " |" : "") << hex;
        }
    };
    dump("expected", expected);
    dump("actual  ", actual);
    return out.str();
}

// --- the models of the reference files ------------------------------------------

inline RootNodePtr transformTreeModel()
{
    // One node of every tree type the writer handles hangs under the root transform: transform,
    // bone, billboard, visibility, LOD with a number root, nested argument animations, an animated
    // bone, and a plain node that carries a property.
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();

    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    // The float property is attached to the transform's own property list, not to a material.
    setProperty(t->getProperties(), createFloatProperty(registry(), "f", 0.5f));
    auto b = addChild<Bone>(t, "model::Bone", "b");
    b->setMatrix(translationMatrix(0, 1, 0));
    // The inverted base matrix, a translation by (0,-1,0), undoes the bone's own translation by
    // (0,1,0).
    b->setInvertedBaseBoneMatrix(translationMatrix(0, -1, 0));

    auto bb = addChild<BillboardNode>(r, "model::BillboardNode", "bb");
    bb->setFirstSetting(0x1234);
    bb->setSecondSetting(7);
    bb->setMatrix(translationMatrix(4, 5, 6));
    bb->setBillboardVector(osg::Vec3d(1, 2, 3));

    auto vis = addChild<ArgVisibilityNode>(r, "model::ArgVisibilityNode", "vis");
    // Argument 3 gets two ranges and argument 5 gets one, so the writer sees lists of different
    // lengths.
    vis->setArguments({{3, {{0.0, 1.0}, {2.0, 3.0}}}, {5, {{0.5, 1.5}}}});

    auto lod = addChild<LodNode>(r, "model::LodNode", "lod");
    // The two levels meet at 100: the first ends where the second starts.
    lod->setLevels({{0.0, 100.0}, {100.0, 10000.0}});
    // The number root has an empty name and is a child of the LOD node. Its control list holds one
    // entry of four values.
    auto numbers = addChild<TmpNumberRoot>(lod, "model::TmpNumberRoot", "");
    numbers->getControls().push_back({1, 2.0f, 3, 4.0f});

    auto anim = addChild<ArgAnimationNode>(r, "model::ArgAnimationNode", "anim");
    anim->setMatrix(translationMatrix(0, 0, 1));
    // Position keys for argument 1 at times 0 and 1. Rotation and scale use arguments 2 and 4, so
    // each channel has its own argument.
    anim->setPositionAnimation({{1, {{0.0, {0, 0, 0}}, {1.0, {1, 2, 3}}}}});
    anim->setRotationAnimation({{2, {{0.0, osg::Quat(0, 0, 0, 1)}}}});
    // The scale animation for argument 4 holds two key lists: one quaternion key, then two vector
    // keys at times 0 and 1.
    anim->setScaleAnimation({{4, {{0.0, osg::Quat(0, 0, 0, 1)}}, {{0.0, {1, 1, 1}}, {1.0, {2, 2, 2}}}}});
    anim->setBasePosition(osg::Vec3d(1, 2, 3));
    anim->setBaseRotation(osg::Quat(0, 0, 1, 0));
    anim->setBaseScale(osg::Vec3d(2, 2, 2));
    // "pos" has an argument (6) with an empty key list, and "rot" has a single rotation key at
    // 0.5. Both are children of anim, so animation nodes nest.
    addChild<ArgAnimationNode>(anim, "model::ArgAnimationNode", "pos")->setPositionAnimation({{6, {}}});
    addChild<ArgAnimationNode>(anim, "model::ArgAnimationNode", "rot")
        ->setRotationAnimation({{8, {{0.5, osg::Quat(0, 1, 0, 0)}}}});
    // "scl" is added with no animation set at all, despite its name.
    addChild<ArgAnimationNode>(r, "model::ArgAnimationNode", "scl");

    // Position animation and an inverted base matrix on the animated bone; it hangs from the root
    // transform directly.
    auto ab = addChild<ArgAnimatedBone>(r, "model::ArgAnimatedBone", "ab");
    ab->setPositionAnimation({{7, {{0.0, {1, 1, 1}}}}});
    ab->setInvertedBaseBoneMatrix(translationMatrix(9, 9, 9));

    auto plain = addChild<Node>(r, "model::Node", "plain");
    setProperty(plain->getProperties(), argumentProperty("arg", 9));
    return root;
}

// Three render nodes cover: a named node with a textured, uniform-carrying material and one
// argument link; a named node with two links, a purpose and transparent pivots; and an unnamed
// node with no links but its own property.
inline RootNodePtr renderNodesModel()
{
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto u = addChild<Node>(r, "model::Node", "u");

    PropertiesSetPtr stone = newMaterial("stone");
    stone->setMaterialName("def_material");
    // The vertex format matches mesh3, with 4 position and 3 normal components.
    stone->getVertexFormat()[POSITION0] = 4;
    stone->getVertexFormat()[NORMAL0] = 3;
    stone->setTexture(0, Texture("Textures/Rock.DDS"));
    setProperty(stone->getUniforms(), createFloatProperty(registry(), "specPower", 8.0f));
    // The animated uniform uses argument 11, with keys 0 at time 0 and 1 at time 1.
    setProperty(stone->getUniforms(), createAnimatedFloatProperty(registry(), "glow", 11, {{0.0, 0.0f}, {1.0, 1.0f}}));
    PropertiesSetPtr glass = newMaterial("glass");
    glass->setBlending(1);
    glass->getVertexFormat()[POSITION0] = 3;

    RenderNodePtr one = createRenderNode(registry());
    one->setName("one");
    one->setMaterial(PropertiesSetPtr(stone));
    one->getVertices() = mesh3();
    one->getIndices() = makeIndices({0, 1, 2});
    // The index [0] is used without resizing, so this relies on a new render node having at least
    // one link.
    one->getLinks()[0].node = t;
    one->getLinks()[0].argument = 5;
    root->addRenderNode(one);

    RenderNodePtr two = createRenderNode(registry());
    two->setName("two");
    two->setMaterial(PropertiesSetPtr(glass));
    two->getVertices() = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 0, 1}}});
    // Six indices make two triangles, the second with reversed winding.
    two->getIndices() = makeIndices({0, 1, 2, 2, 1, 0});
    // Link 0 (t) keeps its default argument, and link 1 (u) gets argument 12.
    two->getLinks().resize(2);
    two->getLinks()[0].node = t;
    two->getLinks()[1].node = u;
    two->getLinks()[1].argument = 12;
    two->setPurpose(1);
    two->getTransparentPivots().push_back(osg::Vec3f(1, 2, 3));
    two->getTransparentPivots().push_back(osg::Vec3f(4, 5, 6));
    root->addRenderNode(two);

    RenderNodePtr three = createRenderNode(registry());
    // Node three reuses "stone" through another pointer copy, so nodes one and three share a
    // material object.
    three->setMaterial(PropertiesSetPtr(stone));
    three->getVertices() = mesh3();
    three->getIndices() = makeIndices({0, 2, 1});
    // With the links cleared, this node is written without any link.
    three->getLinks().clear();
    setProperty(three->getProperties(), createUIntProperty(registry(), "u", 7));
    root->addRenderNode(three);
    return root;
}

inline RootNodePtr numberNodeModel()
{
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto u = addChild<Node>(r, "model::Node", "u");

    PropertiesSetPtr digits = newMaterial("digits");
    // COLOR1 has one component per vertex, matching the three values 0, 0, 1 set below.
    digits->getVertexFormat()[POSITION0] = 4;
    digits->getVertexFormat()[COLOR1] = 1;
    NumberNodePtr number = createNumberNode(registry());
    number->setName("number");
    number->setMaterial(std::move(digits));
    number->getVertices() = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1}}, {COLOR1, 1, {0, 0, 1}}});
    number->getIndices() = makeIndices({0, 1, 2});
    // Two links: t with its default argument and u with argument 3.
    number->getLinks().resize(2);
    number->getLinks()[0].node = t;
    number->getLinks()[1].node = u;
    number->getLinks()[1].argument = 3;
    // Two number lists: the first holds one entry, the second two. NO_ARGUMENT fills argument
    // fields in both.
    number->setNumberLists({{{7, 0.5f, NO_ARGUMENT, 0.0f}}, {{8, 1.0f, 9, 2.0f}, {NO_ARGUMENT, 0.25f, NO_ARGUMENT, 0.0f}}});
    root->addRenderNode(number);
    return root;
}

inline RootNodePtr skinNodeModel()
{
    RootNodePtr root = newModel();
    // b1 is a plain bone under the root transform, and b2 an animated bone under b1.
    auto b1 = addChild<Bone>(root->getRootTransform(), "model::Bone", "b1");
    b1->setMatrix(translationMatrix(0, 1, 0));
    auto b2 = addChild<ArgAnimatedBone>(b1, "model::ArgAnimatedBone", "b2");
    b2->setRotationAnimation({{2, {{0.0, osg::Quat(0, 0, 0, 1)}}}});

    PropertiesSetPtr material = newMaterial("skin");
    material->getVertexFormat()[POSITION0] = 4;
    material->getVertexFormat()[NORMAL0] = 3;
    // The skin node is built outside the tree and reaches the model only through addRenderNode.
    auto skin = make<SkinNode>("model::SkinNode", "skin");
    skin->setMaterial(std::move(material));
    skin->setSkinBox(-1, -1, -1, 1, 1, 1);
    // Parent slot 0 is b1 and slot 1 is b2. The slots must be sized with resizeParents before
    // setParent fills them.
    skin->resizeParents(2);
    skin->setParent(0, b1);
    skin->setParent(1, b2);
    // Damage argument 6 is stored for slot 0.
    skin->setDamageArgument(0, 6);
    skin->getTransparentPivots().push_back(osg::Vec3f(0, 0.5f, 0));
    skin->getVertices() = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1}},
                                        {NORMAL0, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}}});
    skin->getIndices() = makeIndices({0, 1, 2});
    root->addRenderNode(skin);
    return root;
}

inline RootNodePtr lightsModel()
{
    // Four lights, each with parent slot 0 set: a default one under t, a spot under the root
    // transform with volume, color, animated distance and texture, a spot under t with only
    // brightness, and a default-kind light under t with volume density and near distance.
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));

    auto omni = make<LightNode>("model::LightNode", "omni");
    omni->setParent(0, t);
    root->getLights().push_back(omni);

    auto spot = make<LightNode>("model::LightNode", "spot");
    spot->setParent(0, r);
    spot->setLightKind(LIGHT_SPOT);
    spot->setVolumeType(2);
    spot->setVolumeRadiusFactor(createFloatProperty(registry(), "radiusFactor", 2.0f));
    spot->setColor(createVec3fProperty(registry(), "color", osg::Vec3f(1.0f, 0.5f, 0.25f)));
    spot->setDistance(createAnimatedFloatProperty(registry(), "distance", 4, {{0.0, 10.0f}, {1.0, 20.0f}}));
    spot->setTexture(Texture("Textures/Spot.DDS"));
    root->getLights().push_back(spot);

    auto spot2 = make<LightNode>("model::LightNode", "spot2");
    spot2->setParent(0, t);
    spot2->setLightKind(LIGHT_SPOT);
    spot2->setBrightness(createFloatProperty(registry(), "brightness", 3.0f));
    root->getLights().push_back(spot2);

    auto omniVolume = make<LightNode>("model::LightNode", "omniVolume");
    omniVolume->setParent(0, t);
    omniVolume->setVolumeDensityFactor(createFloatProperty(registry(), "densityFactor", 0.5f));
    omniVolume->setVolumeNearDistance(createFloatProperty(registry(), "nearDistance", 1.5f));
    root->getLights().push_back(omniVolume);
    return root;
}

inline FakeOmniLights twoOmniLights()
{
    // The two entries differ in every field: position, both 2D vectors, the float and the trailing
    // integer.
    return {{osg::Vec3d(1, 2, 3), osg::Vec2f(0, 0), osg::Vec2f(0.5f, 0.5f), 2.0f, 0},
            {osg::Vec3d(4, 5, 6), osg::Vec2f(0.5f, 0.5f), osg::Vec2f(1, 1), 1.0f, 1}};
}

inline FakeSpotLights twoSpotLights()
{
    // Each spot entry wraps a record shaped like an omni entry and adds two 2D vectors and an
    // integer. The second entry has zero vectors and 0 there.
    return {{{osg::Vec3d(1, 1, 1), osg::Vec2f(0, 0), osg::Vec2f(1, 1), 3.0f, 0},
             osg::Vec2f(0.25f, 0.25f),
             osg::Vec2f(0.75f, 0.75f),
             1},
            {{osg::Vec3d(2, 2, 2), osg::Vec2f(0, 0.5f), osg::Vec2f(0.5f, 1), 0.5f, 0},
             osg::Vec2f(0, 0),
             osg::Vec2f(0, 0),
             0}};
}

inline RootNodePtr fakeLightsModel()
{
    // Six fake-light nodes share one material object, each holding it through its own pointer
    // copy.
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto u = addChild<Node>(r, "model::Node", "u");
    PropertiesSetPtr material = newMaterial("fake");
    const FakeOmniLights omniLights = twoOmniLights();
    const FakeSpotLights spotLights = twoSpotLights();

    FakeOmniLightsNodePtr omni = createFakeOmniLightsNode(registry());
    omni->setName("omni");
    omni->setMaterial(PropertiesSetPtr(material));
    omni->setLights(omniLights);
    // The plain omni node links to two nodes, t and u.
    omni->getLinks() = {t, u};
    root->addRenderNode(omni);

    auto animatedOmni = make<AnimatedFakeOmniLightsNode>("model::AnimatedFakeOmniLightsNode", "aomni");
    animatedOmni->setMaterial(PropertiesSetPtr(material));
    animatedOmni->setLights({omniLights[0]});
    animatedOmni->getLinks() = {t};
    animatedOmni->setArgument(4);
    // 128 values, 0 to 127, so each value differs from the next.
    for (int i = 0; i < 128; ++i)
        animatedOmni->getValues().push_back(float(i));
    root->addRenderNode(animatedOmni);

    FakeSpotLightsNodePtr spot1 = createFakeSpotLightsNode(registry());
    spot1->setName("spot1");
    spot1->setMaterial(PropertiesSetPtr(material));
    spot1->setLights({spotLights[0]});
    // Spot links pair a node with a 3D vector. Here that is u with (0,0,1).
    spot1->getLinks() = {{u, osg::Vec3f(0, 0, 1)}};
    spot1->setDirections({osg::Vec3f(0, 0, 1)});
    spot1->setVersion(1); // directions held but not written
    root->addRenderNode(spot1);

    FakeSpotLightsNodePtr spot2 = createFakeSpotLightsNode(registry());
    spot2->setName("spot2");
    spot2->setMaterial(PropertiesSetPtr(material));
    spot2->setLights(spotLights);
    spot2->getLinks() = {{t, osg::Vec3f(0, 0, 0)}};
    spot2->setDirections({osg::Vec3f(1, 0, 0), osg::Vec3f(0, 1, 0)});
    root->addRenderNode(spot2);

    auto animatedSpot = make<AnimatedFakeSpotLightsNode>("model::AnimatedFakeSpotLightsNode", "aspot");
    animatedSpot->setMaterial(PropertiesSetPtr(material));
    animatedSpot->setLights(spotLights);
    animatedSpot->getLinks() = {{t, osg::Vec3f(0, 0, 0)}};
    animatedSpot->setArgument(6);
    // 257 copies of 0.5.
    animatedSpot->getValues().assign(257, 0.5f);
    root->addRenderNode(animatedSpot);

    auto spot3 = make<FakeSpotLights3Node>("model::FakeSpotLights3Node", "spot3");
    spot3->setMaterial(PropertiesSetPtr(material));
    // The FakeSpotLights3Node has links and one vertex of position and TEXCOORD0, but no lights
    // list.
    spot3->getLinks() = {t, u};
    spot3->getVertices() = makeVertices({{POSITION0, 3, {1, 2, 3}}, {TEXCOORD0, 2, {0.5f, 0.5f}}});
    root->addRenderNode(spot3);
    return root;
}

inline RootNodePtr shellsAndConnectorsModel()
{
    RootNodePtr root = newModel();
    const NodePtr& r = root->getRootTransform();
    auto t = addChild<TransformNode>(r, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto b1 = addChild<Bone>(r, "model::Bone", "b1");
    auto b2 = addChild<ArgAnimatedBone>(b1, "model::ArgAnimatedBone", "b2");

    // The "hook" connector carries a string, a vector and an argument property. The unnamed
    // connector below has a parent and nothing else.
    auto hook = make<Connector>("model::Connector", "hook");
    hook->setParent(0, t);
    setProperty(hook->getProperties(), stringProperty("type", "hook"));
    setProperty(hook->getProperties(), createVec3fProperty(registry(), "offset", osg::Vec3f(1, 2, 3)));
    setProperty(hook->getProperties(), argumentProperty("arg", 2));
    root->getConnectors().push_back(hook);
    auto unnamed = make<Connector>("model::Connector", "");
    unnamed->setParent(0, r);
    root->getConnectors().push_back(unnamed);

    auto shell = createShellNode(registry());
    shell->setName("shell");
    shell->setParent(0, t);
    VertexFormat format;
    format[POSITION0] = 3;
    // The shell gets one triangle, with a format listing only POSITION0 with 3 components.
    shell->setGeometry(format, makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}}}), makeIndices({0, 1, 2}));
    root->addShellNode(shell);

    auto skinned = make<ShellSkinNode>("model::ShellSkinNode", "skinned");
    // Bone references are built from raw pointers to nodes held in the tree through b1 and b2.
    skinned->getBones().push_back(BoneReference(b1.get()));
    skinned->getBones().push_back(BoneReference(b2.get()));
    skinned->setArgument(30);
    skinned->setSkinBox({osg::Vec3f(0, 0, 0), osg::Vec3f(1, 1, 1)});
    skinned->getVertexFormat()[POSITION0] = 4;
    skinned->getVertices() = makeVertices({{POSITION0, 4, {0, 0, 0, 0, 1, 1, 1, 1}}});
    // Indices {0,1,1} repeat a vertex. The two 4-component vertices are (0,0,0,0) and (1,1,1,1).
    skinned->getIndices() = makeIndices({0, 1, 1});
    root->addShellNode(skinned);

    // "nobox" is a skin shell with no bones, box, format or geometry.
    root->addShellNode(make<ShellSkinNode>("model::ShellSkinNode", "nobox"));

    auto segments = make<SegmentsNode>("model::SegmentsNode", "segments");
    // The segments node follows the animated bone b2.
    segments->setParent(0, b2);
    segments->getSegments() = {{osg::Vec3f(0, 0, 0), osg::Vec3f(1, 0, 0)}, {osg::Vec3f(1, 2, 3), osg::Vec3f(-1, 0, 5)}};
    root->addShellNode(segments);
    return root;
}

inline RootNodePtr allGroupsModel()
{
    // One member in each group (render node, light, shell, connector), plus a model name, a model
    // property and three boxes set explicitly.
    RootNodePtr root = newModel();
    root->setName("model");
    setProperty(root->getProperties(), stringProperty("author", "me"));
    auto t = addChild<TransformNode>(root->getRootTransform(), "model::TransformNode", "t");

    FakeOmniLightsNodePtr fake = createFakeOmniLightsNode(registry());
    fake->setName("f");
    // newMaterial() with its default argument gives a material with an empty name.
    fake->setMaterial(newMaterial());
    fake->getLinks() = {t};
    root->addRenderNode(fake);
    auto light = make<LightNode>("model::LightNode", "l");
    light->setParent(0, t);
    root->getLights().push_back(light);
    auto segments = make<SegmentsNode>("model::SegmentsNode", "s");
    segments->setParent(0, t);
    root->addShellNode(segments);
    auto connector = make<Connector>("model::Connector", "c");
    connector->setParent(0, t);
    root->getConnectors().push_back(connector);

    root->setBoundingBox({osg::Vec3f(-1, -2, -3), osg::Vec3f(1, 2, 3)});
    root->setUserBox({osg::Vec3f(0, 0, 0), osg::Vec3f(0.5f, 0.5f, 0.5f)});
    root->setLightBox({osg::Vec3f(-0.25f, -0.25f, -0.25f), osg::Vec3f(0.25f, 0.25f, 0.25f)});
    return root;
}

} // namespace modeltest
