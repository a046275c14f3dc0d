// The texture-channel pass: duplicate and unused texture-coordinate sets, the
// renumbering of the sets in role order, the checks, the material copies,
// and a whole file after the pass and the merging.
//
// The file TextureChannels.vkm of Kestrine/tests/data was written by the
// reference encoder (Kestrine/sources/python_bindings/tests/vkm10.py, through
// MergeReferenceFiles.py) from the model worked out by hand.
#include "ModelTestSupport.h"

#include "nodes/FakeOmniLightsNode.h"
#include "nodes/NumberNode.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SkinNode.h"
#include "utils/MergeNodes.h"
#include "utils/TextureChannels.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace modeltest;

// Three texture-coordinate sets of three vertices with two components each. Any two of them differ
// by 0.25 or more in some float, far past the duplicate limit, so none of them is ever folded into
// another.
const std::vector<float> A = {0, 0, 1, 0, 0, 1};
const std::vector<float> B = {0.25f, 0.25f, 0.75f, 0.25f, 0.25f, 0.75f};
const std::vector<float> C = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};

// Takes the vector by value and returns the shifted copy, so A, B and C stay as they are; plus(A,
// 0.0009f) gives a set within 0.001 of A, which the tests treat as a duplicate.
std::vector<float> plus(std::vector<float> v, float d)
{
    for (float& x : v)
        x += d;
    return v;
}

// Assigns the listed sets to roles 0, 1, 2 and so on, in order. Every role not listed keeps what a
// default-constructed TextureCoordinatesChannels holds. For example, roles({2, 3}) makes role 0
// read set 2 and role 1 read set 3.
TextureCoordinatesChannels roles(std::initializer_list<uint32_t> sets)
{
    TextureCoordinatesChannels channels;
    size_t role = 0;
    for (uint32_t set : sets)
        channels[role++] = set;
    return channels;
}

// Gives the whole role table as an array, so a test can compare all roles with one EXPECT_EQ.
std::array<uint32_t, NUM_TEXTURE_ROLES> slots(std::initializer_list<uint32_t> sets)
{
    return roles(sets).slots;
}

// NO marks a role that reads no set, in the lists given to roles() and slots().
constexpr uint32_t NO = UNUSED_CHANNEL;

// The ids of the attributes, ascending.
std::vector<uint32_t> ids(const Vertices& vertices)
{
    std::vector<uint32_t> out;
    // Because the ids come out ascending, expected lists are written in id order, which puts
    // TANGENT0 before the texture-coordinate sets and COLOR0 after them.
    for (const auto& [id, attribute] : vertices.getAttributes())
        out.push_back(id);
    return out;
}

std::vector<float> floats(const Vertices& vertices, VertexSemantic id)
{
    // Copies the attribute's floats into a std::vector so they can be compared directly with A, B
    // and C.
    const zu::vector<float>& d = vertices.getAttribute(id).data;
    return std::vector<float>(d.begin(), d.end());
}

// Three vertices: POSITION0 (3 components) and the given texture-coordinate
// sets (2 components each).
Vertices withSets(std::initializer_list<std::pair<VertexSemantic, std::vector<float>>> sets)
{
    // Nine floats: three vertices of three components each.
    Vertices v = makeVertices({{POSITION0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}}});
    for (const auto& [id, data] : sets)
        v.addAttribute(id, 2).data.assign(data.begin(), data.end());
    return v;
}

// A render node with the vertices and a material whose roles read sets.
RenderNodePtr addMesh(RootNode& root, const Vertices& vertices, const TextureCoordinatesChannels& channels,
                      const PropertiesSetPtr& shared = nullptr)
{
    RenderNodePtr node = createRenderNode(registry());
    // With a shared material the channels argument is not used and the node gets that very
    // material, so several nodes can hold one material. Only without it is a fresh material "m"
    // made with the given roles.
    PropertiesSetPtr material = shared;
    if (!material) {
        material = newMaterial("m");
        material->getTextureCoordinatesChannels() = channels;
    }
    node->setMaterial(std::move(material));
    node->getVertices() = vertices;
    // One triangle over the three vertices.
    node->getIndices() = makeIndices({0, 1, 2});
    root.addRenderNode(node);
    return node;
}

