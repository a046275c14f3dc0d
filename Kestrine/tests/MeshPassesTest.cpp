// Tests of the mesh passes: vertex welding, duplicate-vertex removal and
// vertex-cache optimisation, on render, skin and shell nodes of a root node,
// and the files written after them.

#include "RecordBytes.h"
#include "RenderTestSupport.h"

#include "io/MemBinaryFileW.h"
#include "nodes/FakeOmniLightsNode.h"
#include "nodes/Node.h"
#include "nodes/RenderNode.h"
#include "nodes/RootNode.h"
#include "nodes/SegmentsNode.h"
#include "nodes/ShellNode.h"
#include "nodes/ShellSkinNode.h"
#include "nodes/SkinNode.h"
#include "utils/MeshPasses.h"
#include "utils/MeshWorkers.h"
#include "zu/Exception.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace model;
using rendertest::make;
using rendertest::makeIndices;
using rendertest::makeMaterial;
using rendertest::registry;
using rendertest::thrownMessage;

// A quiet NaN for the weld cases and the random mesh. sameBits compares bits, so an output passes
// only if it carries this exact NaN pattern.
const float NaN = std::numeric_limits<float>::quiet_NaN();

using Floats = std::vector<float>;
using List = std::vector<uint32_t>;

// Copies the interleaved floats into a std::vector so that sameBits and gtest can compare them.
// The tests compare the result with rows built by concat, so they rely on each vertex's attributes
// coming out together, in the order the attributes were added: 4 position floats, then 2 texture
// floats.
Floats interleaved(const Vertices& v)
{
    const zu::vector<float> data = v.getInterleaved();
    return Floats(data.begin(), data.end());
}

// The node's index list as a plain list of numbers, for EXPECT_EQ against List literals.
List list(const BaseMeshRenderNode& node)
{
    return rendertest::list(node.getIndices());
}

// Floats compared bit for bit, so that NaN and -0.0 count.
::testing::AssertionResult sameBits(const Floats& actual, const Floats& expected)
{
    // The size check comes first, so memcmp never reads past the shorter vector. Comparing bytes
    // instead of values makes 0.0 and -0.0 differ, since their sign bits differ. It also makes a
    // NaN equal to an identical NaN, which == would reject.
    if (actual.size() == expected.size() &&
        std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)) == 0)
        return ::testing::AssertionSuccess();
    // Builds the failure message only. std::to_string prints six fixed decimals, so two floats can
    // print alike although their bits differ.
    auto text = [](const Floats& f) {
        std::string s;
        for (float x : f)
            s += std::to_string(x) + " ";
        return s;
    };
    return ::testing::AssertionFailure() << "actual: " << text(actual) << "\nexpected: " << text(expected);
}

// Vertex data of one POSITION0 of 4 floats (x, y, z, bone) and one TEXCOORD0
// of 2, from interleaved vertices of 6 floats.
Vertices meshVertices(const Floats& floats)
{
    Vertices v;
    VertexAttribute& position = v.addAttribute(POSITION0, 4);
    VertexAttribute& uv = v.addAttribute(TEXCOORD0, 2);
    // Takes only whole 6-float groups: 14 floats give 2 vertices, and the last 2 floats are
    // dropped. Writing i + 6 <= size avoids the unsigned wrap that size - 6 would cause for short
    // inputs.
    for (size_t i = 0; i + 6 <= floats.size(); i += 6) {
        // Floats 0..3 of each group go to POSITION0, so the bone number sits at float index 3 of
        // every weld-test row.
        position.data.insert(position.data.end(), floats.begin() + ptrdiff_t(i), floats.begin() + ptrdiff_t(i + 4));
        uv.data.insert(uv.data.end(), floats.begin() + ptrdiff_t(i + 4), floats.begin() + ptrdiff_t(i + 6));
    }
    return v;
}

// Shell vertex data: POSITION0 of 3 floats.
Vertices shellVertices(const Floats& floats)
{
    Vertices v;
    // Every float goes to POSITION0 with 3 components, and the count is not checked here. A length
    // that is not a multiple of 3 reaches the passes as it is.
    v.addAttribute(POSITION0, 3).data.assign(floats.begin(), floats.end());
    return v;
}

// A model whose transform root is a node named "root"; the content nodes hang
// on it.
struct TestModel {
    // Each TestModel builds its own root from the registry, so the cases in a loop share no nodes.
    RootNodePtr root = createRootNode(registry());
    NodePtr transform = make<Node>("model::Node");
    // The format matches meshVertices (POSITION0 of 4, TEXCOORD0 of 2), and every render and skin
    // node of the model uses it.
    PropertiesSetPtr material = makeMaterial({{POSITION0, 4}, {TEXCOORD0, 2}});

    TestModel()
    {
        // Render and shell nodes are parented to this transform, which becomes the model's root
        // transform.
        transform->setName("root");
        root->setRootTransform(transform);
    }

    // A render node holding the geometry as given (the fourth position float
    // included).
    ObjectPtr<RenderNode> addRenderNode(const Floats& vertices, const List& indices,
                                        uint32_t type = PRIMITIVE_TRIANGLES)
    {
        // Geometry is set before the node is added to the root. The caller keeps the returned
        // pointer and checks the same object after the passes, which change nodes in place.
        ObjectPtr<RenderNode> node = make<RenderNode>("model::RenderNode");
        node->setMaterial(PropertiesSetPtr(material));
        node->setParent(0, transform);
        node->getVertices() = meshVertices(vertices);
        node->getIndices() = makeIndices(indices, type);
        root->addRenderNode(node);
        return node;
    }

    ObjectPtr<SkinNode> addSkinNode(const Floats& vertices, const List& indices)
    {
        // Unlike the render node, a skin node gets no parent here, and its indices always use
        // makeIndices' default type.
        ObjectPtr<SkinNode> node = make<SkinNode>("model::SkinNode");
        node->setMaterial(PropertiesSetPtr(material));
        node->getVertices() = meshVertices(vertices);
        node->getIndices() = makeIndices(indices);
        root->addRenderNode(node);
        return node;
    }