uint32_t optimize(RootNode& root)
{
    // Starting from 12345 shows that the pass sets the count instead of adding to it: a pass that
    // finds no duplicate must give 0, not 12345.
    uint32_t removed = 12345;
    optimizeTextureChannels(root, 0.00001f, removed);
    return removed;
}

// --- duplicate sets ------------------------------------------------------------------

TEST(RemoveDuplicateTexCoords, LaterSetWithinToleranceGoes)
{
    // TEXCOORD2 is A moved by 0.0009 and TEXCOORD3 is B moved by 0.0005, so both go, and the roles
    // that read them are sent to the earlier sets: {2, 3, 1, NO, 0} becomes {0, 1, 1, NO, 0}, and
    // the count is 2.
    Vertices v = withSets({{TEXCOORD0, A}, {TEXCOORD1, B}, {TEXCOORD2, plus(A, 0.0009f)}, {TEXCOORD3, plus(B, 0.0005f)}});
    TextureCoordinatesChannels channels = roles({2, 3, 1, NO, 0});
    EXPECT_EQ(removeDuplicateTexCoords(v, channels), 2u);
    EXPECT_EQ(ids(v), (std::vector<uint32_t>{POSITION0, TEXCOORD0, TEXCOORD1}));
    // The kept set keeps its own floats; nothing is averaged with the removed one.
    EXPECT_EQ(floats(v, TEXCOORD0), A);
    EXPECT_EQ(channels.slots, slots({0, 1, 1, NO, 0}));
}