    ObjectPtr<ShellNode> addShellNode(const Floats& positions, const List& indices,
                                      uint32_t type = PRIMITIVE_TRIANGLES)
    {
        // Shell nodes get their geometry through setGeometry with a POSITION0-only format and take
        // no material.
        ObjectPtr<ShellNode> node = make<ShellNode>("model::ShellNode");
        VertexFormat format;
        format[POSITION0] = 3;
        node->setGeometry(format, shellVertices(positions), makeIndices(indices, type));
        node->setParent(0, transform);
        root->addShellNode(node);
        return node;
    }
};

// The vertices of the weld tests: v0 and two far corners; the fourth vertex is
// the case's.
const Floats V0 = {1, 1, 1, 0, 0.5f, 0.5f};
// V1 and V2 sit 4 units from V0 and from each other, so they never weld. Any weld in a case
// therefore involves only V0 and the case's fourth vertex.
const Floats V1 = {5, 1, 1, 0, 1, 0.5f};
const Floats V2 = {1, 5, 1, 0, 0.5f, 1};

Floats concat(std::initializer_list<Floats> parts)
{
    Floats out;
    for (const Floats& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Returns a copy with one float replaced. Index 3 is the bone, and 4 and 5 are u and v.
Floats with(Floats v, size_t i, float value)
{
    v[i] = value;
    return v;
}

// ---------------------------------------------------------------------------
// Welding

struct WeldCase {
    const char* name;
    Floats fourth;
    // True when the fourth vertex should merge into V0.
    bool welds;
};

TEST(VertexWeld, WeldRuleAgainstAnEarlierVertex)
{
    // The expectations pin the rule. A difference of 5e-6 in x, y, z, u or v welds, and 2e-5 does
    // not. The bone float must match bit for bit, so 1, -0.0, 5e-6 and a NaN bone all stay apart.
    // A NaN in x or u welds, while an infinite x does not.
    const WeldCase cases[] = {
        {"x 5e-6 apart", with(V0, 0, 1.000005f), true},
        {"x 2e-5 apart", with(V0, 0, 1.00002f), false},
        {"y 5e-6 apart", with(V0, 1, 0.999995f), true},
        {"z 2e-5 apart", with(V0, 2, 0.99998f), false},
        {"u 5e-6 apart", with(V0, 4, 0.500005f), true},
        {"v 2e-5 apart", with(V0, 5, 0.50002f), false},
        {"all floats 5e-6 apart", {1.000005f, 0.999995f, 1.000005f, 0, 0.500005f, 0.499995f}, true},
        {"identical", V0, true},
        {"another bone, same position", with(V0, 3, 1), false},
        {"bone -0.0 against 0.0", with(V0, 3, -0.0f), false},
        {"bone 5e-6 apart", with(V0, 3, 0.000005f), false},
        {"NaN x", with(V0, 0, NaN), true},
        {"NaN u", with(V0, 4, NaN), true},
        {"NaN bone", with(V0, 3, NaN), false},
        {"infinite x", with(V0, 0, INFINITY), false},
    };
    for (const WeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel model;
        const Floats vertices = concat({V0, V1, V2, c.fourth});
        // Vertex 3 appears only in the second triangle, so a weld shows in the list as 3 becoming
        // 0 and in the vertex count as 4 becoming 3.
        ObjectPtr<RenderNode> node = model.addRenderNode(vertices, {0, 1, 2, 3, 2, 1});

        // The first number counts vertices removed and the second counts primitives removed, as
        // the degenerate-triangle test shows.
        const std::pair<uint32_t, uint32_t> answer = weldMeshVertices(model.root.get(), WELD_EPSILON);

        if (c.welds) {
            EXPECT_EQ(answer, std::make_pair(1u, 0u));
            EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2})));
            EXPECT_EQ(list(*node), (List{0, 1, 2, 0, 2, 1}));
        } else {
            EXPECT_EQ(answer, std::make_pair(0u, 0u));
            EXPECT_TRUE(sameBits(interleaved(node->getVertices()), vertices));
            EXPECT_EQ(list(*node), (List{0, 1, 2, 3, 2, 1}));
        }
    }
}

TEST(VertexWeld, LaterVerticesMoveDownAndIndicesFollow)
{
    TestModel model;
    const Floats near0 = with(V0, 1, 1.000005f);
    // Trace: near0 at index 1 merges into 0, and V1 and V2 move down from 2 and 3 to 1 and 2. The
    // list {0,2,3,1,3,2} becomes {0,1,2,0,2,1}.
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, near0, V1, V2}), {0, 2, 3, 1, 3, 2});

    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2})));
    EXPECT_EQ(list(*node), (List{0, 1, 2, 0, 2, 1}));
}

TEST(VertexWeld, MatchesAreNotChained)
{
    // P-Q and Q-R lie within epsilon, P-R do not: Q merges into P, R stays.
    TestModel model;
    const Floats p = V0;
    // Worked numbers: q - p = 8e-6 and r - q = 8e-6, both within the weld tolerance, while r - p =
    // 1.6e-5 is beyond it.
    const Floats q = with(V0, 0, 1.000008f);
    const Floats r = with(V0, 0, 1.000016f);
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({p, q, r, V1, V2}), {0, 3, 4, 1, 4, 3, 2, 3, 4});

    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({p, r, V1, V2})));
    // Renumbering: 0→0, 1→0 (q into p), 2→1 (r), 3→2, 4→3.
    EXPECT_EQ(list(*node), (List{0, 2, 3, 0, 3, 2, 1, 2, 3}));
}

TEST(VertexWeld, AVertexMergesIntoTheFirstVertexItMatches)
{
    // A and B do not match each other; C matches both and merges into A.
    TestModel model;
    const Floats a = V0;
    const Floats b = with(V0, 0, 1.000016f);
    const Floats c = with(V0, 0, 1.000008f);
    // C at index 2 lies 8e-6 from both A and B, and B lies 1.6e-5 from A.
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({a, b, c, V1, V2}), {0, 3, 4, 1, 3, 4, 2, 4, 3});

    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({a, b, V1, V2})));
    // Renumbering: 0→0, 1→1, 2→0 (c into a), 3→2, 4→3.
    EXPECT_EQ(list(*node), (List{0, 2, 3, 1, 2, 3, 0, 3, 2}));
}

TEST(VertexWeld, UnusedVerticesGoFirstAndCount)
{
    TestModel model;
    const Floats unused = {9, 9, 9, 0, 0, 0};
    const Floats near0 = with(V0, 2, 1.000005f);
    ObjectPtr<RenderNode> node =
        model.addRenderNode(concat({unused, V0, V1, unused, V2, near0}), {1, 2, 4, 5, 4, 2});

    // 3 = the two unused rows plus near0 merged into V0. The new numbers are 1→0, 2→1, 4→2 and
    // 5→0.
    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(3u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2})));
    EXPECT_EQ(list(*node), (List{0, 1, 2, 0, 2, 1}));
}

TEST(VertexWeld, TrianglesMadeDegenerateAreRemoved)
{
    // The second triangle names v0 and a vertex within epsilon of it: once
    // welded it names v0 twice and goes.
    TestModel model;
    const Floats near0 = with(V0, 0, 1.000005f);
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2, near0}), {0, 1, 2, 0, 3, 1, 3, 1, 2});

    // Trace: after 3→0 the list reads {0,1,2, 0,0,1, 0,1,2}. The middle triangle names 0 twice and
    // is dropped, which gives one vertex and one primitive removed. The last triangle stays even
    // though it repeats the first.
    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 1u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2})));
    EXPECT_EQ(list(*node), (List{0, 1, 2, 0, 1, 2}));
}