TEST(RemoveDuplicateTexCoords, WhatIsNoDuplicate)
{
    struct Case {
        const char* name;
        VertexAttribute later;
        uint32_t removed;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked limits: 1.0011 against 1 differs by 0.0011, so that set stays. 0.001 against 0 is
    // within the limit and that set goes, so the limit itself counts as equal. The same floats
    // with three components, a shorter list, or a NaN anywhere make no duplicate.
    const Case cases[] = {
        {"beyond 0.001", {zu::vector<float>{0, 0, 1, 0, 0, 1.0011f}, 2}, 0},
        {"at 0.001", {zu::vector<float>{0, 0, 1, 0, 0.001f, 1}, 2}, 1},
        {"other components", {zu::vector<float>{0, 0, 1, 0, 0, 1}, 3}, 0},
        {"fewer floats", {zu::vector<float>{0, 0, 1, 0}, 2}, 0},
        {"NaN", {zu::vector<float>{0, 0, 1, 0, nan, 1}, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertices v = withSets({{TEXCOORD0, A}});
        // The attribute is set whole, floats and component count together, so a case can give a
        // float count that does not fit its components.
        v.getAttributes()[TEXCOORD5] = c.later;
        TextureCoordinatesChannels channels = roles({5});
        EXPECT_EQ(removeDuplicateTexCoords(v, channels), c.removed);
        // Role 0 reads set 5; it is sent to set 0 only when set 5 was removed.
        EXPECT_EQ(channels[0], c.removed ? 0u : 5u);
    }
}

TEST(RemoveDuplicateTexCoords, FirstKeptSetWinsAndOtherAttributesAreLeft)
{
    // TEXCOORD2 matches both TEXCOORD0 and TEXCOORD1 (which differ by
    // 0.0016): the first wins. COLOR0 equal to TEXCOORD0 is no set.
    Vertices v = withSets({{TEXCOORD0, A}, {TEXCOORD1, plus(A, 0.0016f)}, {TEXCOORD2, plus(A, 0.0008f)}});
    v.addAttribute(COLOR0, 2).data.assign(A.begin(), A.end());
    v.addAttribute(TANGENT0, 2).data.assign(A.begin(), A.end());
    TextureCoordinatesChannels channels = roles({2, 1});
    EXPECT_EQ(removeDuplicateTexCoords(v, channels), 1u);
    // TANGENT0 and COLOR0 hold the same floats as TEXCOORD0 and are kept. Role 0 moves from set 2
    // to set 0, and role 1 keeps set 1.
    EXPECT_EQ(ids(v), (std::vector<uint32_t>{POSITION0, TANGENT0, TEXCOORD0, TEXCOORD1, COLOR0}));
    EXPECT_EQ(channels.slots, slots({0, 1}));
}

TEST(RemoveDuplicateTexCoords, SetsWithoutFloats)
{
    Vertices v = withSets({});
    v.addAttribute(TEXCOORD1, 2);
    v.addAttribute(TEXCOORD4, 2);
    v.addAttribute(TEXCOORD6, 1);
    TextureCoordinatesChannels channels = roles({4, 6});
    // TEXCOORD1 and TEXCOORD4 both have two components and no floats, so they count as equal and
    // the later one goes. TEXCOORD6 has one component and stays, and role 0 moves from set 4 to
    // set 1.
    EXPECT_EQ(removeDuplicateTexCoords(v, channels), 1u);
    EXPECT_EQ(ids(v), (std::vector<uint32_t>{POSITION0, TEXCOORD1, TEXCOORD6}));
    EXPECT_EQ(channels.slots, slots({1, 6}));
}

// --- the pass ------------------------------------------------------------------------

TEST(OptimizeTextureChannels, DuplicateSetFoldedIntoTheEarlierOne)
{
    RootNodePtr root = newModel();
    RenderNodePtr node = addMesh(*root, withSets({{TEXCOORD0, A}, {TEXCOORD1, plus(A, 0.0009f)}}), roles({0, 1}));
    // Set 1 is A moved by 0.0009, so it is folded into set 0, and both roles then read set 0.
    EXPECT_EQ(optimize(*root), 1u);
    EXPECT_EQ(ids(node->getVertices()), (std::vector<uint32_t>{POSITION0, TEXCOORD0}));
    EXPECT_EQ(node->getMaterial()->getTextureCoordinatesChannels().slots, slots({0, 0}));
    // The material's vertex format is built from what the vertices hold after the pass, so
    // TEXCOORD1 now has 0 components.
    const VertexFormat& format = node->getMaterial()->getVertexFormat();
    EXPECT_EQ(format[POSITION0], 3);
    EXPECT_EQ(format[TEXCOORD0], 2);
    EXPECT_EQ(format[TEXCOORD1], 0);
}

TEST(OptimizeTextureChannels, SetsRenumberedInRoleOrder)
{
    // Roles read sets 3 and 1: TEXCOORD3 becomes TEXCOORD0, TEXCOORD1 stays;
    // the unused TEXCOORD0 and TEXCOORD2 go.
    RootNodePtr root = newModel();
    RenderNodePtr node =
        addMesh(*root, withSets({{TEXCOORD0, C}, {TEXCOORD1, A}, {TEXCOORD2, plus(C, 1)}, {TEXCOORD3, B}}),
                roles({3, NO, 1, 3}));
    // No two sets agree (C and C plus 1 differ by 1), so the count is 0 even though two unused
    // sets are dropped: only duplicates are counted.
    EXPECT_EQ(optimize(*root), 0u);
    const Vertices& v = node->getVertices();
    EXPECT_EQ(ids(v), (std::vector<uint32_t>{POSITION0, TEXCOORD0, TEXCOORD1}));
    EXPECT_EQ(floats(v, TEXCOORD0), B);
    EXPECT_EQ(floats(v, TEXCOORD1), A);
    EXPECT_EQ(node->getMaterial()->getTextureCoordinatesChannels().slots, slots({0, NO, 1, 0}));
    // A default VertexFormat with only these three entries set, so any other attribute left in the
    // material's format fails the comparison.
    VertexFormat expected;
    expected[POSITION0] = 3;
    expected[TEXCOORD0] = 2;
    expected[TEXCOORD1] = 2;
    EXPECT_EQ(node->getMaterial()->getVertexFormat(), expected);
}

TEST(OptimizeTextureChannels, SetsThatSwapPlaces)
{
    RootNodePtr root = newModel();
    // Role 0 reads set 1 and role 1 reads set 0, so renumbering in role order swaps the two sets'
    // data; each must land whole, without one being overwritten by the other first.
    RenderNodePtr node = addMesh(*root, withSets({{TEXCOORD0, A}, {TEXCOORD1, B}}), roles({1, 0}));
    optimize(*root);
    EXPECT_EQ(floats(node->getVertices(), TEXCOORD0), B);
    EXPECT_EQ(floats(node->getVertices(), TEXCOORD1), A);
    EXPECT_EQ(node->getMaterial()->getTextureCoordinatesChannels().slots, slots({0, 1}));
}

TEST(OptimizeTextureChannels, NoRoleInUseDropsEverySet)
{
    RootNodePtr root = newModel();
    Vertices v = withSets({{TEXCOORD0, A}, {TEXCOORD7, B}});
    // Twelve floats: four components for each of the three vertices. COLOR0 is no
    // texture-coordinate set and outlives the pass.
    v.addAttribute(COLOR0, 4).data.assign(12, 1.0f);
    // With every role left at its default, no set is read, so TEXCOORD0 and TEXCOORD7 both go.
    RenderNodePtr node = addMesh(*root, v, roles({}));
    optimize(*root);
    EXPECT_EQ(ids(node->getVertices()), (std::vector<uint32_t>{POSITION0, COLOR0}));
    VertexFormat expected;
    expected[POSITION0] = 3;
    expected[COLOR0] = 4;
    EXPECT_EQ(node->getMaterial()->getVertexFormat(), expected);
}

TEST(OptimizeTextureChannels, FormatFollowsTheVertices)
{
    // The material's format listed other attributes: the copy takes the
    // vertices' own.
    RootNodePtr root = newModel();
    PropertiesSetPtr material = newMaterial("m");
    material->getVertexFormat()[NORMAL0] = 3;
    material->getVertexFormat()[TEXCOORD4] = 2;
    material->getTextureCoordinatesChannels()[0] = 0;
    // The channels argument is empty because a material is passed; role 0 reads set 0, as set on
    // that material above.
    RenderNodePtr node = addMesh(*root, withSets({{TEXCOORD0, A}}), {}, material);
    optimize(*root);
    VertexFormat expected;
    expected[POSITION0] = 3;
    expected[TEXCOORD0] = 2;
    EXPECT_EQ(node->getMaterial()->getVertexFormat(), expected);
    // The shared material itself is untouched.
    EXPECT_EQ(material->getVertexFormat()[NORMAL0], 3);
}

TEST(OptimizeTextureChannels, EveryMeshGetsAMaterialOfItsOwn)
{
    RootNodePtr root = newModel();
    PropertiesSetPtr shared = newMaterial("m");
    // Role 0 of the shared material reads set 1, which each mesh below holds; after the pass each
    // copy reads set 0.
    shared->getTextureCoordinatesChannels() = roles({1});
    shared->setTexture(0, Texture("rock.dds"));
    RenderNodePtr a = addMesh(*root, withSets({{TEXCOORD1, A}}), {}, shared);
    RenderNodePtr b = addMesh(*root, withSets({{TEXCOORD1, B}}), {}, shared);
    NumberNodePtr number = createNumberNode(registry());
    // Copying the pointer gives the number node the same material object as the render nodes.
    number->setMaterial(PropertiesSetPtr(shared));
    number->getVertices() = withSets({{TEXCOORD1, C}});
    root->addRenderNode(number);
    auto skin = make<SkinNode>("model::SkinNode", "skin");
    skin->setMaterial(PropertiesSetPtr(shared));
    skin->getVertices() = withSets({{TEXCOORD1, C}});
    root->addRenderNode(skin);
    // The fake omni lights node gets the shared material but no vertices.
    FakeOmniLightsNodePtr fake = createFakeOmniLightsNode(registry());
    fake->setMaterial(PropertiesSetPtr(shared));
    root->addRenderNode(fake);
    optimize(*root);

    const PropertiesSet* materials[] = {a->getMaterial(), b->getMaterial(), number->getMaterial(),
                                        skin->getMaterial()};
    // Each of the four materials is checked against the shared one and against every earlier one,
    // so any two nodes ending up on one material fail the test.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(materials[i], shared.get());
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(materials[i], materials[j]);
        EXPECT_STREQ(materials[i]->getName(), "m");
        EXPECT_EQ(materials[i]->getTexture(0).fileName, "rock.dds");
        EXPECT_EQ(materials[i]->getTextureCoordinatesChannels()[0], 0u);
    }
    // The number and skin nodes' vertices are renumbered too: their set 1 is now set 0, with the
    // same floats.
    EXPECT_EQ(floats(number->getVertices(), TEXCOORD0), C);
    EXPECT_EQ(floats(skin->getVertices(), TEXCOORD0), C);
    // Other render nodes keep their material; so does the shared one.
    EXPECT_EQ(fake->getMaterial(), shared.get());
    EXPECT_EQ(shared->getTextureCoordinatesChannels()[0], 1u);
}

TEST(OptimizeTextureChannels, CountRunsOverAllNodes)
{
    RootNodePtr root = newModel();
    // The first mesh has three equal sets, two of which go. The second has A and B, which differ.
    // The third has two equal B sets that no role reads, one of which is still counted: 2 + 0 + 1
    // = 3.
    addMesh(*root, withSets({{TEXCOORD0, A}, {TEXCOORD1, A}, {TEXCOORD2, A}}), roles({0, 1, 2}));
    addMesh(*root, withSets({{TEXCOORD0, A}, {TEXCOORD1, B}}), roles({0, 1}));
    addMesh(*root, withSets({{TEXCOORD0, B}, {TEXCOORD3, B}}), roles({}));
    EXPECT_EQ(optimize(*root), 3u);
    // A second run finds nothing left to fold, and the count starts again from 0 rather than
    // keeping 3.
    EXPECT_EQ(optimize(*root), 0u);
}

TEST(OptimizeTextureChannels, EmptyTextureChannel)
{
    // Role 0 reads set 2, which the vertices lack: the check fails after the
    // renumbering. The node keeps what the steps before the check did.
    RootNodePtr root = newModel();
    RenderNodePtr node = addMesh(*root, withSets({{TEXCOORD0, A}}), roles({2}));
    const zu::ExtException e = thrownBy([&] { optimize(*root); });
    EXPECT_EQ(e.message, "Empty texture channel");
    // TEXCOORD0 was dropped because no role reads it, and role 0 was renumbered to 0 before the
    // check threw.
    EXPECT_EQ(ids(node->getVertices()), (std::vector<uint32_t>{POSITION0}));
    EXPECT_EQ(node->getMaterial()->getTextureCoordinatesChannels()[0], 0u);
}

TEST(OptimizeTextureChannels, OnlyTheFirstEightRolesAreChecked)
{
    // Each round builds a fresh model in which only one role reads set 1, which the vertices lack.
    for (size_t role = 0; role < NUM_TEXTURE_ROLES; ++role) {
        SCOPED_TRACE(role);
        RootNodePtr root = newModel();
        TextureCoordinatesChannels channels;
        channels[role] = 1;
        addMesh(*root, withSets({{TEXCOORD0, A}}), channels);
        const std::string message = thrownBy([&] { optimize(*root); }).message;
        EXPECT_EQ(message, role < 8 ? "Empty texture channel" : "");
    }
}

TEST(OptimizeTextureChannels, EarlierNodesKeepTheirChanges)
{
    RootNodePtr root = newModel();
    // The first node's two equal sets are folded, and role 0 moves from set 1 to set 0. The second
    // node has no sets although role 0 reads set 0, so the pass throws there.
    RenderNodePtr first = addMesh(*root, withSets({{TEXCOORD0, A}, {TEXCOORD1, A}}), roles({1}));
    RenderNodePtr second = addMesh(*root, withSets({}), roles({0}));
    RenderNodePtr third = addMesh(*root, withSets({{TEXCOORD2, A}}), roles({2}));
    const PropertiesSet* thirdMaterial = third->getMaterial();
    EXPECT_EQ(thrownBy([&] { optimize(*root); }).message, "Empty texture channel");
    EXPECT_EQ(ids(first->getVertices()), (std::vector<uint32_t>{POSITION0, TEXCOORD0}));
    EXPECT_EQ(first->getMaterial()->getTextureCoordinatesChannels()[0], 0u);
    // The third node still has its own material and its TEXCOORD2: the pass stopped before
    // reaching it, so nodes are handled in order.
    EXPECT_EQ(third->getMaterial(), thirdMaterial);
    EXPECT_EQ(ids(third->getVertices()), (std::vector<uint32_t>{POSITION0, TEXCOORD2}));
    (void)second;
}

TEST(OptimizeTextureChannels, RefusedVertexData)
{
    // A component count beyond a byte cannot be held by the format.
    RootNodePtr root = newModel();
    Vertices v = withSets({{TEXCOORD0, A}});
    // 300 components per vertex cannot be stored in the format's byte entry.
    v.addAttribute(COLOR0, 300);
    addMesh(*root, v, roles({0}));
    const zu::ExtException e = thrownBy([&] { optimize(*root); });
    EXPECT_EQ(e.message, "Wrong vertex size.");

    // An attribute id beyond the format.
    RootNodePtr other = newModel();
    Vertices w = withSets({{TEXCOORD0, A}});
    w.addAttribute(VertexSemantic(27), 1);
    addMesh(*other, w, roles({0}));
    // The call is made directly, not through thrownBy, so the std::out_of_range can be caught by
    // its own type.
    uint32_t removed = 0;
    try {
        optimizeTextureChannels(*other, 0.00001f, removed);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "zu::array: index out of range");
    }
}

// --- whole file ----------------------------------------------------------------------

Bytes savedFile(RootNode& root)
{
    // The process id in the name keeps two test processes from writing the same temporary file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kestrine_channels_" + std::to_string(getpid()) + ".vkm");
    root.save(path.c_str(), 10);
    std::ifstream file(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The file is removed before the bytes are compared, so a failing comparison leaves nothing
    // behind.
    std::filesystem::remove(path);
    return bytes;
}

std::vector<float> trianglePositions(float x)
{
    // Three vertices of four components each. x moves the triangle, so meshes built with 0, 2 and
    // 4 do not lie on top of each other.
    return {x, 0, 0, 0, x + 1, 0, 0, 0, x, 1, 0, 0};
}

TEST(OptimizeTextureChannels, WholeFileAfterTheMerging)
{
    // Three meshes share one material whose roles 0, 1, 2 read the sets 3, 1,
    // 3. n2's TEXCOORD3 repeats its TEXCOORD1 within 0.001.
    RootNodePtr root = newModel();
    const NodePtr& top = root->getRootTransform();
    auto t = addChild<TransformNode>(top, "model::TransformNode", "t");
    t->setMatrix(translationMatrix(1, 2, 3));
    auto u = addChild<Node>(top, "model::Node", "u");

    PropertiesSetPtr material = newMaterial("m");
    // The shared material lists a vertex format, and its roles 0, 1 and 2 read sets 3, 1 and 3.
    for (auto [id, n] : {std::pair{POSITION0, 4}, {NORMAL0, 3}, {TEXCOORD0, 2}, {TEXCOORD1, 2}, {TEXCOORD3, 2}})
        material->getVertexFormat()[id] = uint8_t(n);
    material->getTextureCoordinatesChannels() = roles({3, 1, 3});
    const std::vector<float> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    // Each mesh shares the material, is a single triangle and is attached to a control node: n1 to
    // the translated t, n2 and n3 to u.
    auto mesh = [&](const char* name, const NodePtr& control, Vertices v) {
        RenderNodePtr node = createRenderNode(registry());
        node->setName(name);
        node->setMaterial(PropertiesSetPtr(material));
        node->getVertices() = std::move(v);
        node->getIndices() = makeIndices({0, 1, 2});
        node->setParent(0, control);
        root->addRenderNode(node);
    };
    mesh("n1", t,
         makeVertices({{POSITION0, 4, trianglePositions(0)},
                       {NORMAL0, 3, normals},
                       {TEXCOORD0, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}},
                       {TEXCOORD1, 2, A},
                       {TEXCOORD3, 2, B}}));
    mesh("n2", u,
         makeVertices({{POSITION0, 4, trianglePositions(2)},
                       {NORMAL0, 3, normals},
                       {TEXCOORD1, 2, A},
                       {TEXCOORD3, 2, plus(A, 0.0005f)}}));
    mesh("n3", u,
         makeVertices({{POSITION0, 4, trianglePositions(4)},
                       {NORMAL0, 3, normals},
                       {TEXCOORD0, 2, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}},
                       {TEXCOORD1, 2, A},
                       {TEXCOORD3, 2, B}}));

    // Only n2 has a duplicate, its TEXCOORD3 within 0.0005 of TEXCOORD1, so the count is 1. n1 and
    // n3 keep A and B apart and drop the unused TEXCOORD0.
    EXPECT_EQ(optimize(*root), 1u);
    // The merging runs after the pass, so the saved file reflects both.
    mergeNodes(*root);
    const Bytes expected = referenceFile("TextureChannels");
    // An empty reference stops the test before the byte comparison.
    ASSERT_FALSE(expected.empty());
    const Bytes actual = savedFile(*root);
    // On a mismatch, the message gives the first differing position, from firstDifference.
    EXPECT_TRUE(actual == expected) << firstDifference(expected, actual);
}

} // namespace