TEST(VertexWeld, NodesLeftWithoutPrimitivesLeaveTheirLists)
{
    TestModel model;
    ObjectPtr<RenderNode> kept = model.addRenderNode(concat({V0, V1, V2}), {0, 1, 2});
    ObjectPtr<RenderNode> noIndices = model.addRenderNode(concat({V0, V1, V2}), {});
    // One triangle that the weld makes degenerate.
    ObjectPtr<RenderNode> collapsing = model.addRenderNode(concat({V0, with(V0, 0, 1.000005f), V2}), {0, 1, 2});
    ObjectPtr<ShellNode> shell = model.addShellNode({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    ObjectPtr<ShellNode> emptyShell = model.addShellNode({0, 0, 0}, {});
    ObjectPtr<ShellNode> collapsingShell = model.addShellNode({0, 0, 0, 0, 0, 0.000005f, 0, 1, 0}, {0, 1, 2});

    // 3 unused vertices of noIndices, 1 merged of collapsing; the shell
    // nodes: 1 unused, 1 merged.
    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(6u, 2u));
    // Render and shell nodes left with no primitive are removed from the root's lists. Only the
    // nodes that still draw something remain.
    ASSERT_EQ(model.root->getRenderNodes().size(), 1u);
    EXPECT_EQ(model.root->getRenderNodes()[0].get(), kept.get());
    ASSERT_EQ(model.root->getShellNodes().size(), 1u);
    EXPECT_EQ(model.root->getShellNodes()[0].get(), shell.get());
    // noIndices has left the root's list, but it still exists, and the pass has emptied its
    // vertices.
    EXPECT_EQ(noIndices->getVertices().getVertexCount(), 0u);
    EXPECT_EQ(emptyShell->getVertices().getVertexCount(), 0u);
}

TEST(VertexWeld, SkinNodesAndShellsAreWeldedOtherShellsAndFakeLightsAreNot)
{
    TestModel model;
    const Floats near0 = with(V0, 0, 1.000005f);
    ObjectPtr<SkinNode> skin = model.addSkinNode(concat({V0, V1, V2, near0}), {0, 1, 2, 3, 2, 1});
    // The fourth shell vertex lies 5e-6 from vertex 0 along y, so it merges into 0 and the list
    // becomes {0,1,2,0,2,1}.
    ObjectPtr<ShellNode> shell = model.addShellNode({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.000005f, 0}, {0, 1, 2, 3, 2, 1});

    ObjectPtr<ShellSkinNode> shellSkin = make<ShellSkinNode>("model::ShellSkinNode");
    // The fifth vertex (7,7,7) is unused. A welded node would lose it, so the count of 5 below
    // shows the ShellSkinNode was left alone.
    shellSkin->getVertices() = shellVertices({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0.000005f, 0, 7, 7, 7});
    shellSkin->getIndices() = makeIndices({0, 1, 2, 3, 2, 1});
    model.root->addShellNode(shellSkin);
    ObjectPtr<SegmentsNode> segments = make<SegmentsNode>("model::SegmentsNode");
    segments->getSegments().push_back({osg::Vec3f(0, 0, 0), osg::Vec3f(0, 0, 0.000005f)});
    model.root->addShellNode(segments);
    ObjectPtr<FakeOmniLightsNode> lights = make<FakeOmniLightsNode>("model::FakeOmniLightsNode");
    lights->getLights().resize(1);
    model.root->addRenderNode(lights);

    // 2 = one merge in the skin node and one in the shell node. Nothing is counted from the
    // ShellSkinNode, the segments or the lights.
    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(2u, 0u));
    EXPECT_TRUE(sameBits(interleaved(skin->getVertices()), concat({V0, V1, V2})));
    EXPECT_EQ(list(*skin), (List{0, 1, 2, 0, 2, 1}));
    EXPECT_TRUE(sameBits(interleaved(shell->getVertices()), {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(rendertest::list(shell->getIndices()), (List{0, 1, 2, 0, 2, 1}));

    EXPECT_EQ(shellSkin->getVertices().getVertexCount(), 5u);
    EXPECT_EQ(rendertest::list(shellSkin->getIndices()), (List{0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(segments->getSegments().size(), 1u);
    // The list counts are unchanged: the skin node and the lights among render nodes, and three
    // shell nodes.
    EXPECT_EQ(model.root->getRenderNodes().size(), 2u);
    EXPECT_EQ(model.root->getShellNodes().size(), 3u);
}

TEST(VertexWeld, OtherPrimitiveTypesAreWeldedButKeepTheirPrimitives)
{
    TestModel model;
    const Floats near0 = with(V0, 0, 1.000005f);
    // Indices {0,1,2,1} become {0,1,0,1} when vertex 2 merges into 0. Neither line has equal ends,
    // so nothing is dropped.
    ObjectPtr<RenderNode> lines = model.addRenderNode(concat({V0, V1, near0}), {0, 1, 2, 1}, PRIMITIVE_LINES);

    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 0u));
    EXPECT_TRUE(sameBits(interleaved(lines->getVertices()), concat({V0, V1})));
    EXPECT_EQ(list(*lines), (List{0, 1, 0, 1}));
    EXPECT_EQ(lines->getIndices().primitiveType, uint32_t(PRIMITIVE_LINES));
}

TEST(VertexWeld, FewerThanThreeFloatsPerVertexOnlyLosesUnusedVertices)
{
    TestModel model;
    ObjectPtr<ShellNode> shell = make<ShellNode>("model::ShellNode");
    Vertices v;
    // Four 2-float vertices: (0,0), (0,5e-6), (1,1), (5,5). The second lies within 5e-6 of the
    // first but is expected to stay.
    v.addAttribute(TEXCOORD0, 2).data = {0, 0, 0, 0.000005f, 1, 1, 5, 5};
    shell->getVertices() = v;
    shell->getIndices() = makeIndices({0, 1, 3, 3, 1, 0});
    model.root->addShellNode(shell);

    // Only vertex 2, (1,1), which no index names, goes. Index 3 becomes 2.
    EXPECT_EQ(weldMeshVertices(model.root.get(), WELD_EPSILON), std::make_pair(1u, 0u));
    EXPECT_TRUE(sameBits(interleaved(shell->getVertices()), {0, 0, 0, 0.000005f, 5, 5}));
    EXPECT_EQ(rendertest::list(shell->getIndices()), (List{0, 1, 2, 2, 1, 0}));
}

TEST(VertexWeld, BadInputThrowsAndChangesNothing)
{
    {
        // Index 3 names a vertex that does not exist in a 3-vertex mesh.
        SCOPED_TRACE("an index beyond the vertices");
        TestModel model;
        ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2}), {0, 1, 3});
        // The test expects std::out_of_range with this text, and afterwards the node's list and
        // vertex count as they were.
        EXPECT_EQ(thrownMessage<std::out_of_range>([&] { weldMeshVertices(model.root.get(), WELD_EPSILON); }),
                  "invalid vector<bool> subscript");
        EXPECT_EQ(list(*node), (List{0, 1, 3}));
        EXPECT_EQ(node->getVertices().getVertexCount(), 3u);
    }
    {
        SCOPED_TRACE("indices without vertices");
        TestModel model;
        ObjectPtr<ShellNode> shell = make<ShellNode>("model::ShellNode");
        // A shell node with indices but no vertex attributes at all.
        shell->getIndices() = makeIndices({0, 1, 2});
        model.root->addShellNode(shell);
        EXPECT_EQ(thrownMessage<std::out_of_range>([&] { weldMeshVertices(model.root.get(), WELD_EPSILON); }),
                  "invalid vector<bool> subscript");
    }
    {
        SCOPED_TRACE("attributes that disagree on the vertex count");
        TestModel model;
        ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2}), {0, 1, 2});
        // Two extra floats make TEXCOORD0 hold 4 vertices against POSITION0's 3. The pass rejects
        // this mismatch with zu::ExtException.
        node->getVertices().getAttribute(TEXCOORD0).data.push_back(0.0f);
        node->getVertices().getAttribute(TEXCOORD0).data.push_back(0.0f);
        EXPECT_EQ(thrownMessage<zu::ExtException>([&] { weldMeshVertices(model.root.get(), WELD_EPSILON); }),
                  "Vertex data is invalid.");
    }
}

// The weld spelt out without a tree: each unmerged vertex takes every later
// unmerged vertex that matches it.
void referenceWeld(Floats& data, List& indices, size_t k, float epsilon)
{
    // n is the vertex count; k is the floats per vertex (6 in the test below).
    const size_t n = data.size() / k;
    auto matches = [&](size_t a, size_t b) {
        for (size_t j = 0; j < k; ++j) {
            const float p = data[a * k + j];
            const float q = data[b * k + j];
            // Float 3 is the bone and must match byte for byte, so 0.0 and -0.0 differ. Other
            // floats match unless their difference exceeds epsilon. A NaN difference fails the >
            // test, so NaN matches anything, and infinity minus infinity is NaN, so two infinities
            // match. Infinity against a finite value gives an infinite difference and no match.
            if (j == 3 ? std::memcmp(&p, &q, 4) != 0 : std::fabs(q - p) > epsilon)
                return false;
        }
        return true;
    };
    std::vector<size_t> target(n);
    for (size_t i = 0; i < n; ++i)
        target[i] = i;
    // A vertex already merged is skipped as a target, and only unmerged later vertices are taken.
    // That keeps matches from chaining: R, near Q but not P, stays after Q has gone into P. The
    // scan is quadratic, about 4.5 million pair checks for 3000 vertices.
    for (size_t i = 0; i < n; ++i) {
        if (target[i] != i)
            continue;
        for (size_t j = i + 1; j < n; ++j)
            if (target[j] == j && matches(i, j))
                target[j] = i;
    }
    std::vector<uint32_t> number(n);
    Floats kept;
    uint32_t next = 0;
    // Kept vertices get new numbers in their original order. A merged vertex takes its target's
    // number, and that target is always an earlier vertex, so its number is already set.
    for (size_t v = 0; v < n; ++v) {
        if (target[v] == v) {
            number[v] = next++;
            kept.insert(kept.end(), data.begin() + ptrdiff_t(v * k), data.begin() + ptrdiff_t(v * k + k));
        } else {
            number[v] = number[target[v]];
        }
    }
    data = kept;
    for (uint32_t& index : indices)
        index = number[index];
}

TEST(VertexWeld, TreeFindsWhatAPairwiseSearchFinds)
{
    // Clusters of vertices closer and farther than epsilon, on few distinct
    // coordinates (many equal values along each axis), with NaN and infinite
    // floats and two bone numbers.
    // A flat mesh has all its z within epsilon.
    struct Case {
        float nanShare;
        bool flat;
    };
    // A fixed seed makes the mesh the same on every run.
    std::mt19937 random(1234);
    for (const Case c : {Case{0.0f, false}, Case{0.05f, false}, Case{0.5f, false}, Case{0.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "NaN share " << c.nanShare << (c.flat ? ", flat" : ""));
        // Coordinates are whole numbers 0..3, many shared along each axis. Half of them get jitter
        // of up to ±1e-5, so two jittered values can be up to 2e-5 apart, on either side of the
        // weld tolerance.
        std::uniform_int_distribution<int> cell(0, 3);
        std::uniform_real_distribution<float> jitter(-0.00001f, 0.00001f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const size_t n = 3000;
        Floats data;
        for (size_t v = 0; v < n; ++v) {
            for (int axis = 0; axis < 3; ++axis) {
                float x = float(c.flat && axis == 2 ? 0 : cell(random)) + (unit(random) < 0.5f ? jitter(random) : 0.0f);
                // Each axis is NaN with probability nanShare / 3. Otherwise it is infinite about
                // 1% of the time.
                if (unit(random) < c.nanShare / 3)
                    x = NaN;
                else if (unit(random) < 0.01f)
                    x = INFINITY;
                data.push_back(x);
            }
            // Bone 0 or 1, then u near 0 or 1 with jitter, then a fixed v of 0.25.
            data.push_back(unit(random) < 0.5f ? 0.0f : 1.0f);
            data.push_back(float(cell(random) % 2) + jitter(random));
            data.push_back(0.25f);
        }
        List indices(n);
        // 7 and 3000 share no factor, so v*7 mod 3000 visits every vertex exactly once. No vertex
        // is unused, and the reference, which never drops unused vertices, still matches.
        for (uint32_t v = 0; v < n; ++v)
            indices[v] = (v * 7u) % uint32_t(n);

        TestModel model;
        // A lines list, whose lines the test expects only renumbered, never dropped, even where
        // both ends merge.
        ObjectPtr<RenderNode> node = model.addRenderNode(data, indices, PRIMITIVE_LINES);
        Floats expectedData = data;
        List expectedIndices = indices;
        referenceWeld(expectedData, expectedIndices, 6, WELD_EPSILON);

        const std::pair<uint32_t, uint32_t> answer = weldMeshVertices(model.root.get(), WELD_EPSILON);
        EXPECT_EQ(answer.first, n - expectedData.size() / 6);
        // Requires more than half of the 3000 vertices to merge, so the comparison covers many
        // welds, not a near-empty case.
        EXPECT_LT(expectedData.size() / 6, n / 2);
        EXPECT_TRUE(sameBits(interleaved(node->getVertices()), expectedData));
        EXPECT_EQ(list(*node), expectedIndices);
    }
}

// ---------------------------------------------------------------------------
// Duplicate vertices

TEST(DuplicateVertices, IdenticalVerticesBecomeOne)
{
    TestModel model;
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2, V0}), {0, 1, 2, 3, 2, 1});
    // Shell vertex 2 repeats vertex 1 (1,0,0). With numbering by first appearance, 0→0, 1→1, 3→2
    // and 2→1 give {0,1,2,0,2,1}.
    ObjectPtr<ShellNode> shell = model.addShellNode({0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3, 0, 3, 2});

    // 2 = one exact duplicate in each node. This pass compares exact values and has no tolerance.
    EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(2u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2})));
    EXPECT_EQ(list(*node), (List{0, 1, 2, 0, 2, 1}));
    EXPECT_TRUE(sameBits(interleaved(shell->getVertices()), {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(rendertest::list(shell->getIndices()), (List{0, 1, 2, 0, 2, 1}));
}

TEST(DuplicateVertices, UnusedVerticesGoAndTheRestIsNumberedInIndexOrder)
{
    TestModel model;
    const Floats unused = {9, 9, 9, 0, 0, 0};
    // Indices {3,2,0} use every vertex but the one at index 1.
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, unused, V1, V2}), {3, 2, 0});

    EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(1u, 0u));
    // Vertices are numbered by first appearance in the list: 3→0, 2→1, 0→2. So V2, V1, V0 come out
    // in that order.
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V2, V1, V0})));
    EXPECT_EQ(list(*node), (List{0, 1, 2}));
}

TEST(DuplicateVertices, AMeshWithNothingToRemoveStaysAsItWas)
{
    // The remap would number the vertices in index order (2, 1, 0); with no
    // fewer vertices the mesh keeps its own order.
    TestModel model;
    // lastBit differs from V0 by one unit in the last place of u. That is enough for an exact
    // comparison to keep them apart.
    const Floats lastBit = with(V0, 4, std::nextafter(0.5f, 1.0f));
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2, lastBit}), {2, 1, 0, 3, 1, 0});

    EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(0u, 0u));
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), concat({V0, V1, V2, lastBit})));
    EXPECT_EQ(list(*node), (List{2, 1, 0, 3, 1, 0}));
}

TEST(DuplicateVertices, ListsOfAnyLengthAndType)
{
    struct Case {
        const char* name;
        uint32_t type;
        List indices;
        List expected;
    };
    // V0 and vertex 3 are the same vertex.
    const Case cases[] = {
        {"lines", PRIMITIVE_LINES, {0, 1, 3, 2}, {0, 1, 0, 2}},
        {"a triangle and a stray index", PRIMITIVE_TRIANGLES, {0, 1, 2, 3}, {0, 1, 2, 0}},
        {"points", PRIMITIVE_POINTS, {3, 2, 1, 0, 3}, {0, 1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestModel model;
        ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2, V0}), c.indices, c.type);
        EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(1u, 0u));
        EXPECT_EQ(list(*node), c.expected);
        EXPECT_EQ(node->getIndices().primitiveType, c.type);
        EXPECT_EQ(node->getVertices().getVertexCount(), 3u);
    }
}

TEST(DuplicateVertices, VerticesOfMoreThan256Bytes)
{
    // POSITION0 of 4 and 16 texture-coordinate sets of 4: 68 floats, 272
    // bytes per vertex. Vertices 0 and 2 are identical, 1 and 3 differ in the
    // last float only.
    TestModel model;
    ObjectPtr<ShellNode> shell = make<ShellNode>("model::ShellNode");
    Vertices v;
    // Vertex positions are (0,0,0,0), (1,0,0,0), (0,0,0,0), (1,0,0,0).
    v.addAttribute(POSITION0, 4).data = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (uint32_t set = 0; set < 16; ++set) {
        zu::vector<float>& data = v.addAttribute(VertexSemantic(TEXCOORD0 + set), 4).data;
        // Each set gives vertices the values (0|1, set, 2, 3), so vertices 0 and 2 match, and so
        // do 1 and 3.
        for (float vertex : {0.0f, 1.0f, 0.0f, 1.0f})
            data.insert(data.end(), {vertex, float(set), 2, 3});
    }
    // Float 15 of TEXCOORD15 is vertex 3's last component, changed from 3 to 4. That makes vertex
    // 3 differ from vertex 1 in the vertex's final 4 bytes only.
    v.getAttribute(TEXCOORD15).data[15] = 4;
    shell->getVertices() = v;
    shell->getIndices() = makeIndices({2, 1, 0, 3, 0, 1, 1, 2, 3});
    model.root->addShellNode(shell);

    EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(1u, 0u));
    // First appearance in the list: 2 (with 0), 1, then 3.
    EXPECT_EQ(rendertest::list(shell->getIndices()), (List{0, 1, 0, 2, 0, 1, 1, 0, 2}));
    const Floats all = interleaved(v);
    Floats expected;
    // Expected rows of 68 floats, taken from v in first-appearance order: 2, 1, 3.
    for (uint32_t source : {2u, 1u, 3u})
        expected.insert(expected.end(), all.begin() + source * 68, all.begin() + source * 68 + 68);
    EXPECT_TRUE(sameBits(interleaved(shell->getVertices()), expected));
}

TEST(DuplicateVertices, BadInputThrows)
{
    {
        SCOPED_TRACE("a mesh without vertices");
        TestModel model;
        ObjectPtr<ShellNode> shell = make<ShellNode>("model::ShellNode");
        model.root->addShellNode(shell);
        // The text differs from the weld pass, which reports a vector<bool> subscript for the same
        // kind of input.
        EXPECT_EQ(thrownMessage<std::out_of_range>([&] { removeDuplicateVertices(model.root.get()); }),
                  "invalid vector subscript");
    }
    {
        SCOPED_TRACE("an index beyond the vertices");
        TestModel model;
        // Index 4 is one past the four vertices. The list and vertex count must stay as given.
        ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2, V0}), {0, 1, 2, 4, 2, 1});
        EXPECT_EQ(thrownMessage<std::out_of_range>([&] { removeDuplicateVertices(model.root.get()); }),
                  "invalid vector subscript");
        EXPECT_EQ(list(*node), (List{0, 1, 2, 4, 2, 1}));
        EXPECT_EQ(node->getVertices().getVertexCount(), 4u);
    }
    {
        SCOPED_TRACE("attributes that disagree on the vertex count");
        TestModel model;
        ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2}), {0, 1, 2});
        // Resizing TEXCOORD0 to 4 floats leaves 2 texture vertices against 3 positions.
        node->getVertices().getAttribute(TEXCOORD0).data.resize(4);
        EXPECT_EQ(thrownMessage<zu::ExtException>([&] { removeDuplicateVertices(model.root.get()); }),
                  "Vertex data is invalid.");
    }
}

TEST(DuplicateVertices, AMeshWithoutIndicesLosesEveryVertex)
{
    TestModel model;
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1}), {});
    // With no indices, every vertex is unused. Both go, but the attribute keeps its 2 components.
    EXPECT_EQ(removeDuplicateVertices(model.root.get()), std::make_pair(2u, 0u));
    EXPECT_EQ(node->getVertices().getVertexCount(), 0u);
    EXPECT_EQ(node->getVertices().getAttribute(TEXCOORD0).components, 2);
    // Unlike the weld pass, this pass leaves the emptied node in the root's render list.
    EXPECT_EQ(model.root->getRenderNodes().size(), 1u);
}

// ---------------------------------------------------------------------------
// Vertex cache

// A grid of w x h quads, two triangles each, in an order shuffled with a
// fixed seed.
List shuffledGrid(uint32_t w, uint32_t h)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Vertex numbering is row-major on a (w+1)-wide grid. For w = 20, quad (1,0) has a =
            // 1, b = 2, c = 22 and d = 23.
            const uint32_t a = y * (w + 1) + x;
            const uint32_t b = a + 1;
            const uint32_t c = a + w + 1;
            const uint32_t d = c + 1;
            triangles.push_back({a, b, c});
            triangles.push_back({b, d, c});
        }
    std::mt19937 random(99);
    // A Fisher-Yates shuffle. The seed fixes the order, so the cache tests see the same input
    // every run.
    for (size_t i = triangles.size() - 1; i > 0; --i)
        std::swap(triangles[i], triangles[random() % (i + 1)]);
    List out;
    for (const auto& t : triangles)
        out.insert(out.end(), t.begin(), t.end());
    return out;
}

Floats gridVertices(uint32_t w, uint32_t h)
{
    Floats out;
    for (uint32_t y = 0; y <= h; ++y)
        for (uint32_t x = 0; x <= w; ++x)
            out.insert(out.end(), {float(x), float(y), 0, 0, float(x) / float(w), float(y) / float(h)});
    return out;
}

// The triangles of a list, each rotated to start at its smallest index (the
// winding kept), sorted.
std::vector<std::array<uint32_t, 3>> triangleSet(const List& indices)
{
    std::vector<std::array<uint32_t, 3>> out;
    for (size_t i = 0; i + 3 <= indices.size(); i += 3) {
        std::array<uint32_t, 3> t = {indices[i], indices[i + 1], indices[i + 2]};
        // Rotation keeps the winding: (5,2,7) becomes (2,7,5), while (2,5,7) stays distinct.
        // Sorting makes the set independent of triangle order, so a reorder compares equal and a
        // changed or flipped triangle does not.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

float acmr(const List& indices, size_t vertexCount)
{
    // Average cache misses per triangle for a 16-entry cache. A trailing partial triangle is cut
    // off, because the analyzer expects whole triangles.
    return meshopt_analyzeVertexCache(indices.data(), indices.size() - indices.size() % 3, vertexCount, 16, 0, 0)
        .acmr;
}

TEST(VertexCache, ShuffledGridGetsAnOrderWithFewerCacheMisses)
{
    TestModel model;
    const List shuffled = shuffledGrid(20, 20);
    const Floats vertices = gridVertices(20, 20);
    ObjectPtr<RenderNode> node = model.addRenderNode(vertices, shuffled);
    // 441 = 21 × 21 grid vertices. The shell's positions are all zero, since the cache order
    // depends only on the index list.
    ObjectPtr<ShellNode> shell = model.addShellNode(Floats(441 * 3, 0.0f), shuffled);

    EXPECT_TRUE(optimizeVertexCache(model.root.get()));

    for (const List& result : {list(*node), rendertest::list(shell->getIndices())}) {
        EXPECT_NE(result, shuffled);
        EXPECT_EQ(triangleSet(result), triangleSet(shuffled));
        // The reorder must save more than 0.01 misses per triangle on both lists.
        EXPECT_LT(acmr(result, 441), acmr(shuffled, 441) - 0.01f);
    }
    // The pass reorders indices only. The vertex data stays bit for bit.
    EXPECT_TRUE(sameBits(interleaved(node->getVertices()), vertices));

    // The order is good now: a second run keeps it.
    const List optimized = list(*node);
    // The result reports whether any list changed. On already optimised input, the pass finds
    // nothing better and returns false.
    EXPECT_FALSE(optimizeVertexCache(model.root.get()));
    EXPECT_EQ(list(*node), optimized);
}

TEST(VertexCache, ASingleTriangleStaysAsItIs)
{
    TestModel model;
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2}), {2, 0, 1});
    EXPECT_FALSE(optimizeVertexCache(model.root.get()));
    // One triangle is neither reordered nor rotated.
    EXPECT_EQ(list(*node), (List{2, 0, 1}));
}

TEST(VertexCache, OnlyWholeTrianglesOfTriangleListsAreReordered)
{
    TestModel model;
    const List shuffled = shuffledGrid(8, 8);
    const Floats vertices = gridVertices(8, 8);
    ObjectPtr<RenderNode> lines = model.addRenderNode(vertices, shuffled, PRIMITIVE_LINES);
    ObjectPtr<RenderNode> strip = model.addRenderNode(vertices, shuffled, PRIMITIVE_TRIANGLE_STRIP);
    List withTail = shuffled;
    // Two indices past the last whole triangle.
    withTail.insert(withTail.end(), {5, 7});
    ObjectPtr<RenderNode> tail = model.addRenderNode(vertices, withTail);
    ObjectPtr<RenderNode> empty = model.addRenderNode(vertices, {});

    // True because the tail node's triangles are reordered. Lines, strips and the empty list are
    // left as they were.
    EXPECT_TRUE(optimizeVertexCache(model.root.get()));
    EXPECT_EQ(list(*lines), shuffled);
    EXPECT_EQ(list(*strip), shuffled);
    EXPECT_TRUE(list(*empty).empty());

    const List result = list(*tail);
    ASSERT_EQ(result.size(), withTail.size());
    // The two tail indices stay at the end, in their order, after the reordered triangles.
    EXPECT_EQ(result[result.size() - 2], 5u);
    EXPECT_EQ(result.back(), 7u);
    const List whole(result.begin(), result.end() - 2);
    EXPECT_EQ(triangleSet(whole), triangleSet(shuffled));
    // 81 = 9 × 9 vertices of the 8 × 8 grid.
    EXPECT_LT(acmr(whole, 81), acmr(shuffled, 81) - 0.01f);
}

TEST(VertexCache, AnIndexBeyondTheVerticesThrows)
{
    TestModel model;
    // The second triangle names vertex 3 of a 3-vertex mesh.
    ObjectPtr<RenderNode> node = model.addRenderNode(concat({V0, V1, V2}), {0, 1, 2, 2, 1, 3});
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { optimizeVertexCache(model.root.get()); }),
              "invalid vector subscript");
    EXPECT_EQ(list(*node), (List{0, 1, 2, 2, 1, 3}));

    // Not read in a list that the pass leaves alone.
    node->getIndices().primitiveType = PRIMITIVE_LINES;
    EXPECT_FALSE(optimizeVertexCache(model.root.get()));
}

// ---------------------------------------------------------------------------
// Workers

TEST(MeshWorkers, ItemsPastTheListAndTheNodesEachWorkerTakes)
{
    TestModel model;
    model.addRenderNode(concat({V0, V1, V2}), {0, 1, 2});
    // One render node gives one item, so item 1 is past the end.
    RemapWorkerRenderNode renderWorker(model.root.get());
    EXPECT_EQ(renderWorker.getNumItems(), 1u);
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { renderWorker.processItem(1); }), "invalid vector subscript");
    // The model has no shell nodes, so this worker has no items and item 0 already throws.
    VertexCacheWorkerShellNode shellWorker(model.root.get());
    EXPECT_EQ(shellWorker.getNumItems(), 0u);
    EXPECT_EQ(thrownMessage<std::out_of_range>([&] { shellWorker.processItem(0); }), "invalid vector subscript");
}

// ---------------------------------------------------------------------------
// Records and files after the passes

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Saves the model into a temporary file and answers its bytes.
std::vector<uint8_t> savedBytes(RootNode& root)
{
    char path[] = "/tmp/mesh_passes_XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and creates the file. The descriptor is
    // closed at once because save opens the file by its path.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    root.save(path, 10);
    std::vector<uint8_t> bytes = readFile(path);
    // Deletes the temporary file once its bytes are read.
    std::remove(path);
    return bytes;
}

// Runs the mesh passes in the order of the save road.
void runMeshPasses(RootNode& root)
{
    // Welding first lets later passes see the merged vertices. The cache order is chosen last, on
    // the final index lists. Each pass's result is ignored here.
    weldMeshVertices(&root, WELD_EPSILON);
    removeDuplicateVertices(&root);
    optimizeVertexCache(&root);
}

TEST(MeshPassFiles, RecordsOfAWeldedMesh)
{
    // Vertex 3 lies 5e-6 from vertex 0, vertex 4 is a copy of vertex 1,
    // vertex 5 is unused; the last triangle collapses onto v0-v0-v1.
    TestModel model;
    const Floats near0 = with(V0, 0, 1.000005f);
    ObjectPtr<RenderNode> node =
        model.addRenderNode(concat({V0, V1, V2, near0, V1, {7, 7, 7, 0, 0, 0}}), {0, 1, 2, 3, 2, 4, 0, 3, 4});
    // Trace: the weld merges near0 into V0 and the V1 copy into V1, and drops the unused (7,7,7).
    // {0,1,2, 3,2,4, 0,3,4} becomes {0,1,2, 0,2,1, 0,0,1}, and the last triangle goes. The
    // duplicate and cache passes then change nothing.
    runMeshPasses(*model.root);

    MemBinaryFileW vertexRecord;
    node->getVertices().write(vertexRecord);
    // 3 vertices of 6 floats: 1.0 = 00 00 80 3F, 5.0 = 00 00 A0 40, 0.5 = 00
    // 00 00 3F.
    const recordtest::Bytes one = {0x00, 0x00, 0x80, 0x3F}, five = {0x00, 0x00, 0xA0, 0x40},
                            zero = {0, 0, 0, 0}, half = {0x00, 0x00, 0x00, 0x3F};
    recordtest::Expect expected;
    expected.u32(3).u32(6);
    expected.append(one).append(one).append(one).append(zero).append(half).append(half);
    expected.append(five).append(one).append(one).append(zero).append(one).append(half);
    expected.append(one).append(five).append(one).append(zero).append(half).append(one);
    EXPECT_EQ(recordtest::written(vertexRecord), expected.bytes);

    MemBinaryFileW indexRecord;
    node->getIndices().write(indexRecord);
    // Two triangles are left, both over the three vertices; the cache pass
    // finds no better order for them.
    EXPECT_EQ(recordtest::written(indexRecord),
              (recordtest::Bytes{0x00, 0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0, 1, 2, 0, 2, 1}));
}

TEST(MeshPassFiles, FileAfterThePassesEqualsTheFileOfTheExpectedMeshes)
{
    // Here near0 differs from V0 in y by -5e-6.
    const Floats near0 = with(V0, 1, 0.999995f);
    const List grid = shuffledGrid(6, 6);

    TestModel passed;
    passed.addRenderNode(concat({V0, V1, V2, near0, V1, {7, 7, 7, 0, 0, 0}}), {0, 1, 2, 3, 2, 4, 0, 3, 4});
    passed.addRenderNode(gridVertices(6, 6), grid);
    // Shell vertex 3 lies 5e-6 from vertex 0 along z, and vertex 4 repeats vertex 1. The list
    // {0,1,2,3,2,4} becomes {0,1,2,0,2,1}.
    passed.addShellNode({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0.000005f, 1, 0, 0}, {0, 1, 2, 3, 2, 4});
    // A node with no indices, which the weld drops from the root's list, so the expected model has
    // no counterpart for it.
    passed.addRenderNode(concat({V0, V1}), {});
    runMeshPasses(*passed.root);

    TestModel expected;
    expected.addRenderNode(concat({V0, V1, V2}), {0, 1, 2, 0, 2, 1});
    const ObjectPtr<RenderNode> gridNode = expected.addRenderNode(gridVertices(6, 6), grid);
    List optimizedGrid(grid.size());
    // 49 = 7 × 7 vertices of the 6 × 6 grid. The expected grid order is taken straight from
    // meshoptimizer, so the file matches only if the pass produces that same order.
    meshopt_optimizeVertexCache(optimizedGrid.data(), grid.data(), grid.size(), 49);
    gridNode->getIndices().indices.assign(optimizedGrid.begin(), optimizedGrid.end());
    expected.addShellNode({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2, 0, 2, 1});

    const std::vector<uint8_t> bytes = savedBytes(*passed.root);
    // Guards against two failed saves comparing equal as empty outputs.
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes, savedBytes(*expected.root));
}

} // namespace
